// The cursive recognizer's learning data: per letter-set selection a state and an age counter for every
// variant of every letter, their defaults from the prototype descriptors, the variant-state accessors,
// and the learning handle, the tagged container in which a recognized word carries its data to
// learning. Learning handles can come from scripts, so every read of one is checked against its size.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "recognition/dictionaries/CursiveResources.h"

// Learning data of one selection (the user bytes of a recognizer handle):
//   0-2079     130 rows of 16 bytes for recognizer codes 32-161 (row = code - 32), one byte a variant:
//              bits 0-2 the state (0 best, 7 worst), bits 3-7 the age counter 0-31
//   2080-2095  capitalization area
//   2096-2339  capitalization area
constexpr long kLearnInfoSize = 2340;
constexpr int kLearnFirstCode = 32;
constexpr int kLearnRows = 130;
constexpr long kLearnRowSize = 16;
constexpr long kLearnCapsOffset = kLearnRows * kLearnRowSize;  // 2080
// Selection 4 never has learning data.
constexpr long kNoLearningSelection = 4;

int AllocLearnInfo(Handle* dte, long selection);
uint8_t* GetLearnInfoPtr(DTIHeader* dti);
Handle GetDTELearnInfoHandle(Handle dte);
long GetDTELearnInfoSize(DTIHeader* dti);
int SetLearnInfoAddress(DTIHeader* dti, Handle handle);
int SetDefVexes(DTIHeader* dti);
int SetDefCaps(DTIHeader* dti);
int SetDefaultsWeights(DTIHeader* dti);

int GetVarVex(int character, int variant, DTIHeader* dti);
int SetVarVex(int character, int variant, int state, DTIHeader* dti);
int SetVarCounter(int character, int variant, int counter, DTIHeader* dti);
// The variant's counter of words since it was last used (0-31); -1 without learning data.
int GetVarCounter(int character, int variant, DTIHeader* dti);
int GetVariantState(int character, int group, int letterSet, DTIHeader* dti);
int GetDteVariantState(int character, int group, int letterSet, DTIHeader* dti);
int SetVariantState(int character, int group, int state, int letterSet, DTIHeader* dti);
int SetDteVariantState(int character, int group, int state, int letterSet, DTIHeader* dti);
// The control block's `dte` slot holds the locked header while a word is recognized.
int GetMinGroupVex(int character, int variant, rc_type* rc);

void QMFreeAllLearningData();
int QMLetterSetInfoUnchanged(Handle handle, long selection);
Handle QMGetLetterSetInfo(long selection);

// What `GCLockDTEAndLearningData` replaced in the control block, put back by the unlock.
struct SGCSavedHandles {
  void* dte;
  void* orthoDb;
};
int GCLockDTEAndLearningData(rc_type* rc, SGCSavedHandles* saved);
void GCUnlockDTEAndLearningData(rc_type* rc, SGCSavedHandles* saved);

// Learning handle (a recognizer handle; words in host byte order, offsets from the first word):
//   0          n, the number of entries
//   4 + 20k    entry k: tag, version tag, third tag, offset, size
//   ...        the entries' data
constexpr uint32_t kLearnWildcardTag = 0x2A2A2A2A;  // '****'
constexpr uint32_t kLearnVersionTag = 0x30303031;   // "0001"
constexpr int kLHNoData = -2;
constexpr int kLHNotFound = -3;
constexpr int kLHExists = -4;
constexpr int kLHNoMemory = -1;

int LHAddEntry(Handle* handle, uint32_t tag, uint32_t version, uint32_t tag3, const void* data, long size);
// Searches `size` bytes of a learning handle's data; a search tag of '****' matches any tag. -3 when no
// entry matches, when the directory does not fit the data, or when the entry found does not lie wholly
// inside it (outputs 0); -2 for null data.
int LHFindEntry(const void* data, long dataSize, uint32_t tag, uint32_t version, uint32_t tag3,
                const uint8_t** address, long* size);
// Locks a learning handle and returns its data (null for none).
void* LHLock(Handle handle);
int LHUnLock(Handle handle);
// The user size of a learning handle.
long LHSize(Handle handle);
