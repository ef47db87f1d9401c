// Start-up, lookup and replacement of the system's numbered dictionaries (DictionaryList.h). A frame of
// `dictionaries` and its entry in `gDictList` share a position; the frame's `dict` slot holds the
// opened dictionary's address as an integer so that scripts and natives reach it.
#include "recognition/dictionaries/DictionaryList.h"

#include <cstring>

#include "base/BigEndian.h"
#include "base/Exceptions.h"
#include "interpreter/LexicalDictionaries.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/RecognitionManager.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"

// Opens the numbered dictionaries at start-up, finds them by id and swaps their data when the
// locale changes. `InitDictionaries` first resolves the ROM table, then builds one RAM frame and
// one `gDictList` entry per ROM frame, then opens the four locale lexicons. Later lookups walk
// `gDictList` and read each id from the matching frame, so the frames and the entries must stay in
// step. Replacements open the new dictionary first, then dispose of the old one and update the
// entry and the frame's `dict` slot together. A null `gDictList` means that nothing has been set
// up yet.
TDArray* gDictList = nullptr;
// Each element points at the big-endian length word in front of the data, not at the data itself.
// It stays null when the row's bytes could not be reached in the ROM.
const uint8_t* gROMDictionaryData[kROMDictionaryCount] = {};

// The rows by ROM dictionary number: where the handheld's ROM keeps each row's data.
const SROMDictionaryRow gROMDictionaryTable[kROMDictionaryCount] = {
    {0x685508, "gEnum80Letters"},             // 0
    {0x71a8e4, "gSymb80Symbols"},             // 1
    {0x70a788, "gEnum81IAWordList"},          // 2
    {0x6853dc, "gEnum80DaysMonths"},          // 3
    {0x685500, "gEnum80Empty"},               // 4
    {0x685500, "gEnum80Empty"},               // 5
    {0x685500, "gEnum80Empty"},               // 6
    {0x70d914, "gLex8date"},                  // 7
    {0x70d914, "gLex8date"},                  // 8
    {0x685500, "gEnum80Empty"},               // 9
    {0x685500, "gEnum80Empty"},               // 10
    {0x685500, "gEnum80Empty"},               // 11
    {0x685500, "gEnum80Empty"},               // 12
    {0x685500, "gEnum80Empty"},               // 13
    {0x685500, "gEnum80Empty"},               // 14
    {0x718dac, "gLex8phone"},                 // 15
    {0x719d64, "gLex8time"},                  // 16
    {0x69943c, "gEnum80sh_words"},            // 17
    {0x685500, "gEnum80Empty"},               // 18
    {0x70ac74, "gEnum81sh_common_freq_fwd"},  // 19
    {0x685500, "gEnum80Empty"},               // 20
    {0x685500, "gEnum80Empty"},               // 21
    {0x692a4c, "gEnum80sh_first"},            // 22
    {0x69943c, "gEnum80sh_words"},            // 23
    {0x697388, "gEnum80sh_honorific"},        // 24
    {0x69943c, "gEnum80sh_words"},            // 25
    {0x69943c, "gEnum80sh_words"},            // 26
    {0x69943c, "gEnum80sh_words"},            // 27
    {0x70ab14, "gEnum81sh_address"},          // 28
    {0x68cc50, "gEnum80sh_city"},             // 29
    {0x691e40, "gEnum80sh_country"},          // 30
    {0x697ef4, "gEnum80sh_state"},            // 31
    {0x685544, "gEnum80loc_words"},           // 32
    {0x685500, "gEnum80Empty"},               // 33
    {0x685500, "gEnum80Empty"},               // 34
    {0x685500, "gEnum80Empty"},               // 35
    {0x685500, "gEnum80Empty"},               // 36
    {0x685500, "gEnum80Empty"},               // 37
    {0x685500, "gEnum80Empty"},               // 38
    {0x685500, "gEnum80Empty"},               // 39
    {0x685500, "gEnum80Empty"},               // 40
    {0x685500, "gEnum80Empty"},               // 41
    {0x685544, "gEnum80loc_words"},           // 42
    {0x685500, "gEnum80Empty"},               // 43
    {0x685500, "gEnum80Empty"},               // 44
    {0x685544, "gEnum80loc_words"},           // 45
    {0x685544, "gEnum80loc_words"},           // 46
    {0x685500, "gEnum80Empty"},               // 47
    {0x685544, "gEnum80loc_words"},           // 48
    {0x685500, "gEnum80Empty"},               // 49
    {0x685500, "gEnum80Empty"},               // 50
    {0x685500, "gEnum80Empty"},               // 51
    {0x685500, "gEnum80Empty"},               // 52
    {0x685500, "gEnum80Empty"},               // 53
    {0x685500, "gEnum80Empty"},               // 54
    {0x685500, "gEnum80Empty"},               // 55
    {0x685500, "gEnum80Empty"},               // 56
    {0x685500, "gEnum80Empty"},               // 57
    {0x685544, "gEnum80loc_words"},           // 58
    {0x685500, "gEnum80Empty"},               // 59
    {0x685500, "gEnum80Empty"},               // 60
    {0x685544, "gEnum80loc_words"},           // 61
    {0x685544, "gEnum80loc_words"},           // 62
    {0x685500, "gEnum80Empty"},               // 63
    {0x685544, "gEnum80loc_words"},           // 64
    {0x685500, "gEnum80Empty"},               // 65
    {0x685500, "gEnum80Empty"},               // 66
    {0x685500, "gEnum80Empty"},               // 67
    {0x685500, "gEnum80Empty"},               // 68
    {0x685500, "gEnum80Empty"},               // 69
    {0x685500, "gEnum80Empty"},               // 70
    {0x685500, "gEnum80Empty"},               // 71
    {0x685500, "gEnum80Empty"},               // 72
    {0x685500, "gEnum80Empty"},               // 73
    {0x685544, "gEnum80loc_words"},           // 74
    {0x685500, "gEnum80Empty"},               // 75
    {0x685500, "gEnum80Empty"},               // 76
    {0x685544, "gEnum80loc_words"},           // 77
    {0x685544, "gEnum80loc_words"},           // 78
    {0x685500, "gEnum80Empty"},               // 79
    {0x708fc4, "gEnum80us_words"},            // 80
    {0x685500, "gEnum80Empty"},               // 81
    {0x685500, "gEnum80Empty"},               // 82
    {0x685500, "gEnum80Empty"},               // 83
    {0x685500, "gEnum80Empty"},               // 84
    {0x685500, "gEnum80Empty"},               // 85
    {0x685500, "gEnum80Empty"},               // 86
    {0x685500, "gEnum80Empty"},               // 87
    {0x685500, "gEnum80Empty"},               // 88
    {0x685500, "gEnum80Empty"},               // 89
    {0x68cc50, "gEnum80sh_city"},             // 90
    {0x685500, "gEnum80Empty"},               // 91
    {0x685500, "gEnum80Empty"},               // 92
    {0x697ef4, "gEnum80sh_state"},            // 93
    {0x697ef4, "gEnum80sh_state"},            // 94
    {0x685500, "gEnum80Empty"},               // 95
    {0x69943c, "gEnum80sh_words"},            // 96
    {0x685500, "gEnum80Empty"},               // 97
    {0x697388, "gEnum80sh_honorific"},        // 98
    {0x69943c, "gEnum80sh_words"},            // 99
    {0x69943c, "gEnum80sh_words"},            // 100
    {0x685544, "gEnum80loc_words"},           // 101
    {0x685544, "gEnum80loc_words"},           // 102
    {0x685544, "gEnum80loc_words"},           // 103
    {0x69943c, "gEnum80sh_words"},            // 104
    {0x70c220, "gLex8FunnyPhone"},            // 105
    {0x70c538, "gLex8WorldPhone"},            // 106
    {0x719b4c, "gLex8postcode"},              // 107
    {0x71a7a4, "gLex8wordlike"},              // 108
    {0x70c63c, "gLex8calcsheet"},             // 109
    {0x70d8e8, "gLex8closequote"},            // 110
    {0x711c9c, "gLex8daymonth"},              // 111
    {0x711f90, "gLex8endpunct"},              // 112
    {0x711fd0, "gLex8hyphen"},                // 113
    {0x70c3c4, "gLex8IDNumbers"},             // 114
    {0x711ff4, "gLex8money"},                 // 115
    {0x7173f0, "gLex8numbers"},               // 116
    {0x718d7c, "gLex8openquote"},             // 117
    {0x719c4c, "gLex8ssn"},                   // 118
    {0x719c9c, "gLex8symbolsPart1"},          // 119
    {0x714d00, "gLex8moneyCFr"},              // 120
    {0x7180b8, "gLex8numbersCFr"},            // 121
    {0x70881c, "gEnum80suffixes"},            // 122
    {0x68c948, "gEnum80prefixes"},            // 123
    {0x685500, "gEnum80Empty"},               // 124
    {0x685500, "gEnum80Empty"},               // 125
    {0x71a864, "gSymb80SwedishSymbols"},      // 126
    {0x6f7d60, "gEnum80spellcheck_ignore"},   // 127
    {0x719d0c, "gLex8symbolsPart2"},          // 128
};

namespace dictionary_list_cpp {
namespace {

constexpr uint32_t kROMLengthWordSize = 4;
// The id's low 16 bits go into a control block opened from ROM data.
constexpr int64_t kDictionaryIdMask = 0xFFFF;
// Ids given empty in-memory dictionaries when their frame names no ROM data (bits of 0x1880000000).
constexpr uint64_t kEmptyDictionaryIds = 0x1880000000;
// The mask has 64 bits, so an id must be below this before it may serve as a shift count.
constexpr long kEmptyDictionaryIdLimit = 64;
// A type-7 modifiable trie with 1-byte attributes: kind byte 0x1F.
constexpr uint8_t kEmptyDictionaryKind = kZerithTrie8 | kZerithModifiable;
// Agrees with the kind byte, whose high four bits hold the attribute size: 0x1F >> 4 is 1.
constexpr long kEmptyDictionaryAttributeSize = 1;

// Retired ids and the ids they became.
struct SRetiredId {
  long from;
  long to;
};
// No id on the right also appears on the left, so one look-up reaches the final id. A new row must
// keep to this, because `FoldRetiredDictionaryId` does not follow chains.
constexpr SRetiredId kRetiredIds[] = {{1, 6},   {7, 6},   {9, 6},   {20, 6},  {42, 6}, {2, 3},
                                      {13, 24}, {41, 24}, {43, 26}, {44, 26}, {10, 45}};

// The `dictType` values this list opens. Callers pass -1 for a missing or non-integer slot, so
// such a frame is refused as well.
bool OpenedType(long type) {
  return type == 0 || type == 1 || type == 4;
}

// Answers nil when `frame` is not a frame, so callers may pass whatever a slot held. The `found`
// flag is not handed on; callers judge by the value alone.
Ref SlotThroughProtos(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  long found = 0;
  return GetProtoVariable(frame, tag, &found);
}

// An integer slot read through the protos; fallback when missing or not an integer.
long IntegerSlot(const RefVar& frame, const char* name, long fallback) {
  Ref value = SlotThroughProtos(frame, name);
  return ISINT(value) ? static_cast<long>(RINT(value)) : fallback;
}

// Writes to the frame itself, whereas the readers above search the protos. A value set here
// therefore hides the one in the ROM frame behind it and leaves that frame unchanged.
void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// Stores the address of the handle, not of the control block it points to, so the slot stays good
// when the block moves. It must be written again whenever the handle itself is replaced; a null
// dictionary is stored as nil.
void SetDictSlot(const RefVar& frame, ZerithDictionary dictionary) {
  RefVar value(dictionary != nullptr ? AddressToRef(dictionary) : NILREF);
  SetSlot(frame, "dict", value);
}

// Answers a magic pointer into table 0 rather than the object. An unknown name, an absent table or
// an index past the table's count gives nil, which callers meet with an `IsArray` or `IsFrame`
// test.
Ref ROMObjectNamed(const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}

// The pointer leads into the array's own storage, so it must not be kept across anything that may
// add to the list or move it. The caller makes sure that `k` is below the count.
SDictListEntry* EntryAt(unsigned long k) {
  return reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k));
}

void DisposeLexicons() {
  for (Handle* lexicon :
       {&gTimeLexDictionary, &gDateLexDictionary, &gPhoneLexDictionary, &gNumberLexDictionary})
    DisposDictionary(lexicon);
}

// Uses `gDictList` as the mark of a finished set-up, so a repeated call through the hook does
// nothing. Calling `InitDictionaries` directly would tear down the list and build it again.
void InitDictionariesOnce() {
  if (gDictList == nullptr) InitDictionaries();
}

}  // namespace
}  // namespace dictionary_list_cpp

using namespace dictionary_list_cpp;

Ref Dictionaries() {
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar tag(Intern("dictionaries"));
  return GetFrameSlotRef(gVarFrame, tag.Get());
}

// Compares the id exactly as given: unlike `FindDictionaryEntry` it neither folds retired ids nor
// falls back to the default dictionary. With duplicate ids the first frame wins.
Ref FindDictionaryFrame(long id) {
  RefVar list(Dictionaries());
  if (!IsArray(list.Get())) return NILREF;
  long count = Length(list);
  for (long k = 0; k < count; ++k) {
    RefVar frame(GetArraySlotRef(list.Get(), k));
    Ref value = SlotThroughProtos(frame, "dictID");
    if (ISINT(value) && RINT(value) == id) return frame.Get();
  }
  return NILREF;
}

// Must run before any look-up by ROM number, since `GetROMDictionaryData` reads only the pointers
// stored here. Each element is cleared first, so a row that fails a check ends up null even on a
// repeated run.
void InitROMDictionaryData() {
  for (long k = 0; k < kROMDictionaryCount; ++k) {
    gROMDictionaryData[k] = nullptr;
    uint64_t address = gROMDictionaryTable[k].address;
    if (address == 0) continue;
    uint32_t moved = ROMMovedAddress(static_cast<uint32_t>(address));
    // Checked in two steps: the length word must be reachable before it can be read, and only then
    // is the full extent known and checked.
    const auto* lengthWord = static_cast<const uint8_t*>(ROMBytesAt(moved, kROMLengthWordSize));
    if (lengthWord == nullptr) continue;
    // Added in 64 bits, because a length near the 32-bit limit would wrap: 0xFFFFFFFE + 4 would
    // become 2 and pass as a tiny range.
    uint64_t whole = uint64_t{ReadBig32(lengthWord)} + kROMLengthWordSize;
    if (ROMBytesAt(moved, whole) == nullptr) continue;
    gROMDictionaryData[k] = lengthWord;
  }
}

// The pointer and the length both leave out the 4-byte length word. On failure the answer is null
// and `length` is 0. The bytes belong to the ROM and must not be freed.
const uint8_t* GetROMDictionaryData(long number, size_t* length) {
  if (length != nullptr) *length = 0;
  if (number < 0 || number >= kROMDictionaryCount || gROMDictionaryData[number] == nullptr) return nullptr;
  if (length != nullptr) *length = ReadBig32(gROMDictionaryData[number]);
  return gROMDictionaryData[number] + kROMLengthWordSize;
}

// The block's id becomes the ROM number, not a `dictID`. The dictionary is not entered in
// `gDictList`, so `DoneDictionaries` will not dispose of it and the caller has to.
ZerithDictionary GetROMDictionary(long number) {
  size_t length = 0;
  const uint8_t* data = GetROMDictionaryData(number, &length);
  if (data == nullptr) return nullptr;
  ZerithDictionary dictionary = BuildDictionaryFromPtr(data, length);
  if (dictionary != nullptr) ZerithBlock(dictionary)->dictionaryId = number;
  return dictionary;
}

ZerithDictionary DictionaryFromBinary(const RefVar& binary) {
  if (!IsBinary(binary.Get())) {
    zerithResult = kZerithNotDictionary;
    return nullptr;
  }
  // Bytes in the ROM object area are opened in place. Any others are copied into a handle, so the
  // dictionary does not depend on where the object lies or how long it lives.
  if (InROMObjectArea(binary.Get())) return ReadRefDictionary(binary);
  long length = Length(binary);
  Handle copy = NewHandle(length);
  if (copy == nullptr) {
    zerithResult = kZerithNoMemory;
    return nullptr;
  }
  // `BinaryData` is asked for only after `NewHandle`, so no raw pointer into the object is held
  // across the allocation.
  std::memcpy(*copy, BinaryData(binary.Get()), static_cast<size_t>(length));
  ZerithDictionary dictionary = BuildDictionaryFromHandle(copy);
  // The dictionary takes over the copy only when it opens; after a failure the copy is still ours
  // to release.
  if (dictionary == nullptr) DisposHandle(copy);
  return dictionary;
}

// Builds the RAM frames and the entries side by side. A frame whose dictionary is not opened still
// gets an entry, with a null handle, so that a later `ReplaceDictionary` has a place to put one.
void InitDictionaryList(const RefVar& romFrames) {
  if (gDictList != nullptr) DoneDictionaries();
  // The array is cloned because the loop overwrites its elements with RAM frames. It is stored in
  // the globals before the loop, which then fills that same array.
  RefVar list(IsArray(romFrames.Get()) ? Clone(romFrames) : MakeArray(0));
  if (IsFrame(gVarFrame)) {
    RefVar vars(gVarFrame);
    SetSlot(vars, "dictionaries", list);
  }
  gDictList = TDArray::Make(sizeof(SDictListEntry), 0);
  if (gDictList == nullptr) return;
  RefVar canonical(ROMObjectNamed("canonicaldictramframe"));
  RefVar protoTag(Intern("_proto"));
  long count = Length(list);
  for (long i = 0; i < count; ++i) {
    RefVar romFrame(GetArraySlotRef(list.Get(), i));
    long id = IntegerSlot(romFrame, "dictID", -1);
    RefVar romNumber(SlotThroughProtos(romFrame, "ROMDictID"));
    // With the ROM frame as `_proto`, slots the RAM frame does not hold itself are read from the
    // ROM frame. `ROMDictID` is copied into the RAM frame, where `ReplaceDictionary` later
    // overwrites it.
    RefVar frame(IsFrame(canonical.Get()) ? Clone(canonical) : AllocateFrame());
    SetFrameSlot(frame, protoTag, romFrame);
    SetSlot(frame, "ROMDictID", romNumber);
    SetArraySlotRef(list.Get(), i, frame.Get());

    ZerithDictionary dictionary = nullptr;
    if (ISNIL(romNumber.Get())) {
      // Ids 31, 35 and 36 pass: for 35 the shift leaves 3, whose low bit is set, while for 32 it
      // leaves 0x18, whose low bit is clear. The range test comes first because shifting by a
      // negative count or by 64 or more is undefined.
      if (id >= 0 && id < kEmptyDictionaryIdLimit && (kEmptyDictionaryIds >> id & 1) != 0)
        dictionary = NewDictionary(kEmptyDictionaryKind, kEmptyDictionaryAttributeSize);
    } else if (ISINT(romNumber.Get())) {
      size_t length = 0;
      const uint8_t* data = GetROMDictionaryData(static_cast<long>(RINT(romNumber.Get())), &length);
      if (data != nullptr && OpenedType(IntegerSlot(frame, "dictType", -1)))
        dictionary = BuildDictionaryFromPtr(data, length);
    }
    long status = IntegerSlot(frame, "status", 0);
    // Replaces the id the builder set. A frame without an integer `dictID` has id -1, which the
    // mask turns into 65535.
    if (dictionary != nullptr) ZerithBlock(dictionary)->dictionaryId = id & kDictionaryIdMask;
    SetDictSlot(frame, dictionary);
    // The entry's address is taken only after `Add`, which may move the storage. The entry records
    // `i`, and `EntryFrame` uses that index rather than the entry's own position.
    long k = gDictList->Add();
    if (k < 0) {
      DisposDictionary(&dictionary);
      continue;
    }
    *EntryAt(static_cast<unsigned long>(k)) =
        SDictListEntry{dictionary, static_cast<uint32_t>(i), static_cast<uint8_t>(status), 0};
  }
  gDictList->Compact();
}

// The order matters. The ROM pointers must exist before the list opens ROM data, and the list
// comes before the lexicons because `InitDictionaryList` may call `DoneDictionaries`, which
// disposes of the lexicons and clears `gParseStringProc`.
void InitDictionaries() {
  InitROMDictionaryData();
  RefVar romFrames(ROMObjectNamed("dictionaryList"));
  InitDictionaryList(romFrames);
  OpenLocaleLexicon("timeDictionary", &gTimeLexDictionary);
  OpenLocaleLexicon("dateDictionary", &gDateLexDictionary);
  OpenLocaleLexicon("phoneDictionary", &gPhoneLexDictionary);
  OpenLocaleLexicon("numberDictionary", &gNumberLexDictionary);
  InstallParseString();
}

// The handles are disposed of before the array that holds them. The lexicons and the two procedure
// pointers are dealt with even when there is no list.
void DoneDictionaries() {
  if (gDictList != nullptr) {
    for (unsigned long k = 0; k < gDictList->Count(); ++k)
      DisposDictionary(&EntryAt(k)->dictionary);
    gDictList->Dispose();
    gDictList = nullptr;
  }
  DisposeLexicons();
  gReplaceDictionaryHandleProc = nullptr;
  gParseStringProc = nullptr;
}

void InstallDictionaryHooks() {
  gInitDictionariesHook = InitDictionariesOnce;
  gReadDictPrefsHook = ReadDictPrefs;
}

// Clears a hook only while it still holds this file's function, so one installed by someone else
// in the meantime stays in place.
void RemoveDictionaryHooks() {
  if (gInitDictionariesHook == InitDictionariesOnce) gInitDictionariesHook = nullptr;
  if (gReadDictPrefsHook == ReadDictPrefs) gReadDictPrefsHook = nullptr;
}

// An id that is not retired comes back unchanged; 41, for example, becomes 24.
long FoldRetiredDictionaryId(long id) {
  for (const SRetiredId& retired : kRetiredIds)
    if (retired.from == id) return retired.to;
  return id;
}

// The list is fetched from the globals on each call and the index is checked against its present
// length, so a missing or shortened array gives nil instead of a read past its end.
Ref EntryFrame(const SDictListEntry* entry) {
  RefVar list(Dictionaries());
  if (entry == nullptr || !IsArray(list.Get()) || static_cast<long>(entry->index) >= Length(list))
    return NILREF;
  return GetArraySlotRef(list.Get(), static_cast<long>(entry->index));
}

// An entry holds no id of its own; the frame decides. -1 stands for a missing frame or a `dictID`
// that is not an integer.
long EntryDictionaryId(const SDictListEntry* entry) {
  RefVar frame(EntryFrame(entry));
  return IntegerSlot(frame, "dictID", -1);
}

// An exact match on the folded id wins at once. The default dictionary's entry is only remembered
// on the way and answered if the walk finds nothing, so a caller that needs the exact id must
// compare it. Null means no list, or neither a match nor a default. The pointer is good only until
// the list's storage moves.
SDictListEntry* FindDictionaryEntry(long id) {
  if (gDictList == nullptr) return nullptr;
  id = FoldRetiredDictionaryId(id);
  SDictListEntry* fallback = nullptr;
  for (unsigned long k = 0; k < gDictList->Count(); ++k) {
    SDictListEntry* entry = EntryAt(k);
    long entryId = EntryDictionaryId(entry);
    if (entryId == id) return entry;
    if (entryId == kDefaultDictionaryId) fallback = entry;
  }
  return fallback;
}

// The new lexicon is opened before the old one is disposed of, so a missing slot or unusable data
// leaves the present lexicon working.
void OpenLocaleLexicon(const char* slot, ZerithDictionary* global) {
  RefVar tag(Intern(slot));
  RefVar binary(GetLocaleSlot(tag));
  if (ISNIL(binary.Get())) return;
  ZerithDictionary dictionary = DictionaryFromBinary(binary);
  if (dictionary == nullptr) return;
  DisposDictionary(global);
  *global = dictionary;
}

void ReplaceDictionaryHandle(ZerithDictionary* dictionary, const RefVar& slot) {
  ReplaceDictionaryHandle(dictionary, gNoRef, slot);
}

// Changes only the variable passed in: neither an entry of `gDictList` nor a frame's `dict` slot
// is updated here. When the slot holds no binary or the data does not open, the old dictionary
// stays.
void ReplaceDictionaryHandle(ZerithDictionary* dictionary, const RefVar& bundle, const RefVar& slot) {
  RefVar binary(GetLocaleSlot(bundle, slot));
  if (!IsBinary(binary.Get())) return;
  ZerithDictionary opened = DictionaryFromBinary(binary);
  if (opened == nullptr) return;
  DisposDictionary(dictionary);
  *dictionary = opened;
}

// Offers each frame the current locale's replacement. The answers are ignored, because a frame
// without a local dictionary is an ordinary case.
void ReadDictPrefs() {
  RefVar list(Dictionaries());
  if (!IsArray(list.Get())) return;
  RefVar bundle(GetCurrentLocale());
  for (long k = 0; k < Length(list); ++k) {
    RefVar frame(GetArraySlotRef(list.Get(), k));
    ReplaceLocalDictionary(bundle, frame);
  }
}

// The frame's `localDictSlot` holds a symbol, and the bundle's slot of that name, searched through
// its protos, holds the replacement: an integer is a ROM dictionary number, anything else but nil
// is passed on as a binary. Nil keeps the present dictionary.
bool ReplaceLocalDictionary(const RefVar& bundle, const RefVar& frame) {
  RefVar slot(SlotThroughProtos(frame, "localDictSlot"));
  if (!IsSymbol(slot.Get()) || !IsFrame(bundle.Get())) return false;
  long found = 0;
  RefVar value(GetProtoVariable(bundle, slot, &found));
  if (ISNIL(value.Get())) return false;
  if (ISINT(value.Get())) {
    long number = static_cast<long>(RINT(value.Get()));
    size_t length = 0;
    const uint8_t* data = GetROMDictionaryData(number, &length);
    // For a number outside the table or a row without data, `data` is null and the callee answers
    // false.
    return ReplaceDictionary(frame, number, data, length);
  }
  return ReplaceDictionary(frame, value);
}

namespace dictionary_list_cpp {
namespace {

// Step 1 of both replacements: the frame's id after its type was accepted.
long AcceptedDictionaryId(const RefVar& frame) {
  // Throws before anything has been opened or disposed of, so a refused frame keeps its
  // dictionary.
  if (!OpenedType(IntegerSlot(frame, "dictType", -1))) ThrowMsg("unknown dictionary type");
  return IntegerSlot(frame, "dictID", -1);
}

// The entry is written before the frame, whose change may allocate.
void StoreInEntry(SDictListEntry* entry, const RefVar& frame, ZerithDictionary dictionary) {
  DisposDictionary(&entry->dictionary);
  entry->dictionary = dictionary;
  SetDictSlot(frame, dictionary);
}

}  // namespace
}  // namespace dictionary_list_cpp

// Answers true only when the dictionary was really exchanged; false also covers the case where
// these very bytes are already open.
bool ReplaceDictionary(const RefVar& frame, long romNumber, const uint8_t* data, size_t length) {
  long id = AcceptedDictionaryId(frame);
  // Without an entry there is nowhere to keep the dictionary.
  SDictListEntry* entry = FindDictionaryEntry(id);
  if (entry == nullptr || data == nullptr) return false;
  // A dictionary built over ROM bytes has a data handle whose pointer is the ROM address, so equal
  // pointers mean the same data. Stopping here spares a rebuild and keeps the handle that scripts
  // may have read from `dict`.
  if (entry->dictionary != nullptr &&
      reinterpret_cast<const uint8_t*>(*ZerithBlock(entry->dictionary)->dataHandle) == data)
    return false;
  // Opened while the old dictionary is still in place, so a failure leaves the entry and the frame
  // as they were.
  ZerithDictionary dictionary = BuildDictionaryFromPtr(data, length);
  if (dictionary == nullptr) return false;
  ZerithBlock(dictionary)->dictionaryId = id & kDictionaryIdMask;
  // Found again: opening may have moved the list's block.
  StoreInEntry(FindDictionaryEntry(id), frame, dictionary);
  RefVar number(MAKEINT(romNumber));
  SetSlot(frame, "ROMDictID", number);
  return true;
}

bool ReplaceDictionary(const RefVar& frame, const RefVar& binary) {
  long id = AcceptedDictionaryId(frame);
  // Tested before opening, which may copy the whole binary, since without an entry nothing would
  // own the result. The entry is looked up again afterwards instead of being kept across that
  // allocation.
  if (FindDictionaryEntry(id) == nullptr) return false;
  ZerithDictionary dictionary = DictionaryFromBinary(binary);
  if (dictionary == nullptr) return false;
  ZerithBlock(dictionary)->dictionaryId = id;
  StoreInEntry(FindDictionaryEntry(id), frame, dictionary);
  return true;
}

// To be called after the set of dictionaries has changed. The assistant's line gets its message
// only while the assistant has a view object, that is, a non-nil `viewCObject`.
void DictionariesChanged() {
  if (gRootView != nullptr) {
    RefVar root(gRootView->context.Get());
    RefVar assistant(IsFrame(root.Get()) ? GetFrameSlotRef(root.Get(), RefVar(Intern("assistant")).Get())
                                         : NILREF);
    if (IsFrame(assistant.Get()) && NOTNIL(SlotThroughProtos(assistant, "viewCObject"))) {
      RefVar line(SlotThroughProtos(assistant, "assistLine"));
      RefVar message(Intern("FindCustomDicts"));
      RefVar arguments(MakeArray(0));
      if (IsFrame(line.Get())) DoMessage(line, message, arguments);
    }
  }
  // Done in either case, even without a root view or an open assistant.
  PurgeAreaCache();
}
