// The cursive recognizer's data resources: the letter prototypes, triads and post-processing rules
// that come from the ROM object `charsetinforesources` or from RAM replacements that scripts install,
// the headers that the recognizer locks for each word, the variant accessors over the ROM and RAM
// prototype tables, and the vocabulary handles. Outside data (RAM tables from scripts) is checked when
// it is locked; data that fails is set aside and the ROM data serve.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "objects/Objects.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"

// Every data binary begins with a 4-byte header that the recognizer skips.
constexpr long kQuilDataHeaderSize = 4;

// Prototype table: a big-endian 32-bit offset per 8-bit recognizer code (4 x code), each the offset of
// the character's descriptor from the table's start, 0 for none. Descriptor:
//   0      variant count 0-16          1  size class (x 65536 in the position-size value)
//   4-19   elements per variant        20-35  default states (bits 0-2)
//   36-51  flags: bit 0 keeps capitalization, bits 1-3 group, bits 4-7 letter-set codes
//   52-67  position-size low bytes     68-83  position-size high bytes
//   84...  the prototype elements, variant after variant, 76 bytes each
constexpr long kPrototypeTableEntries = 256;
constexpr long kPrototypeDescriptorSize = 84;
constexpr long kPrototypeElementSize = 76;
constexpr int kMaxVariants = 16;
constexpr int kMaxElementsPerVariant = 12;
// The triads table that the search reads.
constexpr long kTriadsTableSize = 16000;

// Sources of RAM data, words 0-2 of `gQuilRamData`: 0 none, 1-3 the global frame's DTEM, PPDB and TRIA
// slots, any other value a memory-manager handle holding the whole binary (header included).
constexpr uintptr_t kQuilSourceNone = 0;
constexpr uintptr_t kQuilSourceDTEM = 1;
constexpr uintptr_t kQuilSourcePPDB = 2;
constexpr uintptr_t kQuilSourceTRIA = 3;
constexpr bool IsQuilHandleSource(uintptr_t source) {
  return source > kQuilSourceTRIA;
}

constexpr int kLearningSelections = 5;

// Where each kind of RAM data comes from, the learning data handles of letter-set selections 0-4 and
// the orthographic database handle: nine words.
struct SQuilRamData {
  uintptr_t dteSource;
  uintptr_t rulesSource;
  uintptr_t triadsSource;
  Handle learning[kLearningSelections];
  Handle orthoDb;
};
extern SQuilRamData gQuilRamData;

// The rules header over a rules container: the root record (data + 16), the constants table (root +
// the big-endian offset at data 28), the weights table (constants + 2 x the count in the high half of
// the big-endian word at data 12) and that word as it stands.
struct PDFHeader {
  const uint8_t* root;
  const uint8_t* constants;
  const uint8_t* weights;
  uint32_t countWord;
};

// The letter-prototype header, in a recognizer handle named 'DTEH'. The sizes beside the tables let
// every accessor stay inside them.
struct DTIHeader {
  uint8_t headerBlock[140];
  void* reserved0;
  const uint8_t* mainTable;
  long mainSize;
  uintptr_t ramSource;  // the RAM prototype source while locked (0 when none or set aside)
  const uint8_t* ramTable;
  long ramSize;
  void* reserved1;
  Handle learnHandle;
  uint8_t* learnData;
  void* reserved2[3];
  Handle rulesHandle;  // the ROM rules header (a recognizer handle holding a `PDFHeader`)
  PDFHeader* rules;    // while locked: the RAM rules' header or the ROM one
  uintptr_t ramRulesSource;
  uint32_t reserved3[5];
};
constexpr uint32_t kDTEHeaderTag = 0x44544548;  // 'DTEH'

// The triads header, a recognizer handle.
struct TrigramHeader {
  uint8_t reserved[144];
  uintptr_t ramSource;
  const uint8_t* data;  // the ROM triads, or the RAM ones while locked
  const uint8_t* romData;
  void* reserved1;
};

// The vocabulary handle's user bytes: 15 main-chain pointers, then 15 user-chain pointers.
constexpr int kVocabularyChains = 15;
struct SVocabulary {
  void* mainChains[kVocabularyChains];
  void* userChains[kVocabularyChains];
};

// The ROM data by kind, each after its 4-byte header. Taken from `charsetinforesources` unless a test
// installs its own (`SetCursiveROMDataForTesting`).
struct SCursiveROMData {
  const uint8_t* header;
  long headerSize;
  const uint8_t* main;
  long mainSize;
  const uint8_t* trigrams;
  long trigramsSize;
  const uint8_t* rules;
  long rulesSize;
};
bool GetCursiveROMData(SCursiveROMData* data);
void SetCursiveROMDataForTesting(const SCursiveROMData* data);

// Loading.
int ReadDteResource(const char* name, long flag, Handle* dte, Handle* triads, bool wantTriads);
int LoadVocAndData(const char* name0, const char* name1, const char* name2, Handle vocs[kRCVocabularyCount],
                   Handle* dte, Handle* triads, void** mainChain, void** userChain);
int ReadVocResource(const char* name, Handle* voc);
int SetUpVocAdders(void* mainChain, void* userChain, Handle* voc, const char* name, int index);
int voc_unload(Handle* voc);
int UnloadVoc(Handle* voc);
int SetUpDteAddres(Handle* dte, const uint8_t* mainTable, long mainSize, uintptr_t ramSource,
                   uintptr_t ramRulesSource, const uint8_t* rulesData, long rulesSize);
int dti_lock(DTIHeader* dti);
// The RAM prototype table alone: locked from the current source when it is sound, and unlocked.
void LockRAMPrototypeTable(DTIHeader* dti);
void UnlockRAMPrototypeTable(DTIHeader* dti);
int dti_unlock(DTIHeader* dti);
int dti_unload(Handle* dte);
int UnloadData(Handle* dte);

// Triads.
int CreateTrigramHeader(Handle* triads, uintptr_t source, const uint8_t* data);
// Locks the RAM triads of the current source into the header when they have the table's size; else
// the ROM triads serve. 1 for a null header.
int triads_lock(TrigramHeader* triads);
int triads_unlock(TrigramHeader* triads);
int triads_unload(Handle* triads);
int UnloadTrigram(Handle* triads);

// Rules. A rules binary from outside is checked whole before a header is made over it: every record,
// offset table, rule and queue inside the data, at most five queues a rule, every weight index inside
// the data after the weights table, the constants table inside the data (RulesBinaryIsSound).
bool RulesBinaryIsSound(const uint8_t* data, long size);
Handle CreatePDFHeader(const uint8_t* data, long size);
PDFHeader* LockRAMPDF(uintptr_t source);
void UnlockRAMPDF(uintptr_t source, PDFHeader* header);
int ARM_BRIX_PDFUnloadFile(Handle* handle, bool* locked);

// RAM data.
const uint8_t* LockRamQuilData(uintptr_t source, long* size);
int UnlockRamQuilData(uintptr_t source);
Ref GetGlobalQuilDataRef(const char* slot);
void SetGlobalQuilDataRef(const char* slot, const RefVar& value);
// The global frame's slot names by kind (0 DTEM, 1 PPDB, 2 TRIA).
const char* QuilDataSlotName(int kind);
// True when a prototype table's offsets, descriptors and elements all lie inside its size, with 0-16
// variants and at most 12 elements a variant.
bool PrototypeTableIsSound(const uint8_t* table, long size);

// The descriptor of a recognizer code in a prototype table of `size` bytes, or null (none, no variants
// or more than 16).
const uint8_t* PrototypeDescriptor(const uint8_t* table, long size, int code);

// Variants over the ROM then the RAM descriptor.
int GetSymDescriptor(int code, int variant, const uint8_t** descriptor, DTIHeader* dti);
int GetNumVarsOfChar(int character, DTIHeader* dti);
int GetVarRewcapAllow(int character, int variant, DTIHeader* dti);
int GetVarGroup(int character, int variant, DTIHeader* dti);
int CheckVarActive(int character, int variant, int letterSet, DTIHeader* dti);
uint32_t GetVarPosSize(int character, int variant, DTIHeader* dti);

// The slots of `charsetinforesources`.
Ref FGetDTEHeader();
Ref FGetDTEMain();
Ref FGetDTETrigram();
Ref FGetPPDMain();
Ref FGetLetterImages();

// "FSetRamQuilData" and "FGetRamQuilData".
Ref FSetRamQuilData(const RefVar& self, const RefVar& data, const RefVar& selector);
Ref FGetRamQuilData(const RefVar& self, const RefVar& selector);
void RegisterQuillmarkNatives();
