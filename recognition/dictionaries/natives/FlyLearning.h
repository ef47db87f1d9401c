// On-the-fly learning of an accepted word: the letter variants its chosen answer used are moved toward
// their best states, the others age, and the word may be trained into the orthographic database. The
// answer is read from the word's learning handle only as far as the handle's own entry reaches.
#pragma once

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"

struct PS_point_type;
struct rec_w_type;

// What the xrs-to-word domain's learning code is given: the word's learning handle, its trace and the
// index of the answer the user chose.
struct SXrWordLearningRecord {
  Handle learn_handle;
  const PS_point_type* trace;
  long n_points;
  long index;
};

// Answers below this weight teach nothing.
constexpr long kFlyLearnLowestWeight = 60;

// 0 when the letter states were updated, 1 when there was nothing to learn. The control block's `dte`
// is the locked prototype header.
int FlyLearn(rc_type* rc, const rec_w_type* answer);
int FLUpdateCounters(rc_type* rc, const rec_w_type* answer);
int FLUpdateStates(rc_type* rc, const rec_w_type* answer);
// 0, or -1 for no handle, no answers entry, an answer index beyond the entry, or data that cannot be
// locked.
long XRWDoLearning(const SXrWordLearningRecord* record, XRWORDPARAM* param);
