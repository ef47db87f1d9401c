@ Native functions of a test package, run by the native world's tests. Each is a package native
@ function: self in r0 as a RefVar, the arguments as RefVars in r1, r2, r3 and then on the stack, an
@ ARM reference word back in r0. The system is called through its jump-table slots, whose addresses
@ come from the generated symbol file; a slot lies far from the code, so calls load pc.
        .text
        .arm

        .macro  CALL symbol
        mov     lr, pc
        ldr     pc, =\symbol
        .endm

@ add_ints(self, a, b) -> a + b
        .global add_ints
add_ints:
        stmfd   sp!, {r4, r5, lr}
        mov     r4, r2
        mov     r0, r1
        CALL    RefToInt
        mov     r5, r0
        mov     r0, r4
        CALL    RefToInt
        add     r0, r0, r5
        CALL    MakeInt
        ldmfd   sp!, {r4, r5, pc}
        .ltorg

@ fifth(self, a, b, c, d, e) -> e, read from stack word 1; also checks that sp is 0x300FFFE8
        .global fifth
fifth:
        stmfd   sp!, {lr}
        ldr     r1, =0x300FFFE8
        add     r2, sp, #4
        cmp     r1, r2
        movne   r0, #0
        ldmnefd sp!, {pc}
        ldr     r0, [sp, #8]
        CALL    RefVar_conversion_to_a_ref
        ldmfd   sp!, {pc}
        .ltorg

@ send2(self, receiver, message, a, b) -> the result of sending message with a and b
        .global send2
send2:
        stmfd   sp!, {lr}
        mov     r0, r1
        mov     r1, r2
        mov     r2, r3
        ldr     r3, [sp, #4]
        CALL    VSSend_with_2_arguments
        ldmfd   sp!, {pc}
        .ltorg

@ make_frame(self, slot, value) -> a new frame holding value in slot, through a RefVar on the stack
        .global make_frame
make_frame:
        stmfd   sp!, {r4, r5, lr}
        sub     sp, sp, #8
        mov     r4, r1
        mov     r5, r2
        CALL    AllocateFrame
        mov     r1, r0
        mov     r0, sp
        CALL    RefVar_constructor_from_a_ref
        mov     r0, sp
        mov     r1, r4
        mov     r2, r5
        CALL    SetFrameSlot
        mov     r0, sp
        CALL    RefVar_conversion_to_a_ref
        mov     r4, r0
        mov     r0, sp
        mov     r1, #0
        CALL    RefVar_destructor
        mov     r0, r4
        add     sp, sp, #8
        ldmfd   sp!, {r4, r5, pc}
        .ltorg

@ make_array(self, n) -> an array of n slots holding 0, 1, ... n - 1
        .global make_array
make_array:
        stmfd   sp!, {r4, r5, r6, lr}
        sub     sp, sp, #8
        mov     r0, r1
        CALL    RefToInt
        mov     r5, r0
        ldr     r0, =array_name
        CALL    Intern
        mov     r1, r0
        mov     r0, sp
        CALL    RefVar_constructor_from_a_ref
        mov     r0, sp
        mov     r1, r5
        CALL    AllocateArray
        mov     r1, r0
        mov     r0, sp
        CALL    RefVar_assignment_of_a_ref
        mov     r4, #0
1:      cmp     r4, r5
        bge     2f
        mov     r0, sp
        CALL    RefVar_conversion_to_a_ref
        mov     r1, r4
        mov     r2, r4, lsl #2
        CALL    SetArraySlotRef
        add     r4, r4, #1
        b       1b
2:      mov     r0, sp
        CALL    RefVar_conversion_to_a_ref
        add     sp, sp, #8
        ldmfd   sp!, {r4, r5, r6, pc}
        .ltorg
array_name:
        .asciz  "array"
        .align  2

@ churn(self, array, binary) -> slot 0 of array, read before the binary is grown and shrunk 20 times
        .global churn
churn:
        stmfd   sp!, {r4, r5, r6, lr}
        mov     r5, r2
        mov     r0, r1
        mov     r1, #0
        CALL    GetArraySlot
        mov     r4, r0
        mov     r6, #20
1:      mov     r0, r5
        ldr     r1, =100000
        CALL    SetLength
        mov     r0, r5
        mov     r1, #8
        CALL    SetLength
        subs    r6, r6, #1
        bne     1b
        mov     r0, r4
        ldmfd   sp!, {r4, r5, r6, pc}
        .ltorg

@ caught(self) -> the message of an exception that glue throws, caught by a handler record of its own
        .global caught
caught:
        stmfd   sp!, {r4-r11, lr}
        sub     sp, sp, #112
        mov     r4, sp
        add     r0, r4, #8
        stmia   r0, {r4-r11}
        str     sp, [r4, #40]
        adr     r0, 1f
        str     r0, [r4, #44]
        mov     r0, r4
        CALL    AddExceptionHandler
        mov     r0, #0x60000000
        CALL    Intern
        mov     r0, #0
        b       2f
1:      ldr     r0, [r4, #100]
        CALL    MakeString_of_a_C_string
2:      add     sp, sp, #112
        ldmfd   sp!, {r4-r11, pc}
        .ltorg

@ throw_message(self) -> throws "evt.ex.msg" with a text of its own
        .global throw_message
throw_message:
        stmfd   sp!, {lr}
        adr     r0, 1f
        CALL    ThrowMsg
        ldmfd   sp!, {pc}
1:      .asciz  "thrown by ARM code"
        .align  2
        .ltorg

@ throw_frames(self, code) -> throws "evt.ex.fr" with the error code
        .global throw_frames
throw_frames:
        stmfd   sp!, {lr}
        mov     r0, r1
        CALL    RefToInt
        mov     r1, r0
        adr     r0, 1f
        CALL    Throw
        ldmfd   sp!, {pc}
1:      .asciz  "evt.ex.fr"
        .align  2
        .ltorg

@ unanswered(self) -> calls a slot that no glue answers
        .global unanswered
unanswered:
        stmfd   sp!, {lr}
        CALL    0x01801F40
        ldmfd   sp!, {pc}
        .ltorg

@ stray(self) -> reads an address outside every area
        .global stray
stray:
        mov     r0, #0x60000000
        ldr     r0, [r0]
        mov     pc, lr

@ code_symbol(self) -> a symbol stored in the code binary
        .global code_symbol
code_symbol:
        ldr     r0, =stored_symbol + 1
        mov     pc, lr
        .ltorg
        .align  3
stored_symbol:
        .word   (24 << 8)
        .word   0
        .word   0x00055552
        .word   0
        .asciz  "codeSym"
        .align  2

@ jumps(self) -> 7: the value longjmp hands back to setjmp, plus r4 as setjmp saved it (3), less 3
        .global jumps
jumps:
        stmfd   sp!, {r4, lr}
        sub     sp, sp, #40
        mov     r4, #3
        mov     r0, sp
        CALL    setjmp
        cmp     r0, #0
        bne     1f
        mov     r4, #9
        mov     r0, sp
        mov     r1, #7
        CALL    longjmp
1:      add     r0, r0, r4
        sub     r0, r0, #3
        mov     r0, r0, lsl #2
        add     sp, sp, #40
        ldmfd   sp!, {r4, pc}
        .ltorg

@ list_sum(self, n) -> 1 + 2 + ... + n, kept in a list and summed through a list iterator
        .global list_sum
list_sum:
        stmfd   sp!, {r4, r5, r6, r7, lr}
        mov     r0, r1
        CALL    RefToInt
        mov     r4, r0
        mov     r0, #0
        CALL    CList_constructor
        mov     r5, r0
        mov     r6, #1
1:      cmp     r6, r4
        bgt     2f
        mov     r0, r5
        mov     r1, #1000
        mov     r2, r6
        CALL    CList_InsertAt
        add     r6, r6, #1
        b       1b
2:      mov     r0, #0
        mov     r1, r5
        CALL    CListIterator_constructor
        mov     r6, r0
        mov     r7, #0
        mov     r0, r6
        CALL    CListIterator_FirstItem
3:      cmp     r0, #0
        beq     4f
        add     r7, r7, r0
        mov     r0, r6
        CALL    CListIterator_NextItem
        b       3b
4:      mov     r0, r6
        mov     r1, #1
        CALL    CArrayIterator_destructor
        mov     r0, r5
        mov     r1, #1
        CALL    CList_destructor
        mov     r0, r7, lsl #2
        ldmfd   sp!, {r4, r5, r6, r7, pc}
        .ltorg

@ format_pair(self, a, b) -> the string sprintf makes of "%d/%x" with the two integers
        .global format_pair
format_pair:
        stmfd   sp!, {r4, lr}
        sub     sp, sp, #64
        mov     r4, r2
        mov     r0, r1
        CALL    RefToInt
        mov     r2, r0
        str     r2, [sp, #-4]!
        mov     r0, r4
        CALL    RefToInt
        mov     r3, r0
        ldr     r2, [sp], #4
        mov     r0, sp
        adr     r1, pair_text
        CALL    sprintf
        mov     r0, sp
        CALL    MakeString_of_a_C_string
        add     sp, sp, #64
        ldmfd   sp!, {r4, pc}
pair_text:
        .asciz  "%d/%x"
        .align  2
        .ltorg
