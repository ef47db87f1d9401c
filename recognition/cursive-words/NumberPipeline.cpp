// The number recognizer's pipeline over one word's trace: the trace copied (and shrunk when it is tall),
// described, approximated, cut into chunks and handed to the digits driver. Whatever happens, the
// pipeline frees everything it took but the reading, which stays with the context.
#include "recognition/cursive-words/NumberPipeline.h"

#include <algorithm>
#include <cstring>

#include "base/RomBugs.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/AnswerEvaluation.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitsDriver.h"
#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/SecondLooks.h"
#include "recognition/cursive-words/SymbolSets.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordTraceApproximation.h"
#include "recognition/dictionaries/LearningData.h"

namespace number_pipeline_cpp {
namespace {

// Heights from 400 are divided by height / 200, so 400 to 599 are halved and 600 is cut to a
// third. A height of 399 stays as it is.
constexpr int32_t kShrinkHeight = 400;
constexpr int32_t kShrinkUnit = 200;
constexpr long kApproximationEpsilon = 10;
constexpr long kExtremumDivisor = 7;
constexpr int kVariantGroups = 4;
constexpr int kStateOff = 7;
constexpr uint16_t kDigitsOnly = 2;

// The reading of the trace; false when any stage fails.
bool Read(ChunkCtx* c, tag_CHUNK_STAFF* staff, const PS_point_type* trace, long n) {
  auto* copy =
      static_cast<tag_WORD_TRACE*>(HWRMemoryAlloc(static_cast<unsigned long>(n) * sizeof(tag_WORD_TRACE)));
  if (copy == nullptr) return false;
  // The staff gets the copy at once, so ChunkProcessor frees it whichever stage fails later.
  staff->trace = copy;
  staff->nTrace = n;
  tag_BOX box{32767, 32767, -32768, -32768};
  for (long k = 0; k < n; ++k) {
    // Either mark of a pen lift becomes (0, -1) in the copy, so the shrinking loop need only test
    // y.
    bool lift = trace[k].x == -1 || trace[k].y < 0;
    copy[k] = tag_WORD_TRACE{static_cast<int16_t>(lift ? 0 : trace[k].x),
                             static_cast<int16_t>(lift ? -1 : trace[k].y), 0};
    if (lift || k == 0) continue;
    box.left = std::min<int32_t>(box.left, copy[k].x);
    box.top = std::min<int32_t>(box.top, copy[k].y);
    box.right = std::max<int32_t>(box.right, copy[k].x);
    box.bottom = std::max<int32_t>(box.bottom, copy[k].y);
  }
  // The box started inverted and is still so when no point widened it, which means there is
  // nothing to read.
  if (box.left > box.right) return false;
  int32_t height = box.bottom - box.top;
  // Below 400 this gives 1, and from there on it equals the divisor used below, so the scale
  // always tells how far the copy was shrunk.
  c->scale = std::max(height / kShrinkUnit, 1);
  if (height >= kShrinkHeight) {
    int32_t k = height / kShrinkUnit;
    for (long p = 0; p < n; ++p) {
      // Lifts must be skipped: -1 / 2 is 0 in integer division, which would turn a lift into a pen
      // point.
      if (copy[p].y < 0) continue;
      copy[p].x = static_cast<int16_t>(copy[p].x / k);
      copy[p].y = static_cast<int16_t>(copy[p].y / k);
    }
    box = tag_BOX{box.left / k, box.top / k, box.right / k, box.bottom / k};
  }
  long strokeHeight = 0;
  if (ExtrWordTrace_V(copy, n, kExtremumDivisor, &strokeHeight) != 0) return false;
  staff->nApx = GetLineApprox(copy, n, kApproximationEpsilon, &staff->apx);
  // ChunkConstruct receives only the staff, so the approximation and its length must already be
  // stored there.
  if (staff->nApx < 1 || ChunkConstruct(staff) < 1) return false;
  int verdict = Digits(staff, box, strokeHeight, c->boxes, &c->pieces, &c->nPieces);
  rc_type* rc = c->rc;
  if (RCGetH(rc, kRCLocationsMode) == 1 && RCGetH(rc, kRCCharClasses) == kDigitsOnly) {
    // A field of one digit: only a single digit symbol and nothing else counts.
    long parts = 0, finals = 0;
    for (long k = 0; k < staff->lo->count; ++k) {
      if (staff->lo->objects[k].cls == kClassLetterParts) ++parts;
      if (staff->lo->objects[k].cls == kClassFinalSymbols) ++finals;
    }
    c->pureNumber = 0;
    // The driver's verdict is not used in this mode. Exactly one final symbol, no letter parts and
    // a digit in the first box are required.
    c->isNumber = parts == 0 && finals == 1 && c->boxes[0].ch >= '0' && c->boxes[0].ch <= '9' ? 1 : 0;
  } else {
    c->isNumber = verdict != kNoNumber ? 1 : 0;
    c->pureNumber = (verdict & 2) != 0 ? 1 : 0;
  }
  c->ampersand = staff->ampersand;
  return true;
}

}  // namespace
}  // namespace number_pipeline_cpp

using namespace number_pipeline_cpp;

void ChunkDigitVariants(rc_type* rc, tag_CHUNK_STAFF* staff) {
  // Bit g of variants[d] stands for group g of digit d, and all start allowed. If group 2 of digit
  // 3 is off, variants[3] goes from 0xFF to 0xFB.
  std::memset(staff->variants, 0xFF, sizeof staff->variants);
  uint16_t letterSet = RCGetH(rc, kRCLetterSet) & 0xFF;
  staff->usualOnly = letterSet & 1;
  // Without learned states every variant stays allowed; usualOnly has already been set by then.
  if (RCGetH(rc, kRCUseLearnInfo) == 0) return;
  auto* dti = static_cast<DTIHeader*>(rc->dte);
  for (int d = 0; d < 10; ++d)
    for (int g = 0; g < kVariantGroups; ++g) {
      int state = GetVariantState('0' + d, g, letterSet, dti);
      if (state == -1 || state == kStateOff) staff->variants[d] &= static_cast<uint8_t>(~(1u << g));
    }
}

ChunkCtx* ChunkAllocCtx(void** ctx, rc_type* rc) {
  auto* c = static_cast<ChunkCtx*>(HWRMemoryAlloc(sizeof(ChunkCtx)));
  if (c != nullptr) {
    std::memset(c, 0, sizeof *c);
    c->rc = rc;
  }
  // The result is stored even when the allocation failed, so the caller's pointer becomes null
  // rather than keeping an old value.
  if (ctx != nullptr) *ctx = c;
  return c;
}

void ChunkCleanUp(void** ctx) {
  if (ctx == nullptr || *ctx == nullptr) return;
  ChunkCtx* c = AsChunkCtx(*ctx);
  // The arrays go before the context that holds their pointers. The control block and the pointers
  // from ChunkWriteParamCtx are only borrowed and are not freed.
  HWRMemoryFree(c->pieces);
  HWRMemoryFree(c->boxes);
  HWRMemoryFree(c->extra);
  HWRMemoryFree(c);
  *ctx = nullptr;
}

long IsChunkNumbers(void* ctx) {
  return ctx != nullptr ? AsChunkCtx(ctx)->isNumber : 0;
}

void ChunkProcessor(void* ctx, PS_point_type* trace, long n) {
  ChunkCtx* c = AsChunkCtx(ctx);
  if (c == nullptr || c->rc == nullptr) return;
  uint8_t* numbersOn = RCByte(c->rc, kRCNumbersOn);
  if (numbersOn == nullptr || *numbersOn == 0) return;
  // The old verdict is cleared before anything can fail, so an early return from here on reads as
  // no number.
  c->isNumber = 0;
  c->pureNumber = 0;
  HWRMemoryFree(c->pieces);
  c->pieces = nullptr;
  c->nPieces = 0;
  tag_CHUNK_STAFF staff{};
  ChunkDigitVariants(c->rc, &staff);
  HWRMemoryFree(c->boxes);
  c->boxes = static_cast<tagNumBox*>(HWRMemoryAlloc(kMaxNumBoxes * sizeof(tagNumBox)));
  if (c->boxes == nullptr) return;
  std::memset(c->boxes, 0, kMaxNumBoxes * sizeof(tagNumBox));
  staff.maxBoxes = kMaxNumBoxes;
  staff.lo = LO_Create();
  // Read needs a low object list and at least three points. Without them it is skipped, and the
  // verdict stays 0.
  if (staff.lo != nullptr && trace != nullptr && n >= 3 && !Read(c, &staff, trace, n)) {
    c->isNumber = 0;
    c->pureNumber = 0;
  }
  // Only the working data of this call is released. The boxes and pieces belong to the context and
  // last until the next reading or ChunkCleanUp.
  ChunkDestroyData(&staff);
  HWRMemoryFree(staff.apx);
  HWRMemoryFree(staff.trace);
  LO_Destroy(staff.lo);
}

void ChunkModifyRC(void* ctx, rc_type* rc) {
  ChunkCtx* c = AsChunkCtx(ctx);
  if (c == nullptr || rc == nullptr || c->isNumber == 0) return;
  bool keepSegMode = RomBugFixed();
  // All values are saved before the first write. ChunkRestoreRC must run before a second call, or
  // the tuned values would be saved as the originals.
  c->savedCharClasses = RCGetH(rc, kRCCharClasses);
  c->savedLowFlags = RCGetH(rc, kRCLowFlags);
  c->savedSearchFlags = RCGetH(rc, kRCSearchFlags);
  c->savedMatchFlags = RCGetH(rc, kRCMatchFlags);
  c->savedRecMode = RCGetH(rc, kRCRecMode);
  if (keepSegMode) c->savedSegMode = RCGetH(rc, kRCSegMode);
  RCSetH(rc, kRCCharClasses, kNumberCharClasses);
  if (c->pureNumber != 0) {
    RCSetH(rc, kRCLowFlags, kPureNumberLowFlags);
    RCSetH(rc, kRCSegMode, kPureNumberSegMode);
  } else {
    RCSetH(rc, kRCLowFlags, kMixedWordLowFlags);
    // Only the two masked bits are cleared, so 0x000F becomes 0x000A. A pure number leaves the
    // search and match flags alone.
    RCSetH(rc, kRCSearchFlags, c->savedSearchFlags & ~kMixedWordSearchFlagsCleared);
    RCSetH(rc, kRCMatchFlags, kMixedWordMatchFlags);
  }
  c->rcModified = 1;
}

void ChunkRestoreRC(void* ctx, rc_type* rc) {
  ChunkCtx* c = AsChunkCtx(ctx);
  // The flag is set only by ChunkModifyRC and cleared below, so a restore without a change, or a
  // second one, writes nothing.
  if (c == nullptr || rc == nullptr || c->rcModified == 0) return;
  RCSetH(rc, kRCCharClasses, c->savedCharClasses);
  RCSetH(rc, kRCLowFlags, c->savedLowFlags);
  RCSetH(rc, kRCSearchFlags, c->savedSearchFlags);
  RCSetH(rc, kRCMatchFlags, c->savedMatchFlags);
  // ChunkModifyRC saves this mode without changing it, so a change made between the two calls is
  // undone as well.
  RCSetH(rc, kRCRecMode, c->savedRecMode);
  // The handheld neither saved nor gave back the segmentation mode, so a pure number left it at 1.
  if (RomBugFixed()) RCSetH(rc, kRCSegMode, c->savedSegMode);
  c->rcModified = 0;
}

void ChunkWriteParamCtx(void* ctx, rc_type* rc, xrdata_type* xr, rec_w_type* answers) {
  ChunkCtx* c = AsChunkCtx(ctx);
  if (c == nullptr) return;
  // This replaces the control block given to ChunkAllocCtx, and ChunkProcessor reads its settings
  // from here.
  c->rc = rc;
  c->xrdata = xr;
  c->answers = answers;
}
