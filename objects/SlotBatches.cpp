// Gathering a frame's new slots for one batch.
#include "objects/SlotBatches.h"

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace {

// Room for the prototypes' slots at start; a longer batch grows by as much again.
constexpr long kBatchRoom = 12;

}  // namespace

TSlotBatch::TSlotBatch()
    : fTags(AllocateArray(NILREF, kBatchRoom)), fValues(AllocateArray(NILREF, kBatchRoom)) {}

void TSlotBatch::Set(const RefVar& tag, const RefVar& value) {
  if (fCount == Length(fTags)) {
    SetLength(fTags, fCount + kBatchRoom);
    SetLength(fValues, fCount + kBatchRoom);
  }
  SetArraySlotRef(fTags.Get(), fCount, tag.Get());
  SetArraySlotRef(fValues.Get(), fCount, value.Get());
  ++fCount;
}

void TSlotBatch::SetNil(std::initializer_list<const char*> names) {
  for (const char* name : names)
    Set(RefVar(Intern(name)), RefVar());
}

void TSlotBatch::AddTo(const RefVar& frame) {
  SetLength(fTags, fCount);
  SetLength(fValues, fCount);
  SetFrameSlots(frame, fTags, fValues);
}
