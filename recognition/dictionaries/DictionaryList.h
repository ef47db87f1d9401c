// The dictionary list: the script global `dictionaries` (one RAM frame per dictionary, each over the
// ROM's frame for it) and `gDictList`, the opened dictionaries in the same order; the ROM's dictionary
// data by row number; the locale's lexicons; and the replacement of a dictionary by the locale's.
// Everything here runs on the thread of the views and scripts; the list and arrays are unguarded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/RefHandles.h"
#include "recognition/dictionaries/DictionaryEngine.h"

class TDArray;

// One entry of `gDictList`, at the position of its frame in `dictionaries`.
struct SDictListEntry {
  ZerithDictionary dictionary;  // none when the frame has no opened data
  uint32_t index;               // the frame's position in `dictionaries`
  uint8_t status;               // the frame's `status` at registration
  uint8_t custom;               // 1: chained only when a view names it
};

extern TDArray* gDictList;

// The ROM's dictionary rows: a handheld ROM address (0 = none) holding a big-endian 32-bit length and
// then that many bytes of dictionary data.
constexpr long kROMDictionaryCount = 129;
struct SROMDictionaryRow {
  uint64_t address;
  const char* name;
};
extern const SROMDictionaryRow gROMDictionaryTable[kROMDictionaryCount];
// Each row's length word in the loaded ROM, or none; filled by `InitROMDictionaryData`.
extern const uint8_t* gROMDictionaryData[kROMDictionaryCount];

// Dictionary ids that the code names.
constexpr long kDefaultDictionaryId = 6;   // unknown and retired ids resolve to it
constexpr long kSymbolsDictionaryId = 40;  // chained unless a configuration inhibits it

// The `dictionaries` global (NIL when none) and the first frame of it whose `dictID` is id.
Ref Dictionaries();
Ref FindDictionaryFrame(long id);

// Builds the list at start-up: the ROM data, the frames cloned from `dictionaryList`, the opened
// dictionaries, the locale lexicons and the parsing hooks. A second call first disposes the first's.
void InitDictionaries();
// Steps 2 to 4 of `InitDictionaries` over a given list of ROM frames (an array, else none).
void InitDictionaryList(const RefVar& romFrames);
// Disposes every dictionary of the list and the lexicons, and forgets the list (the global stays).
void DoneDictionaries();
// Fills the recognition manager's start-up hook with `InitDictionaries` (run once) and clears it.
void InstallDictionaryHooks();
void RemoveDictionaryHooks();

// The entry of the id (retired ids folded first), else the last entry of dictionary 6, else none.
// The pointer is valid until the list changes.
SDictListEntry* FindDictionaryEntry(long id);
long FoldRetiredDictionaryId(long id);
// The `dictID` of an entry's frame, read through its proto chain; -1 when there is none.
long EntryDictionaryId(const SDictListEntry* entry);
// The frame of an entry, or NIL.
Ref EntryFrame(const SDictListEntry* entry);

void InitROMDictionaryData();
// The data of a ROM row and its length; none with length 0 for numbers outside 0..128 or empty rows.
const uint8_t* GetROMDictionaryData(long number, size_t* length);
// A dictionary over a row's data with its id set to the number; none without data or valid data.
ZerithDictionary GetROMDictionary(long number);

// Opens the binary of the locale bundle's slot into *global; nothing when the slot holds none or no
// valid data.
void OpenLocaleLexicon(const char* slot, ZerithDictionary* global);
// The same for a variable, disposing the dictionary it held; left alone when nothing opens.
void ReplaceDictionaryHandle(ZerithDictionary* dictionary, const RefVar& slot);
// The same for the slot of a locale bundle that the caller has already found (NIL: the current
// locale's).
void ReplaceDictionaryHandle(ZerithDictionary* dictionary, const RefVar& bundle, const RefVar& slot);
// Applies the current locale bundle's replacement dictionaries to every dictionary frame.
void ReadDictPrefs();
bool ReplaceLocalDictionary(const RefVar& bundle, const RefVar& frame);
// Put a new dictionary in the entry of a frame's id. Both throw "unknown dictionary type" for a
// `dictType` other than 0, 1 and 4, and answer false when the list holds neither the id nor dictionary
// 6, or the data does not open. The ROM form answers false when the entry already reads these bytes.
bool ReplaceDictionary(const RefVar& frame, const RefVar& binary);
bool ReplaceDictionary(const RefVar& frame, long romNumber, const uint8_t* data, size_t length);
// Tells the assistant (when one is open) and empties the recognition area cache.
void DictionariesChanged();

// A dictionary over a binary object's bytes: in place for a binary of the ROM, over a copy in a
// handle otherwise (a heap binary may move). None when it does not open.
ZerithDictionary DictionaryFromBinary(const RefVar& binary);
