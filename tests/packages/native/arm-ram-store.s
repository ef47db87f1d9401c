@ A tiny store written in ARM code, for the tests of ARM-coded stores: a protocol part whose class
@ implements "TStore" as "TARMRamStore". Up to 128 objects live in blocks of the C library's heap;
@ object ids are table places + 1, the root is the first object made (Format makes an empty one).
@ While the store is locked every object's first change keeps a copy in a journal: the last unlock
@ commits (drops the copies), Abort puts them back. Slot n of the branch table serves host
@ operation n - 4; one more slot enters the store with the storage manager as a card's driver does.
@ The part has no relocations: it branches relatively and reaches the system through absolute slot
@ addresses from the generated symbol file.
        .text
        .arm

        .equ    OBJECTS, 16             @ instance offset of the table: MOST x {block, size}
        .equ    MOST, 128
        .equ    ROOT, 1040              @ the root id
        .equ    LOCKS, 1044             @ the lock count: changes while it is above 0 are journalled
        .equ    JOURNAL, 1056           @ MOST x {journalled, block copy, size, 0}
        .equ    INSTANCE, 3104
        .equ    NO_SUCH_OBJECT, -10616
        .equ    OUT_OF_OBJECT, -10600
        .equ    FULL, -10617
        .equ    PSS_GLOBAL, 0x0C1016BC  @ the word that points at the storage manager
        .equ    SRAM, 0x7372616D        @ 'sram'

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
        b       format          @ 6 Format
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
        b       lock            @ 17 LockStore
        b       unlock          @ 18 UnlockStore
        b       abort           @ 19 Abort
        b       zero            @ 20 Idle
        b       zero            @ 21 NextObject
        b       zero            @ 22 CheckIntegrity
        b       zero            @ 23 SetBuddy
        b       owns            @ 24 OwnsObject
        b       address         @ 25 Address
        b       kind            @ 26 StoreKind
        b       zero            @ 27 SetStore
        b       zero            @ 28 IsSameStore
        b       in_transaction  @ 29 IsLocked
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
        b       in_transaction  @ 40 InTransaction
        b       new_with_data   @ 41 NewObject(data, size, &id)
        b       replace_object  @ 42 ReplaceObject(id, data, size)
        b       zero            @ 43 CalcXIPObjectSize
        b       zero            @ 44 NewXIPObject
        b       zero            @ 45 GetXIPObjectInfo
        b       publish         @ 46 Publish(slot, on): no store operation, the tests call it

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
        ldr     r0, =INSTANCE
        mov     pc, lr

@ New: clears the table, the root id, the lock count and the journal; answers this.
new:
        mov     r1, #OBJECTS
        mov     r2, #0
        ldr     r3, =INSTANCE
1:      str     r2, [r0, r1]
        add     r1, r1, #4
        cmp     r1, r3
        blt     1b
        mov     pc, lr

delete:
        stmfd   sp!, {r4, r5, lr}
        mov     r4, r0
        bl      forget_journal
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
        .ltorg

@ Format: every object goes; a new root object of no bytes is made.
format:
        stmfd   sp!, {r4, lr}
        sub     sp, sp, #8
        mov     r4, r0
        bl      delete
        mov     r0, r4
        bl      new
        mov     r1, #0
        mov     r2, sp
        bl      new_object
        add     sp, sp, #8
        ldmfd   sp!, {r4, pc}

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

@ r4 this, r2 an entry about to change: while the store is locked, the entry's first change keeps a
@ copy of its bytes and size (no block for an entry that holds no object). Keeps every register.
journal:
        stmfd   sp!, {r0-r7, lr}
        ldr     r0, [r4, #LOCKS]
        cmp     r0, #0
        beq     9f
        mov     r6, r2
        sub     r5, r6, r4
        sub     r5, r5, #OBJECTS
        add     r5, r4, r5, lsl #1
        add     r5, r5, #JOURNAL
        ldr     r1, [r5]
        cmp     r1, #0
        bne     9f
        mov     r1, #1
        str     r1, [r5]
        ldr     r1, [r6, #4]
        str     r1, [r5, #8]
        ldr     r0, [r6]
        str     r0, [r5, #4]
        cmp     r0, #0
        beq     9f
        add     r0, r1, #1
        CALL    malloc
        str     r0, [r5, #4]
        cmp     r0, #0
        beq     9f
        ldr     r1, [r6]
        ldr     r2, [r6, #4]
        add     r2, r2, #1
        CALL    memcpy
9:      ldmfd   sp!, {r0-r7, pc}
        .ltorg

@ r0 this: the journal's copies are dropped (a commit); answers this.
forget_journal:
        stmfd   sp!, {r4-r6, lr}
        mov     r4, r0
        ldr     r5, =JOURNAL
        ldr     r6, =INSTANCE
1:      add     r1, r4, r5
        ldr     r2, [r1]
        cmp     r2, #0
        beq     2f
        mov     r2, #0
        str     r2, [r1]
        ldr     r0, [r1, #4]
        str     r2, [r1, #4]
        cmp     r0, #0
        beq     2f
        CALL    free
2:      add     r5, r5, #16
        cmp     r5, r6
        blt     1b
        mov     r0, r4
        ldmfd   sp!, {r4-r6, pc}
        .ltorg

lock:
        ldr     r1, [r0, #LOCKS]
        add     r1, r1, #1
        str     r1, [r0, #LOCKS]
        mov     r0, #0
        mov     pc, lr

@ UnlockStore: the last unlock commits what the journal kept.
unlock:
        ldr     r1, [r0, #LOCKS]
        cmp     r1, #0
        moveq   r0, #0
        moveq   pc, lr
        sub     r1, r1, #1
        str     r1, [r0, #LOCKS]
        cmp     r1, #0
        bne     1f
        stmfd   sp!, {lr}
        bl      forget_journal
        ldmfd   sp!, {lr}
1:      mov     r0, #0
        mov     pc, lr

@ Abort: every journalled entry gets its bytes and size back; the lock count goes to 0. A root
@ made since the commit goes with its object.
abort:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r0
        ldr     r5, =JOURNAL
        mov     r7, #OBJECTS
        ldr     r6, =INSTANCE
1:      add     r8, r4, r5
        ldr     r1, [r8]
        cmp     r1, #0
        beq     2f
        ldr     r0, [r4, r7]
        cmp     r0, #0
        beq     3f
        CALL    free
3:      add     r2, r4, r7
        ldr     r1, [r8, #4]
        str     r1, [r2]
        ldr     r1, [r8, #8]
        str     r1, [r2, #4]
        mov     r1, #0
        str     r1, [r8]
        str     r1, [r8, #4]
2:      add     r5, r5, #16
        add     r7, r7, #8
        cmp     r5, r6
        blt     1b
        mov     r0, #0
        str     r0, [r4, #LOCKS]
        ldr     r1, [r4, #ROOT]
        mov     r0, r4
        bl      find
        moveq   r0, #0
        streq   r0, [r4, #ROOT]
        mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

in_transaction:
        ldr     r0, [r0, #LOCKS]
        cmp     r0, #0
        movne   r0, #1
        mov     pc, lr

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
2:      mov     r2, r8
        bl      journal
        add     r0, r5, #1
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
        bl      journal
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
        bl      journal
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

@ ReplaceObject(id, data, size): the object resized to the size and given the data, journalled as a
@ resize and a write are.
replace_object:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r0
        mov     r5, r1                  @ id
        mov     r6, r2                  @ data
        mov     r7, r3                  @ size
        mov     r2, r7
        bl      set_size
        cmp     r0, #0
        ldmnefd sp!, {r4-r8, pc}
        cmp     r7, #0
        ble     1f
        sub     sp, sp, #8
        str     r7, [sp]                @ Write's length, its fifth argument
        mov     r0, r4
        bic     r1, r5, #0x80000000
        mov     r2, #0
        mov     r3, r6
        bl      write
        add     sp, sp, #8
1:      ldmfd   sp!, {r4-r8, pc}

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
        mov     r4, r0
        mov     r5, r2
        mov     r6, r3
        ldr     r7, [sp, #24]
        bl      find
        beq     no_such_object
        bl      inside
        ldreq   r0, =OUT_OF_OBJECT
        ldmeqfd sp!, {r4-r8, pc}
        bl      journal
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

@ Publish(slot, on), as a card's store driver enters its store with the storage manager: through the
@ manager's global, the slot count becomes slot + 1, store record 0 of the slot is written word by
@ word (this store as the store and the raw store, the slot as the socket, 'sram' as the type; not
@ yet initialised) and the slot's state becomes 4 (registered). With on = 0 the record is written
@ as zeros and the state 0. Answers -1 when there is no manager.
publish:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r0
        mov     r5, r1
        mov     r6, r2
        ldr     r0, =PSS_GLOBAL
        ldr     r7, [r0]
        cmp     r7, #0
        mvneq   r0, #0
        ldmeqfd sp!, {r4-r8, pc}
        add     r0, r5, #1
        str     r0, [r7, #772]
        ldr     r0, =508
        mul     r8, r5, r0
        add     r8, r8, r7
        add     r8, r8, #776            @ the slot's state
        add     r3, r8, #188            @ its store record 0
        mov     r1, #0
1:      mov     r0, #0
        cmp     r6, #0
        beq     2f
        cmp     r1, #16
        moveq   r0, r4
        cmp     r1, #24
        moveq   r0, r5
        cmp     r1, #48
        ldreq   r0, =SRAM
        cmp     r1, #64
        moveq   r0, r4
2:      str     r0, [r3, r1]
        add     r1, r1, #4
        cmp     r1, #80
        blt     1b
        cmp     r6, #0
        movne   r0, #4
        moveq   r0, #0
        str     r0, [r8]
        mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
        .ltorg

kind:
        adr     r0, kind_text
        mov     pc, lr

kind_text:
        .asciz  "ARM RAM store"
implementation:
        .asciz  "TARMRamStore"
interface:
        .asciz  "TStore"
@ "sram": the store manager makes a card's store by its device type, a capability of the class.
capabilities:
        .asciz  "kind"
        .asciz  "ram"
        .asciz  "sram"
        .asciz  ""
        .byte   0
        .balign 4
