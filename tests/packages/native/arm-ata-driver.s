@ An ATA driver written in ARM code, for the tests of ARM-coded ATA drivers: a protocol part whose
@ class implements "TATA" as "TARMTestATA". Initialize writes the configuration's index to the card's
@ option register and takes the configuration's register window in common memory, both as card-bus
@ regions from the card glue; transfers go one sector at a time by block address, polling the status
@ register. Register r lies at window offset r XOR 3; the data register is the window's first word,
@ whose low 16 bits carry two bytes, the first in the low byte. Slot n serves host operation n - 4.
        .text
        .arm

        .equ    ATTRIBUTES, 16
        .equ    WINDOW, 20              @ the register window's ARM address
        .equ    SOCKET, 24
        .equ    INSTANCE, 32
        .equ    BAD_PARAMETER, -10006
        .equ    BUSY_TIMEOUT, -10579
        .equ    DRIVE_ERROR, -10573
        .equ    POLLS, 100000

        @ Window offsets of the registers.
        .equ    R_ERROR, 2
        .equ    R_COUNT, 1
        .equ    R_SECTOR, 0
        .equ    R_CYLINDER_LOW, 7
        .equ    R_CYLINDER_HIGH, 6
        .equ    R_DRIVE_HEAD, 5
        .equ    R_STATUS, 4
        .equ    R_DRIVE_ADDRESS, 12     @ register 15

        .macro  CALL symbol
        mov     lr, pc
        ldr     pc, =\symbol
        .endm

record:
        .word   0
        .word   implementation - (record + 4)
        .word   interface - (record + 8)
        .word   0
        .word   table - (record + 16)
        .word   0
        b       size_routine            @ 24
        .word   0                       @ 28
        .word   0                       @ 32
        .word   0, 0, 0
        .word   0x10000                 @ 44: version
        .word   0                       @ 48: no monitor
        .word   0, 0

table:
        b       zero                    @ 0
        b       zero                    @ 1
        b       new                     @ 2 New
        b       zero                    @ 3 Delete
        b       set_attributes          @ 4 SetAttributes(value)
        b       get_attributes          @ 5 GetAttributes
        b       read                    @ 6 Read(buffer, block, count, command, drive)
        b       write                   @ 7 Write(buffer, block, count, command, drive)
        b       zero                    @ 8 Format
        b       zero                    @ 9 Reset
        b       identify                @ 10 IdentifyDrive(info, drive)
        b       check_power             @ 11 CheckPowerMode(&mode, drive)
        b       zero                    @ 12 SetMultipleMode
        b       zero                    @ 13 SetFeatures
        b       zero                    @ 14 SetPowerMode
        b       zero                    @ 15 InitDriveParam
        b       lba_command             @ 16 DoATALBACommand(block)
        b       register_command        @ 17 DoATARegCommand(block)
        b       zero                    @ 18 SetDeviceControlReg
        b       specific                @ 19 ATASpecific(selector, data, length)
        b       initialize              @ 20 Initialize(socket, card, configuration)
        b       zero                    @ 21 SuspendService
        b       zero                    @ 22 ResumeService

zero:
        mov     r0, #0
        mov     pc, lr

size_routine:
        mov     r0, #INSTANCE
        mov     pc, lr

new:
        mov     r1, #0
        str     r1, [r0, #ATTRIBUTES]
        str     r1, [r0, #WINDOW]
        str     r1, [r0, #SOCKET]
        mov     pc, lr

set_attributes:
        str     r1, [r0, #ATTRIBUTES]
        mov     r0, #0
        mov     pc, lr

get_attributes:
        ldr     r0, [r0, #ATTRIBUTES]
        mov     pc, lr

@ Initialize(socket, card, configuration)
initialize:
        stmfd   sp!, {r4-r8, lr}
        mov     r4, r0
        mov     r5, r1
        mov     r6, r2
        str     r5, [r4, #SOCKET]
        mov     r0, r6
        mov     r1, r3
        CALL    TCardPCMCIA_GetCardConfiguration
        cmp     r0, #0
        beq     9f
        ldrb    r8, [r0, #341]          @ the configuration's index
        ldr     r7, [r0, #232]          @ its first memory window's card address
        mov     r0, r5
        CALL    TCardSocket_AttributeMemBaseAddr
        cmp     r0, #0
        beq     9f
        ldr     r1, [r6, #16]           @ the card's configuration registers
        add     r0, r0, r1
        strb    r8, [r0, #3]            @ the option register, register 0
        mov     r0, r5
        CALL    TCardSocket_CommonMemBaseAddr
        cmp     r0, #0
        beq     9f
        add     r0, r0, r7
        str     r0, [r4, #WINDOW]
        mov     r0, #0
        ldmfd   sp!, {r4-r8, pc}
9:      ldr     r0, =BAD_PARAMETER
        ldmfd   sp!, {r4-r8, pc}

@ Waits for the status register: r9 the window, r1 the bits awaited. Answers 0, or an error in r0.
@ Uses r2 and r3.
wait:
        ldr     r3, =POLLS
1:      ldrb    r2, [r9, #R_STATUS]
        tst     r2, #0x80
        bne     2f
        tst     r2, #0x01
        bne     3f
        tst     r2, r1
        movne   r0, #0
        movne   pc, lr
2:      subs    r3, r3, #1
        bne     1b
        ldr     r0, =BUSY_TIMEOUT
        mov     pc, lr
3:      ldr     r0, =DRIVE_ERROR
        mov     pc, lr

@ Moves r7 sectors from block r6 between the drive and buffer r5; r8 is 1 for a write, r9 the
@ window. Counts the sectors done in r10. Answers 0 or the error.
transfer:
        stmfd   sp!, {r11, lr}
        mov     r10, #0
1:      cmp     r7, #0
        moveq   r0, #0
        ldmeqfd sp!, {r11, pc}
        mov     r1, #0x40
        bl      wait
        cmp     r0, #0
        ldmnefd sp!, {r11, pc}
        mov     r0, #1
        strb    r0, [r9, #R_COUNT]
        strb    r6, [r9, #R_SECTOR]
        mov     r0, r6, lsr #8
        strb    r0, [r9, #R_CYLINDER_LOW]
        mov     r0, r6, lsr #16
        strb    r0, [r9, #R_CYLINDER_HIGH]
        mov     r0, r6, lsr #24
        and     r0, r0, #15
        orr     r0, r0, #0xE0
        strb    r0, [r9, #R_DRIVE_HEAD]
        cmp     r8, #0
        moveq   r0, #0x20
        movne   r0, #0x30
        strb    r0, [r9, #R_STATUS]
        mov     r1, #0x08
        bl      wait
        cmp     r0, #0
        ldmnefd sp!, {r11, pc}
        mov     r11, #256
2:      cmp     r8, #0
        bne     3f
        ldr     r0, [r9]
        strb    r0, [r5], #1
        mov     r0, r0, lsr #8
        strb    r0, [r5], #1
        b       4f
3:      ldrb    r0, [r5], #1
        ldrb    r1, [r5], #1
        orr     r0, r0, r1, lsl #8
        str     r0, [r9]
4:      subs    r11, r11, #1
        bne     2b
        add     r6, r6, #1
        sub     r7, r7, #1
        add     r10, r10, #1
        b       1b

@ Read and Write(buffer, block, count, command, drive). A call of no sectors answers the buffer word
@ it was given.
read:
        mov     r12, #0
        b       sectors
write:
        mov     r12, #1
sectors:
        cmp     r3, #0
        moveq   r0, r1
        moveq   pc, lr
        stmfd   sp!, {r4-r10, lr}
        ldr     r9, [r0, #WINDOW]
        cmp     r9, #0
        cmpne   r1, #0
        ldreq   r0, =BAD_PARAMETER
        ldmeqfd sp!, {r4-r10, pc}
        mov     r5, r1
        mov     r6, r2
        mov     r7, r3
        mov     r8, r12
        bl      transfer
        ldmfd   sp!, {r4-r10, pc}

@ DoATALBACommand(block): the block's buffer (+0), start (+4), count (+8) and command (+24); the
@ count left, the current block and the sectors done go back at +8, +12 and +16.
lba_command:
        stmfd   sp!, {r4-r11, lr}
        mov     r4, r1
        ldr     r9, [r0, #WINDOW]
        cmp     r9, #0
        ldreq   r0, =BAD_PARAMETER
        ldmeqfd sp!, {r4-r11, pc}
        ldr     r5, [r4]
        ldr     r6, [r4, #4]
        ldr     r7, [r4, #8]
        ldrb    r8, [r4, #24]
        cmp     r8, #0x30
        moveq   r8, #1
        movne   r8, #0
        bl      transfer
        str     r7, [r4, #8]
        str     r6, [r4, #12]
        str     r10, [r4, #16]
        ldmfd   sp!, {r4-r11, pc}

@ IdentifyDrive(info, drive): the identify sector as the drive sends it.
identify:
        stmfd   sp!, {r4-r11, lr}
        ldr     r9, [r0, #WINDOW]
        mov     r5, r1
        cmp     r9, #0
        cmpne   r5, #0
        ldreq   r0, =BAD_PARAMETER
        ldmeqfd sp!, {r4-r11, pc}
        mov     r1, #0x40
        bl      wait
        cmp     r0, #0
        ldmnefd sp!, {r4-r11, pc}
        mov     r0, #0xA0
        strb    r0, [r9, #R_DRIVE_HEAD]
        mov     r0, #0xEC
        strb    r0, [r9, #R_STATUS]
        mov     r1, #0x08
        bl      wait
        cmp     r0, #0
        ldmnefd sp!, {r4-r11, pc}
        mov     r11, #256
1:      ldr     r0, [r9]
        strb    r0, [r5], #1
        mov     r0, r0, lsr #8
        strb    r0, [r5], #1
        subs    r11, r11, #1
        bne     1b
        mov     r0, #0
        ldmfd   sp!, {r4-r11, pc}

@ DoATARegCommand(block): a command without data; the eight registers at +4 go to the drive and
@ come back.
register_command:
        stmfd   sp!, {r4, r9, lr}
        ldr     r9, [r0, #WINDOW]
        mov     r4, r1
        cmp     r9, #0
        ldreq   r0, =BAD_PARAMETER
        ldmeqfd sp!, {r4, r9, pc}
        mov     r1, #0x40
        bl      wait
        cmp     r0, #0
        ldmnefd sp!, {r4, r9, pc}
        ldrb    r0, [r4, #4]
        strb    r0, [r9, #R_ERROR]
        ldrb    r0, [r4, #5]
        strb    r0, [r9, #R_COUNT]
        ldrb    r0, [r4, #6]
        strb    r0, [r9, #R_SECTOR]
        ldrb    r0, [r4, #7]
        strb    r0, [r9, #R_CYLINDER_LOW]
        ldrb    r0, [r4, #8]
        strb    r0, [r9, #R_CYLINDER_HIGH]
        ldrb    r0, [r4, #9]
        strb    r0, [r9, #R_DRIVE_HEAD]
        ldrb    r0, [r4, #10]
        strb    r0, [r9, #R_STATUS]
        mov     r1, #0x40
        bl      wait
        mov     r1, r0
        ldrb    r0, [r9, #R_ERROR]
        strb    r0, [r4, #4]
        ldrb    r0, [r9, #R_COUNT]
        strb    r0, [r4, #5]
        ldrb    r0, [r9, #R_SECTOR]
        strb    r0, [r4, #6]
        ldrb    r0, [r9, #R_CYLINDER_LOW]
        strb    r0, [r4, #7]
        ldrb    r0, [r9, #R_CYLINDER_HIGH]
        strb    r0, [r4, #8]
        ldrb    r0, [r9, #R_DRIVE_HEAD]
        strb    r0, [r4, #9]
        ldrb    r0, [r9, #R_STATUS]
        strb    r0, [r4, #10]
        ldrb    r0, [r9, #R_DRIVE_ADDRESS]
        strb    r0, [r4, #11]
        mov     r0, r1
        ldmfd   sp!, {r4, r9, pc}

@ CheckPowerMode(&mode, drive): the drive's answer in the sector count register.
check_power:
        stmfd   sp!, {r4, r9, lr}
        ldr     r9, [r0, #WINDOW]
        mov     r4, r1
        cmp     r9, #0
        cmpne   r4, #0
        ldreq   r0, =BAD_PARAMETER
        ldmeqfd sp!, {r4, r9, pc}
        mov     r1, #0x40
        bl      wait
        cmp     r0, #0
        ldmnefd sp!, {r4, r9, pc}
        mov     r0, #0xA0
        strb    r0, [r9, #R_DRIVE_HEAD]
        mov     r0, #0x98
        strb    r0, [r9, #R_STATUS]
        mov     r1, #0x40
        bl      wait
        ldrb    r1, [r9, #R_COUNT]
        strb    r1, [r4]
        ldmfd   sp!, {r4, r9, pc}

@ ATASpecific(selector, data, length): inverts the data's bytes and answers the selector.
specific:
        cmp     r2, #0
        beq     2f
1:      subs    r3, r3, #1
        blt     2f
        ldrb    r0, [r2, r3]
        eor     r0, r0, #0xFF
        strb    r0, [r2, r3]
        b       1b
2:      mov     r0, r1
        mov     pc, lr

        .ltorg

implementation:
        .asciz  "TARMTestATA"
interface:
        .asciz  "TATA"
        .align  2
