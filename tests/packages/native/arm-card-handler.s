@ A card handler written in ARM code, for the tests of ARM-coded card handlers: a protocol part whose
@ class implements "TCardHandler" as "TARMTestCardHandler". It takes a card whose manufacturer is
@ "ARMTEST", powers its socket and registers for the socket's card interrupt (source 4) while its
@ services are installed, and counts the interrupts in its card status. Slot n of the branch table
@ serves host operation n - 4. The part holds no relocations: it branches relatively and reaches the
@ system through absolute slot addresses from the generated symbol file.
        .text
        .arm

        .equ    SOCKET, 16              @ the socket mirror of the installed services
        .equ    CARD, 20
        .equ    CONFIGURATION, 24
        .equ    INTERRUPTS, 28          @ interrupts seen
        .equ    PORT, 32
        .equ    REMOVABLE, 36
        .equ    INTERRUPT_SOCKET, 40    @ the socket number the last interrupt came from
        .equ    INSTANCE, 48
        .equ    CARD_SOURCE, 4
        .equ    NOT_RECOGNIZED, -10501
        .equ    CANNOT_FORMAT, -10511
        .equ    NO_SUCH_DEVICE, -10005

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
        .word   0                       @ 28: instances from the ARM heap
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
        b       recognize               @ 4 RecognizeCard(socket, card)
        b       not_recognized          @ 5 ParseUnrecognizedCard
        b       install                 @ 6 InstallServices(socket, card, configuration)
        b       remove                  @ 7 RemoveServices
        b       zero                    @ 8 SuspendServices
        b       zero                    @ 9 ResumeServices
        b       zero                    @ 10 EmergencyShutdown
        b       format_cis              @ 11 FormatCIS
        b       id_string               @ 12 CardIdString(card)
        b       status                  @ 13 CardStatus
        b       device_count            @ 14 GetNumberOfDevice
        b       device_info             @ 15 GetDeviceInfo(index, &kind, &physical, &driver, &offset, &length)
        b       set_port                @ 16 SetCardServerPort(port)
        b       set_removable           @ 17 SetRemovableHandler(flag)
        b       get_removable           @ 18 GetRemovableHandler
        b       card_specific           @ 19 CardSpecific(selector, data, length)

zero:
        mov     r0, #0
        mov     pc, lr

size_routine:
        mov     r0, #INSTANCE
        mov     pc, lr

@ New: clears the handler's fields, answers this.
new:
        mov     r1, #SOCKET
        mov     r2, #0
1:      str     r2, [r0, r1]
        add     r1, r1, #4
        cmp     r1, #INSTANCE
        blt     1b
        mov     pc, lr

not_recognized:
        ldr     r0, =NOT_RECOGNIZED
        mov     pc, lr

format_cis:
        ldr     r0, =CANNOT_FORMAT
        mov     pc, lr

@ RecognizeCard(socket, card): 0 for a card made by "ARMTEST".
recognize:
        stmfd   sp!, {r4, lr}
        mov     r0, r2
        CALL    TCardPCMCIA_GetCardManufacturer
        cmp     r0, #0
        beq     2f
        adr     r1, maker
1:      ldrb    r2, [r0], #1
        ldrb    r3, [r1], #1
        cmp     r2, r3
        bne     2f
        cmp     r2, #0
        bne     1b
        mov     r0, #0
        ldmfd   sp!, {r4, pc}
2:      ldr     r0, =NOT_RECOGNIZED
        ldmfd   sp!, {r4, pc}

@ InstallServices(socket, card, configuration): powers the socket and registers for its card
@ interrupt; answers the registration's result.
install:
        stmfd   sp!, {r4, r5, lr}
        mov     r4, r0
        str     r1, [r4, #SOCKET]
        str     r2, [r4, #CARD]
        str     r3, [r4, #CONFIGURATION]
        mov     r0, r1
        CALL    TCardSocket_SocketNumber
        mov     r1, #0
        CALL    VccOn
        ldr     r0, [r4, #SOCKET]
        mov     r1, #CARD_SOURCE
        adr     r2, card_interrupt
        mov     r3, r4
        CALL    TCardSocket_RegisterSocketInterrupt
        mov     r5, r0
        ldr     r0, [r4, #SOCKET]
        mov     r1, #CARD_SOURCE
        CALL    TCardSocket_EnableSocketInterrupt
        mov     r0, r5
        ldmfd   sp!, {r4, r5, pc}

@ RemoveServices: no more interrupts, the socket's power given back.
remove:
        stmfd   sp!, {r4, lr}
        mov     r4, r0
        ldr     r0, [r4, #SOCKET]
        cmp     r0, #0
        beq     1f
        mov     r1, #CARD_SOURCE
        CALL    TCardSocket_DeregisterSocketInterrupt
        ldr     r0, [r4, #SOCKET]
        CALL    TCardSocket_SocketNumber
        CALL    VccOff
        mov     r0, #0
        str     r0, [r4, #SOCKET]
1:      mov     r0, #0
        ldmfd   sp!, {r4, pc}

@ The card interrupt (refcon, socket): counts it, notes the socket's number, answers 7.
card_interrupt:
        stmfd   sp!, {r4, lr}
        mov     r4, r0
        ldr     r2, [r4, #INTERRUPTS]
        add     r2, r2, #1
        str     r2, [r4, #INTERRUPTS]
        mov     r0, r1
        CALL    TCardSocket_SocketNumber
        str     r0, [r4, #INTERRUPT_SOCKET]
        mov     r0, #7
        ldmfd   sp!, {r4, pc}

id_string:
        adr     r0, id_text
        mov     pc, lr

@ CardStatus: the battery is good (bit 0); the interrupts seen and their socket above it.
status:
        ldr     r1, [r0, #INTERRUPTS]
        ldr     r2, [r0, #INTERRUPT_SOCKET]
        mov     r0, r1, lsl #8
        orr     r0, r0, r2, lsl #4
        orr     r0, r0, #1
        mov     pc, lr

device_count:
        mov     r0, #2
        mov     pc, lr

@ GetDeviceInfo(index, &kind, &physical, &driver, &offset, &length): device 0 names this handler as
@ its driver, device 1 a string, which is no instance.
device_info:
        cmp     r1, #1
        ldrhi   r0, =NO_SUCH_DEVICE
        movhi   pc, lr
        ldr     r12, =0x7372616D        @ 'sram'
        str     r12, [r2]
        mov     r12, #0x1000
        add     r12, r12, r1
        str     r12, [r3]
        ldr     r12, [sp]
        cmp     r1, #0
        streq   r0, [r12]
        adrne   r2, id_text
        strne   r2, [r12]
        ldr     r12, [sp, #4]
        mov     r2, #0x10
        str     r2, [r12]
        ldr     r12, [sp, #8]
        mov     r2, #0x2000
        str     r2, [r12]
        mov     r0, #0
        mov     pc, lr

set_port:
        str     r1, [r0, #PORT]
        mov     r0, #0
        mov     pc, lr

set_removable:
        str     r1, [r0, #REMOVABLE]
        mov     r0, #0
        mov     pc, lr

@ GetRemovableHandler: the flag, with a bit above the byte that the host must not see.
get_removable:
        ldr     r0, [r0, #REMOVABLE]
        orr     r0, r0, #0x100
        mov     pc, lr

@ CardSpecific(selector, data, length): without data the selector; with the partitions block its
@ partition start plus the first byte of its driver entry times 0x10000.
card_specific:
        cmp     r2, #0
        moveq   r0, r1
        moveq   pc, lr
        ldr     r0, [r2, #4]
        ldr     r3, [r2, #12]
        cmp     r3, #0
        moveq   pc, lr
        ldrb    r3, [r3]
        add     r0, r0, r3, lsl #16
        mov     pc, lr

        .ltorg

maker:
        .asciz  "ARMTEST"
id_text:
        .asciz  "ARM test card"
implementation:
        .asciz  "TARMTestCardHandler"
interface:
        .asciz  "TCardHandler"
        .align  2
