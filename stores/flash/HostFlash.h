// The host flash file: the handheld's internal flash as an image in host memory, written through to a
// file (flat, or sparse in 1 KB slots) after every change, or handed to an embedding host's memory with
// write-back callbacks (a backing). One flash per process. The image is registered at the flash bank's
// physical address (and, above one bank, the rest at the I/O bank's), where the host flash driver finds
// it. Nothing here throws; a file that does not open or read is -10006 and leaves no flash open.
#pragma once

#include <cstdint>

// Physical addresses of the two memory banks that can hold flash.
constexpr unsigned long kFlashBankPhysical = 0x2000000;
constexpr unsigned long kIOBankPhysical = 0x10000000;

enum HostFlashFormat : long { kHostFlashFlat = 0, kHostFlashSparse = 1 };

// Memory of an embedding host's own, borrowed while the flash is open. The write callback stores
// `length` bytes at `offset` of the flash; the erase callback sets the span's bytes on the masked
// lanes (lane 0xFF000000 is the byte at a multiple of 4) to 0xFF. The memory is never changed here.
struct HostFlashBacking {
  char* memory;
  unsigned long size;
  unsigned char existed;  // the memory holds an earlier flash
  void (*write)(unsigned long offset, const char* data, unsigned long length);
  void (*erase)(unsigned long offset, unsigned long length, unsigned long laneMask);
};

// The valid sizes: 4 MB times a power of two, up to 128 MB.
bool HostFlashValidSize(unsigned long size);

long HostFlashOpen(const char* path, unsigned long size, HostFlashFormat format);
void HostFlashClose();
// Syncs the file to disk; every write has already gone to the file.
void HostFlashFlush();
// The backing the next `HostFlashOpen` uses instead of a file (null: none). Copied.
void HostFlashSetBacking(const HostFlashBacking* backing);

bool HostFlashIsOpen();
bool HostFlashExisted();
unsigned long HostFlashSize();
unsigned long HostFlashBankSize();
unsigned long HostFlashChipSize();  // half a bank: a bank is two 16-bit chips side by side
HostFlashFormat HostFlashFileFormat();
bool HostFlashBinariesBigEndian();
void HostFlashSetBinariesBigEndian();
bool HostFlashContains(char* address);

// Programs one 32-bit word: each byte on the mask's lanes becomes old AND new, so bits only go from
// 1 to 0. A word not wholly inside the flash is ignored.
void HostFlashWrite(char* address, unsigned long value, unsigned long mask);
// Erases a span on the masked lanes. A span not wholly inside the flash is ignored.
void HostFlashErase(char* address, unsigned long length, unsigned long laneMask);
// Bracket a series of word writes, which a backing then gets as runs of up to 1 KB.
void HostFlashBeginRun();
void HostFlashEndRun();

// True once a write to the flash file has failed. The failure is reported once on standard error;
// from then on writes and erases change nothing, so the file keeps the last state it reached.
bool HostFlashWriteFailed();

// Words written and spans erased since the process started; for an embedding host.
extern unsigned long gHostFlashWrites;
extern unsigned long gHostFlashErases;

// A test seam: called before every write to the flash file; a non-zero answer is taken as the
// system error of a failed write.
extern int (*gHostFlashFileFault)();
