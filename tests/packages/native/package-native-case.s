@ The native functions of the end-to-end case package-native-glue: assembled against the glue slots of
@ the generated symbol file (see CrossPrograms.cmake) and written into the case as bytes.
        .text
        .arm

        .macro  CALL symbol
        mov     lr, pc
        ldr     pc, =\symbol
        .endm

@ format(self, n) -> a string made by sprintf from a list of n, 2n and 3n
        .global format
format:
        stmfd   sp!, {r4, r5, r6, lr}
        sub     sp, sp, #64
        mov     r0, r1
        CALL    RefToInt
        mov     r4, r0
        mov     r0, #0
        CALL    CList_constructor
        mov     r5, r0
        mov     r6, #1
1:      mov     r0, r5
        mov     r1, #99
        mul     r2, r4, r6
        CALL    CList_InsertAt
        add     r6, r6, #1
        cmp     r6, #3
        ble     1b
        mov     r0, r5
        mov     r1, #2
        CALL    CList_At
        mov     r3, r0
        ldr     r2, [r5]
        mov     r0, sp
        adr     r1, format_text
        CALL    sprintf
        mov     r0, r5
        mov     r1, #1
        CALL    CList_destructor
        mov     r0, sp
        CALL    MakeString_of_a_C_string
        add     sp, sp, #64
        ldmfd   sp!, {r4, r5, r6, pc}
format_text:
        .asciz  "%d items, last %04x"
        .align  2
        .ltorg

@ check(self, n) -> n when it is at least 0; otherwise throws a message naming it
        .global check
check:
        stmfd   sp!, {r4, lr}
        sub     sp, sp, #64
        mov     r4, r1
        mov     r0, r1
        CALL    RefToInt
        cmp     r0, #0
        bge     2f
        mov     r2, r0
        mov     r0, sp
        adr     r1, check_text
        CALL    sprintf
        mov     r0, sp
        CALL    ThrowMsg
2:      mov     r0, r4
        CALL    RefVar_conversion_to_a_ref
        add     sp, sp, #64
        ldmfd   sp!, {r4, pc}
check_text:
        .asciz  "negative: %d"
        .align  2
        .ltorg
