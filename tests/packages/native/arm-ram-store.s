@ A tiny store written in ARM code, for the tests of ARM-coded stores: a protocol part whose class
@ implements "TStore" as "TARMRamStore". Up to 16 objects live in blocks of the C library's heap;
@ object ids are table places + 1. Slot n of the branch table serves host operation n - 4. The
@ part has no relocations: it branches relatively and reaches the system through absolute slot
@ addresses from the generated symbol file.
        .text
        .arm

        .equ    OBJECTS, 16             @ instance offset of the table: 16 x {block, size}
        .equ    ROOT, 144               @ instance offset of the root id
        .equ    INSTANCE, 148
        .equ    MOST, 16
        .equ    NO_SUCH_OBJECT, -10616
        .equ    OUT_OF_OBJECT, -10600
        .equ    FULL, -10617

        .macro  CALL symbol
        mov     lr, pc
        ldr     pc, =\symbol
        .endm

@ The class record.
record:
        .word   0
        .word   implementation - (record + 4)
        .word   interface - (record + 8)
        .word   capabilities - (record + 12)
        .word   table - (record + 16)
        .word   0
        b       size_routine            @ 24
        .word   0                       @ 28: instances from the ARM heap
        .word   0                       @ 32
        .word   0, 0, 0
        .word   0x10000                 @ 44: version
        .word   0                       @ 48: no monitor
        .word   0, 0

table:
        b       zero            @ 0
        b       zero            @ 1
        b       new             @ 2 New
        b       delete          @ 3 Delete
        b       init            @ 4 Init
        b       clear_flag      @ 5 NeedsFormat
        b       zero            @ 6 Format
        b       get_root        @ 7 GetRootId
        b       new_object      @ 8 NewObject(size, &id)
        b       delete_object   @ 9 EraseObject
        b       delete_object   @ 10 DeleteObject
        b       set_size        @ 11 SetObjectSize
        b       get_size        @ 12 GetObjectSize
        b       write           @ 13 Write
        b       read            @ 14 Read
        b       store_sizes     @ 15 GetStoreSizes
        b       clear_flag      @ 16 IsReadOnly
        b       zero            @ 17 LockStore
        b       zero            @ 18 UnlockStore
        b       zero            @ 19 Abort
        b       zero            @ 20 Idle
        b       zero            @ 21 NextObject
        b       zero            @ 22 CheckIntegrity
        b       zero            @ 23 SetBuddy
        b       owns            @ 24 OwnsObject
        b       address         @ 25 Address
        b       kind            @ 26 StoreKind
        b       zero            @ 27 SetStore
        b       zero            @ 28 IsSameStore
        b       zero            @ 29 IsLocked
        b       zero            @ 30 VppOff
        b       zero            @ 31 Sleep
        b       zero            @ 32 IsROM
        b       new_object      @ 33 NewWithinTransaction
        b       zero            @ 34 StartTransactionAgainst
        b       delete_object   @ 35 SeparatelyAbort
        b       zero            @ 36 AddToCurrentTransaction
        b       zero            @ 37 InSeparateTransaction
        b       zero            @ 38 LockReadOnly
        b       zero            @ 39 UnlockReadOnly
        b       zero            @ 40 InTransaction
        b       new_with_data   @ 41 NewObject(data, size, &id)
        b       zero            @ 42 ReplaceObject
        b       zero            @ 43 CalcXIPObjectSize
        b       zero            @ 44 NewXIPObject
        b       zero            @ 45 GetXIPObjectInfo

zero:
        mov     r0, #0
        mov     pc, lr

@ Init(data, size, extra, socket, flags, info): answers the socket word of the store information
@ record it was given (word 6), 0 without one, so that the tests see what crossed.
init:
        ldr     r0, [sp, #8]
        cmp     r0, #0
        ldrne   r0, [r0, #24]
        mov     pc, lr

size_routine:
        mov     r0, #INSTANCE
        mov     pc, lr

@ New: clears the table and the root id, answers this.
new:
        mov     r1, #OBJECTS
        mov     r2, #0
1:      str     r2, [r0, r1]
        add     r1, r1, #4
        cmp     r1, #INSTANCE
        blt     1b
        mov     pc, lr

delete:
        stmfd   sp!, {r4, r5, lr}
        mov     r4, r0
        mov     r5, #OBJECTS
1:      ldr     r0, [r4, r5]
        cmp     r0, #0
        beq     2f
        CALL    free
2:      add     r5, r5, #8
        cmp     r5, #ROOT
        blt     1b
        mov     r0, #0
        ldmfd   sp!, {r4, r5, pc}

clear_flag:
        mov     r2, #0
        strb    r2, [r1]
        mov     r0, #0
        mov     pc, lr

get_root:
        ldr     r2, [r0, #ROOT]
        str     r2, [r1]
        mov     r0, #0
        mov     pc, lr

@ entry: r0 this, r1 id -> r2 the entry's address, or Z set when the id names no object
find:
        sub     r2, r1, #1
        cmp     r2, #MOST
        bhs     1f
        add     r2, r0, r2, lsl #3
        add     r2, r2, #OBJECTS
        ldr     r3, [r2]
        cmp     r3, #0
        mov     pc, lr
1:      cmp     r0, r0                  @ Z set
        mov     pc, lr

no_such_object:
        ldr     r0, =NO_SUCH_OBJECT
        ldmfd   sp!, {r4-r8, pc}

@ NewObject(size, &id): a block of at least one byte, cleared.
new_object:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r0
        mov     r5, r1                  @ size
        mov     r6, r2                  @ &id
        bic     r5, r5, #0x80000000
        mov     r7, #0
1:      add     r8, r4, r7, lsl #3
        ldr     r0, [r8, #OBJECTS]!
        cmp     r0, #0
        beq     2f
        add     r7, r7, #1
        cmp     r7, #MOST
        blt     1b
        ldr     r0, =FULL
        ldmfd   sp!, {r4-r8, pc}
2:      add     r0, r5, #1
        CALL    malloc
        cmp     r0, #0
        ldreq   r0, =FULL
        ldmeqfd sp!, {r4-r8, pc}
        str     r0, [r8]
        str     r5, [r8, #4]
        mov     r1, #0
        add     r2, r5, #1
        CALL    memset
        add     r7, r7, #1
        str     r7, [r6]
        ldr     r0, [r4, #ROOT]
        cmp     r0, #0
        streq   r7, [r4, #ROOT]
        mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

@ NewObject(data, size, &id): a new object holding the data.
new_with_data:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r0
        mov     r5, r1                  @ data
        mov     r6, r2                  @ size
        mov     r7, r3                  @ &id
        mov     r1, r6
        mov     r2, r7
        bl      new_object
        cmp     r0, #0
        ldmnefd sp!, {r4-r8, pc}
        ldr     r1, [r7]
        mov     r0, r4
        bl      find
        ldr     r0, [r2]
        mov     r1, r5
        mov     r2, r6
        CALL    memcpy
        mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

delete_object:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r0
        mov     r5, r1
        bl      find
        beq     no_such_object
        mov     r6, r2
        ldr     r0, [r6]
        CALL    free
        mov     r0, #0
        str     r0, [r6]
        str     r0, [r6, #4]
        ldr     r1, [r4, #ROOT]
        cmp     r1, r5
        streq   r0, [r4, #ROOT]
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

@ SetObjectSize(id, size): the block resized; new bytes are cleared.
set_size:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r0
        mov     r5, r2                  @ size
        bic     r1, r1, #0x80000000
        bl      find
        beq     no_such_object
        mov     r6, r2
        ldr     r0, [r6]
        add     r1, r5, #1
        CALL    realloc
        cmp     r0, #0
        ldreq   r0, =FULL
        ldmeqfd sp!, {r4-r8, pc}
        str     r0, [r6]
        ldr     r7, [r6, #4]            @ old size
        str     r5, [r6, #4]
        subs    r2, r5, r7
        ble     1f
        add     r0, r0, r7
        mov     r1, #0
        CALL    memset
1:      mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

get_size:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r2
        bl      find
        beq     no_such_object
        ldr     r1, [r2, #4]
        str     r1, [r4]
        mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

@ r2 entry, r5 offset, r7 length: Z clear and r0 = the object's bytes at the offset when inside.
inside:
        orrs    r0, r5, r7
        bmi     1f
        ldr     r0, [r2, #4]
        add     r1, r5, r7
        cmp     r1, r0
        bhi     1f
        ldr     r0, [r2]
        add     r0, r0, r5
        movs    r1, #1                  @ Z clear
        mov     pc, lr
1:      movs    r1, #0                  @ Z set
        mov     pc, lr

@ Write(id, offset, buffer, length)
write:
        stmfd   sp!, {r4-r8, lr}
        mov     r5, r2
        mov     r6, r3
        ldr     r7, [sp, #24]
        bl      find
        beq     no_such_object
        bl      inside
        ldreq   r0, =OUT_OF_OBJECT
        ldmeqfd sp!, {r4-r8, pc}
        mov     r1, r6
        mov     r2, r7
        CALL    memcpy
        mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

@ Read(id, offset, buffer, length)
read:
        stmfd   sp!, {r4-r8, lr}
        mov     r5, r2
        mov     r6, r3
        ldr     r7, [sp, #24]
        bl      find
        beq     no_such_object
        bl      inside
        ldreq   r0, =OUT_OF_OBJECT
        ldmeqfd sp!, {r4-r8, pc}
        mov     r1, r0
        mov     r0, r6
        mov     r2, r7
        CALL    memcpy
        mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

@ GetStoreSizes(&total, &used): 64 KB in all, used the sum of the objects' sizes.
store_sizes:
        mov     r3, #0x10000
        str     r3, [r1]
        mov     r3, #0
        add     r12, r0, #OBJECTS
1:      ldr     r1, [r12, #4]
        add     r3, r3, r1
        add     r12, r12, #8
        sub     r1, r12, r0
        cmp     r1, #ROOT
        blt     1b
        str     r3, [r2]
        mov     r0, #0
        mov     pc, lr

owns:
        stmfd   sp!, {r4-r8, lr}
        bl      find
        movne   r0, #1
        moveq   r0, #0
        ldmfd   sp!, {r4-r8, pc}

address:
        stmfd   sp!, {r4-r8, lr}
        bl      find
        ldrne   r0, [r2]
        moveq   r0, #0
        ldmfd   sp!, {r4-r8, pc}

kind:
        adr     r0, kind_text
        mov     pc, lr

kind_text:
        .asciz  "ARM RAM store"
implementation:
        .asciz  "TARMRamStore"
interface:
        .asciz  "TStore"
capabilities:
        .asciz  "kind"
        .asciz  "ram"
        .byte   0
        .balign 4
