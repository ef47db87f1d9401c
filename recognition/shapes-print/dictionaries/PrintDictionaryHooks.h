// The print recognizer's dictionaries: installs the engine's hooks (TessalyEngine.h) over the ROM's
// dictionary rows and the dictionary list. This library sits above both the print recognizer and the
// dictionaries, which know nothing of each other; it never changes a dictionary.
#pragma once

#include <cstdint>

// Fills the engine's four dictionary hooks. Safe to call more than once.
void InstallPrintDictionaryHooks();
// Clears the hooks this library filled (others' are left alone).
void RemovePrintDictionaryHooks();

// The hook of the ROM rows: the data of row id (0..128) as the engine reads it, a 4-byte length in host
// order followed by the row's bytes; null when the row has no data. The rows keep their length
// big-endian, so the hook hands out host-order copies, made once per row and kept while the row's data
// stays where it is.
const uint8_t* PrintROMDictionaryData(long id);
