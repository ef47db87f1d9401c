// ROM extensions: up to four blocks of a ROM image (numbered 0 to 3), each announced by a header with
// tagged configuration entries, among them the packages the extension ships ('pkgl'), the magic pointer
// table of what its frames parts export ('fexp') and the units it imports ('fimp').
//
// Header (big-endian words at a 4-byte-aligned host address inside a ROM region):
//
//   offset 0    'RExB'
//   offset 4    'lock'
//   offset 28   the extension's number
//   offset 36   the number of configuration entries
//   offset 40   the entries, 12 bytes each: tag, offset of the data from the header (0xFFFFFFFF: empty),
//               length of the data
//
// The headers and entries are outside input: an entry whose data does not lie inside the header's
// region counts as absent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/ROMExtensionHeaders.h"

constexpr unsigned long kRExEmptyEntry = 0xFFFFFFFF;
constexpr unsigned long kRExPackageListTag = 0x706B676C;  // 'pkgl'
constexpr unsigned long kRExExportTag = 0x66657870;       // 'fexp'
constexpr unsigned long kRExImportTag = 0x66696D70;       // 'fimp'

// The ROM address of extension number's header, or 0.
unsigned long RExAddress(unsigned long number);
// The host address of extension number's header and the bytes from it to its region's end; null (0)
// when there is none.
const unsigned char* RExHeader(unsigned long number, unsigned long* bytesToEnd = nullptr);

// The next entry with the tag at or after *iterator (an entry index) in extension number's header, with
// its length; *iterator moves past it. Null (length 0) when none or when the number is above 3.
void* PrimNextRExConfigEntry(unsigned long number, unsigned long tag, unsigned long* length,
                             unsigned long* iterator);
void* PrimRExConfigEntry(unsigned long number, unsigned long tag, unsigned long* length);
void* GetRExConfigEntry(unsigned long number, unsigned long tag, unsigned long* length);
// The first entry with the tag in extension 3, else 2, else 1, else 0.
void* GetLastRExConfigEntry(unsigned long tag, unsigned long* length);
void* PrimLastRExConfigEntry(unsigned long tag, unsigned long* length);
// The extension's 'pkgl' entry.
void* GetPackageList(unsigned long number, unsigned long* length);

// Empties the header cache (the ROM regions are checked on every lookup too).
void FlushRExCache();
