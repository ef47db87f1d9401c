// The emulated ATA drive of each host socket, as the card bus accessors reach it: task-file registers
// in the 2 KB register window (register r at window offset r XOR 3), 16-bit data transfers, and the
// configuration registers at attribute offsets 0x200 to 0x206 (again at offset XOR 3). Errors never
// reach the caller: they show in the drive's error and status registers.
#pragma once

#include <cstdint>

// A byte access to the register window at `offset` (0 to 2047).
uint8_t AtaRegisterRead(unsigned long socket, unsigned long offset);
void AtaRegisterWrite(unsigned long socket, unsigned long offset, uint8_t value);
// A 16-bit data-register transfer: the first buffer byte is the low byte.
uint16_t AtaDataRead16(unsigned long socket);
void AtaDataWrite16(unsigned long socket, uint16_t value);
// A byte access to the configuration registers at attribute window `offset` (512 to 527).
uint8_t AtaConfigRead(unsigned long socket, unsigned long offset);
void AtaConfigWrite(unsigned long socket, unsigned long offset, uint8_t value);
