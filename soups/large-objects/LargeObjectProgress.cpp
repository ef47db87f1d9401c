// The standard progress procedure of large-object streaming: it keeps a progress frame for the script
// and calls the script with it. Progress never stops an operation: whatever the script throws is
// dropped.
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "soups/SoupSlots.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "stores/BigEndian.h"

namespace {

// A copy of the ROM's progress frame; without ROM objects the same five slots, nil.
Ref NewProgressFrame() {
  if (IsFrame(Rcanonicalpackagecallbackinfo)) {
    RefVar canonical(Rcanonicalpackagecallbackinfo);
    return Clone(canonical);
  }
  RefVar frame(AllocateFrame());
  RefVar nil;
  for (const char* name : {"packageSize", "numberOfParts", "packageName", "currentPartNumber", "amountRead"})
    SetSlot(frame, name, nil);
  return frame.Get();
}

// A big-endian UTF-16 name, zero-terminated, as a string.
Ref NameString(const uint16_t* bigEndian) {
  std::vector<UniChar> text;
  for (const uint16_t* unit = bigEndian;; ++unit) {
    UniChar character = GetBigEndian16(unit);
    if (character == 0) break;
    text.push_back(character);
  }
  return MakeString(text.data(), static_cast<long>(text.size()));
}

}  // namespace

void TLOCallback::Callback(TLOCallback* callback, TLOCallbackInfo* info) {
  if (ISNIL(callback->progressFrame)) {
    RefVar frame(NewProgressFrame());
    SetSlot(frame, "packageSize", RefVar(MAKEINT(info->totalSize)));
    SetSlot(frame, "numberOfParts", RefVar(MAKEINT(info->numberOfParts)));
    if (info->packageName != nullptr) SetSlot(frame, "packageName", RefVar(NameString(info->packageName)));
    callback->progressFrame = frame.Get();
    return;
  }
  if (ISNIL(callback->scriptFunction)) return;
  RefVar frame(callback->progressFrame);
  SetSlot(frame, "currentPartNumber", RefVar(MAKEINT(info->currentPartNumber)));
  SetSlot(frame, "amountRead", RefVar(MAKEINT(info->amountDone)));
  RefVar arguments(MakeArray(1));
  SetArraySlotRef(arguments.Get(), 0, frame.Get());
  RefVar function(callback->scriptFunction);
  TExceptionHandler handler;
  handler.Run([&] { DoBlock(function, arguments); });
}
