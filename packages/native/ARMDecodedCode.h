// What the interpreter's integer core and its decoded pages share: the condition table and the two
// notices that keep decoded pages true to memory. Only the interpreter's own files include this.
#pragma once

#include <cstdint>

// For each condition, bit f is set when the condition holds for the flags NZCV = f (bits 31-28 of cpsr).
inline constexpr uint16_t kARMConditionTable[16] = {
    0xF0F0,  // EQ: Z
    0x0F0F,  // NE: not Z
    0xCCCC,  // CS: C
    0x3333,  // CC: not C
    0xFF00,  // MI: N
    0x00FF,  // PL: not N
    0xAAAA,  // VS: V
    0x5555,  // VC: not V
    0x0C0C,  // HI: C and not Z
    0xF3F3,  // LS: not C or Z
    0xAA55,  // GE: N = V
    0x55AA,  // LT: N != V
    0x0A05,  // GT: not Z and N = V
    0xF5FA,  // LE: Z or N != V
    0xFFFF,  // AL
    0x0000,  // never
};

// The processor stored `width` bytes at `address` through the memory's calls: instructions of this
// thread's decoded pages that lie there are decoded again before they next run.
void ARMNoteCodeStore(unsigned int address, unsigned int width);

// Host code ran and may have changed any byte: each decoded page is compared with the memory's bytes
// (and its traps looked for again) before it next runs.
void ARMNewCodeEpoch();
