@ The entry of the benchmark's ARM programs: main's result becomes the exit status (Linux exit call).
	.text
	.global _start
_start:
	bl main
	mov r7, #1
	svc #0
