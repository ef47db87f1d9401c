@ The cases where the interpreter keeps its own answer and qemu-armeb gives another. Each writes one or
@ more words to `out`; the program writes `out` to standard output and exits. The test lists, for each,
@ the interpreter's value and the one qemu-armeb 7.2 gives.
	.text
	.global _start
_start:
	ldr r4, =out
	@ FIX of a NaN
	mov r0, #0
	flte f0, r0
	dvfe f1, f0, f0
	fix r1, f1
	str r1, [r4], #4
	@ CMF of two equal values: the flags
	msr cpsr_f, #0
	cmf f0, f0
	mrs r1, cpsr
	and r1, r1, #0xF0000000
	str r1, [r4], #4
	@ LDR of an unaligned address
	ldr r5, =word
	ldr r1, [r5, #2]
	str r1, [r4], #4
	@ STFE of 1.0: the word order in memory
	mov r0, #1
	flte f2, r0
	stfe f2, [r4]
	add r4, r4, #12
	@ FLTS then DVFE: qemu divides in the operands' single precision
	mov r0, #1
	flts f3, r0
	mov r0, #3
	flts f4, r0
	dvfe f5, f3, f4
	stfd f5, [r4]
	add r4, r4, #8
	mov r0, #1
	ldr r1, =out
	sub r2, r4, r1
	mov r7, #4
	svc #0
	mov r0, #0
	mov r7, #1
	svc #0
	.ltorg
	.data
	.align 2
word:	.word 0x11223344, 0x55667788
out:	.space 64
