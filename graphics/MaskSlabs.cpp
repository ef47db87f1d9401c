// Mask slabs: whole-word exclusive-ors for a run of pixels, and the intersection of region walkers'
// rows, redone only where a walker's row changed.
#include "graphics/MaskSlabs.h"

#include <cstdint>

#include "graphics/BlitRows.h"

// Partial words at both ends are inverted through masks and the whole words between by complement.
// At depth 1, left 5 and right 40 give 0x07FFFFFF for word 0 and 0xFF000000 for word 1.
void XorSlab(char* mask, long left, long right, long depth) {
  auto* words = reinterpret_cast<uint32_t*>(mask);
  long m = kDepthPixelsPerWordMask[depth];
  long sh = kDepthPixelsPerWordShift[depth];
  uint32_t firstMask = ShiftRight(0xFFFFFFFFu, static_cast<uint32_t>((left & m) * depth));
  long rightBits = (right & m) * depth;
  uint32_t lastMask = rightBits == 0 ? 0 : ShiftLeft(0xFFFFFFFFu, static_cast<uint32_t>(32 - rightBits));
  long wl = left >> sh;
  long wr = right >> sh;
  // With both ends in one word the masks must be ANDed: left 4, right 12 at depth 1 gives
  // 0x0FF00000. Two separate exclusive-ors would invert the pixels outside the run instead.
  if (wr <= wl) {
    words[wl] ^= firstMask & lastMask;
    return;
  }
  words[wl] ^= firstMask;
  for (long k = wl + 1; k < wr; ++k)
    words[k] = ~words[k];
  words[wr] ^= lastMask;
}

void MSeekMask(long y, long flags, unsigned int* mask, long lastWord, RgnState* state1, RgnState* state2,
               RgnState* state3) {
  switch (flags) {
    case kMaskWalkerVis:
    case kMaskWalkerClip:
    case kMaskWalkerMask: {
      RgnState* walker = flags == kMaskWalkerVis ? state1 : flags == kMaskWalkerClip ? state2 : state3;
      // A lone walker writes straight into the caller's mask, so its change result is not needed.
      walker->mask = mask;
      SeekRgn(walker, y);
      return;
    }
    case kMaskWalkerVis | kMaskWalkerClip:
    case kMaskWalkerVis | kMaskWalkerMask:
    case kMaskWalkerClip | kMaskWalkerMask:
    case kMaskWalkerVis | kMaskWalkerClip | kMaskWalkerMask: {
      RgnState* walkers[3] = {(flags & kMaskWalkerVis) != 0 ? state1 : nullptr,
                              (flags & kMaskWalkerClip) != 0 ? state2 : nullptr,
                              (flags & kMaskWalkerMask) != 0 ? state3 : nullptr};
      bool changed = false;
      for (RgnState* walker : walkers) {
        // The non-short-circuit |= matters: every walker in use must reach row y, even after an
        // earlier one has reported a change.
        if (walker != nullptr) changed |= SeekRgn(walker, y) != 0;
      }
      // The mask still holds the previous row's intersection, so the caller must keep it intact
      // between rows.
      if (!changed) return;
      for (long i = 0; i <= lastWord; ++i) {
        // All ones leaves the first walker's word unchanged by the AND.
        uint32_t word = 0xFFFFFFFFu;
        for (RgnState* walker : walkers) {
          if (walker != nullptr) word &= walker->mask[i];
        }
        mask[i] = word;
      }
      return;
    }
    default:
      return;
  }
}
