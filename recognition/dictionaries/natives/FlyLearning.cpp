// On-the-fly learning. The counters count the words since a variant was last used (at most 31); the
// states fall to a variant's default when it is used and rise to 7 when it has long been unused.
#include "recognition/dictionaries/natives/FlyLearning.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-words/OrthoLearning.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/LearningData.h"

namespace fly_learning_cpp {
namespace {

// FLUpdateStates tests for equality with this value, so the cap on counting and the long-unused
// test must share it.
constexpr int kMaxCounter = 31;
constexpr int kWorstState = 7;
constexpr int kGroupReach = 3;
constexpr unsigned long kRCLearningOn = 34;
constexpr unsigned long kRCOrthoFlags = 185;
constexpr uint8_t kSwapCase = 0x80;
constexpr uint8_t kVariantMask = 0x0F;

DTIHeader* Header(rc_type* rc) {
  return rc != nullptr ? static_cast<DTIHeader*>(rc->dte) : nullptr;
}

int SwapCase(int c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  return c;
}

// Counts up to the zero terminator. XRWDoLearning writes one at kRecWordLength, which caps the
// count there for the answers it passes on.
long Letters(const rec_w_type* answer) {
  long n = 0;
  while (n <= kRecWordLength && answer->word[n] != 0)
    ++n;
  return n;
}

// The default is the low three bits of the descriptor byte at 20 + index, so it lies in 0 to 7.
// Without a descriptor the answer is -1, which makes FLUpdateStates fail.
int DefaultState(int character, int variant, DTIHeader* dti) {
  const uint8_t* descriptor = nullptr;
  int index = GetSymDescriptor(character, variant, &descriptor, dti);
  return index < 0 || descriptor == nullptr ? -1 : (descriptor[20 + index] & 7);
}

void Trace(const char* format, const char* word, long a, const char* b) {
  if (TracingCursive()) std::fprintf(stderr, format, word, a, b);
}

}  // namespace
}  // namespace fly_learning_cpp

namespace flc = fly_learning_cpp;

// Works per occurrence, so a letter that appears twice in the word ages its unused variants twice.
// A failure midway keeps the counters already written.
int FLUpdateCounters(rc_type* rc, const rec_w_type* answer) {
  DTIHeader* dti = flc::Header(rc);
  long letters = flc::Letters(answer);
  for (long k = 0; k < letters; ++k) {
    int c = answer->word[k];
    // The flag sends the count to the letter's other case: 'a' with `nvar` 0x82 resets variant 2
    // of 'A'.
    if ((answer->nvar[k] & flc::kSwapCase) != 0) c = flc::SwapCase(c);
    if (OSToRec(c) == 0) return 1;
    int used = answer->nvar[k] & flc::kVariantMask;
    int count = GetNumVarsOfChar(c, dti);
    for (int v = 0; v < count; ++v) {
      // With variant 0 used, counters 5, 30 and 31 become 0, 31 and 31.
      int counter = v == used ? 0 : std::min(GetVarCounter(c, v, dti) + 1, flc::kMaxCounter);
      if (SetVarCounter(c, v, counter, dti) != 0) return 1;
    }
  }
  return 0;
}

int FLUpdateStates(rc_type* rc, const rec_w_type* answer) {
  DTIHeader* dti = flc::Header(rc);
  long letters = flc::Letters(answer);
  for (long k = 0; k < letters; ++k) {
    int c = answer->word[k];
    int code = OSToRec(c);
    // Such a letter is passed over, and the letters after it are still updated.
    if (code == 0 || (c >= 128 && code < 128)) continue;
    int count = GetNumVarsOfChar(c, dti);
    for (int v = 0; v < count; ++v) {
      int d = flc::DefaultState(c, v, dti);
      if (d < 0) return 1;
      int counter = GetVarCounter(c, v, dti);
      // Only the two ends of the count move a state; a counter between them keeps the present one.
      int candidate = counter == 0                  ? d
                      : counter == flc::kMaxCounter ? flc::kWorstState
                                                    : GetVarVex(c, v, dti);
      // Group 0 is no group: such a variant is not pulled toward the others.
      if (GetVarGroup(c, v, dti) > 0) {
        int lowest = GetMinGroupVex(c, v, rc);
        if (lowest >= 0 && lowest + flc::kGroupReach < candidate) candidate = lowest + flc::kGroupReach;
      }
      // No state goes below its default, even after the group pull: with a lowest group state of
      // 1, a candidate of 7 is pulled to 4, and a default of 5 raises it to 5 again.
      if (SetVarVex(c, v, std::max(candidate, d), dti) != 0) return 1;
    }
  }
  return 0;
}

// The answer is checked in full before the first write, so a rejected one leaves counters and
// states as they were.
int FlyLearn(rc_type* rc, const rec_w_type* answer) {
  if (rc == nullptr || answer == nullptr) return 1;
  long letters = flc::Letters(answer);
  if (letters == 0) return 1;
  for (long k = 0; k < letters; ++k)
    if (answer->linp[k] == 0) return 1;
  DTIHeader* dti = flc::Header(rc);
  if (dti == nullptr || dti->mainTable == nullptr || RecWordWeight(answer) < kFlyLearnLowestWeight) return 1;
  // The counters must move first, because the states are worked out from them.
  if (FLUpdateCounters(rc, answer) != 0) return 1;
  return FLUpdateStates(rc, answer) != 0 ? 1 : 0;
}

// A result of 0 means the data could be read and locked, not that anything was learnt. Each return
// after the learning handle is locked unlocks it first.
long XRWDoLearning(const SXrWordLearningRecord* record, XRWORDPARAM* param) {
  if (record == nullptr || param == nullptr || record->learn_handle == nullptr || record->index < 0)
    return -1;
  // The answers are taken from the entry as far as its own size reaches, never from a count inside it.
  const auto* data = static_cast<const uint8_t*>(LHLock(record->learn_handle));
  const uint8_t* at = nullptr;
  long size = 0;
  // The division counts whole records only: an entry with room for three answers accepts indexes 0
  // to 2.
  if (data == nullptr ||
      LHFindEntry(data, LHSize(record->learn_handle), kLearnAnswersTag, kLearnVersionTag, 0, &at, &size) !=
          0 ||
      size / static_cast<long>(sizeof(rec_w_type)) < record->index + 1) {
    if (data != nullptr) LHUnLock(record->learn_handle);
    return -1;
  }
  rec_w_type answer;
  std::memcpy(&answer, at + record->index * static_cast<long>(sizeof(rec_w_type)), sizeof(answer));
  // The terminator goes into the local copy, so the handle's data stays unchanged while Letters
  // and the trace output have a sure end.
  answer.word[kRecWordLength] = 0;
  const uint8_t* ortho = nullptr;
  long orthoSize = 0;
  // `ortho` points into the learning handle, which therefore stays locked until ORTraining is
  // done.
  bool hasOrtho = LHFindEntry(data, LHSize(record->learn_handle), kLearnOrthographicTag, kLearnVersionTag, 0,
                              &ortho, &orthoSize) == 0;

  rc_type* rc = &param->rc;
  SGCSavedHandles saved{};
  if (rc->dte == nullptr || GCLockDTEAndLearningData(rc, &saved) == 0) {
    LHUnLock(record->learn_handle);
    return -1;
  }
  const char* word = reinterpret_cast<const char*>(answer.word);
  DTIHeader* dti = flc::Header(rc);
  bool learningOn = RCGetH(rc, flc::kRCLearningOn) != 0;
  bool learnInfo = dti != nullptr && dti->learnData != nullptr;
  if (learningOn && learnInfo) {
    int learnt = FlyLearn(rc, &answer);
    flc::Trace("[cursive] learning: \"%s\" (%ld points of trace) learnt on the fly: %s\n", word,
               record->n_points, learnt == 0 ? "the letter counters moved" : "nothing to learn");
  } else if (TracingCursive()) {
    std::fprintf(stderr, "[cursive] learning: \"%s\" not learnt (learning %s, %s learning info)\n", word,
                 learningOn ? "on" : "off", learnInfo ? "with" : "no");
  }
  // This training does not depend on the learning switch or the learning info; it has its own flag
  // bit and needs an orthographic entry, a database and a trace of at least 3 points.
  const uint8_t* flags = RCByte(rc, flc::kRCOrthoFlags);
  if (flags != nullptr && (*flags & 0x08) != 0 && hasOrtho && record->trace != nullptr &&
      record->n_points >= 3 && rc->ortho_db != nullptr) {
    auto* database = static_cast<uint8_t*>(rc->ortho_db);
    ORTraining(database, record->trace, record->n_points, answer.word, ortho, orthoSize);
    if (TracingCursive())
      std::fprintf(
          stderr,
          "[cursive] learning: \"%s\" trained into the orthographic database: %d classes, %lu bytes used\n",
          word, static_cast<int>(ReadBig16(database + 6)),
          static_cast<unsigned long>(ReadBig32(database + 12)));
  }
  GCUnlockDTEAndLearningData(rc, &saved);
  LHUnLock(record->learn_handle);
  return 0;
}
