// Fuzzes the block views of book pages: the bytes give a block (its character range, bounds, and
// whether each slot is there), its content item (look, edge width, flags, layout, style runs) and the
// item's data (a string, a picture binary of any length or a bitmap frame). Damaged blocks must end in
// a view template drawn within the item's data or in the object system's error, never in a read
// outside the data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "fuzz/FuzzObjectHeap.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "system/books/BlockViews.h"

namespace {

// Reads the input a byte at a time; past its end every byte is 0.
class BlockFuzzBytes {
 public:
  BlockFuzzBytes(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  uint8_t Byte() { return fAt < fSize ? fData[fAt++] : 0; }
  // A signed value from two bytes, so that negative and large values come up.
  long Value() { return static_cast<int16_t>((Byte() << 8) | Byte()); }
  const uint8_t* Rest(size_t* size) {
    *size = fAt < fSize ? fSize - fAt : 0;
    return fData + (fAt < fSize ? fAt : fSize);
  }

 private:
  const uint8_t* fData;
  size_t fSize;
  size_t fAt = 0;
};

void BlockFuzzSet(const RefVar& frame, const char* slot, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(slot)), value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BlockFuzzBytes in(data, size);
  const uint8_t present = in.Byte();  // which optional slots the block and item have
  const uint8_t kind = in.Byte();
  RefVar item(AllocateFrame());
  RefVar block(AllocateFrame());
  BlockFuzzSet(block, "item", item);
  RefVar bounds(MakeArray(4));
  for (long k = 0; k < 4; ++k)
    SetArraySlotRef(bounds.Get(), k, MAKEINT(in.Value()));
  BlockFuzzSet(block, "bounds", bounds);
  if ((present & 1) != 0) BlockFuzzSet(block, "dataoffset", RefVar(MAKEINT(in.Value())));
  if ((present & 2) != 0) BlockFuzzSet(block, "datalen", RefVar(MAKEINT(in.Value())));
  if ((present & 4) != 0) BlockFuzzSet(item, "look", RefVar(MAKEINT(in.Value())));
  if ((present & 8) != 0) BlockFuzzSet(item, "edgeWidth", RefVar(MAKEINT(in.Value())));
  if ((present & 16) != 0) BlockFuzzSet(item, "flags", RefVar(MAKEINT(in.Value())));
  if ((present & 32) != 0) BlockFuzzSet(item, "layout", RefVar(MAKEINT(in.Value())));
  if ((present & 64) != 0) {
    const long runs = in.Byte() % 8;
    RefVar styles(MakeArray(runs * 2));
    for (long k = 0; k < runs; ++k) {
      SetArraySlotRef(styles.Get(), 2 * k, MAKEINT(in.Value()));
      SetArraySlotRef(styles.Get(), 2 * k + 1, MAKEINT(k));
    }
    BlockFuzzSet(item, "styles", styles);
  }
  size_t restSize = 0;
  const uint8_t* rest = in.Rest(&restSize);
  switch (kind % 3) {
    case 0: {  // a string of the remaining bytes as characters (any length, even or odd)
      RefVar string(AllocateBinary(RefVar(Intern("string")), static_cast<long>(restSize)));
      std::memcpy(BinaryData(string.Get()), rest, restSize);
      BlockFuzzSet(item, "data", string);
      break;
    }
    case 1: {  // a picture binary
      RefVar picture(AllocateBinary(RefVar(Intern("picture")), static_cast<long>(restSize)));
      std::memcpy(BinaryData(picture.Get()), rest, restSize);
      BlockFuzzSet(item, "data", picture);
      break;
    }
    default: {  // a bitmap frame whose bounds come from the bytes
      RefVar bitmap(AllocateFrame());
      BlockFuzzSet(bitmap, "bits", RefVar(MakeArray(0)));
      RefVar rect(AllocateFrame());
      BlockFuzzSet(rect, "left", RefVar(MAKEINT(restSize > 0 ? rest[0] : 0)));
      BlockFuzzSet(rect, "top", RefVar(MAKEINT(0)));
      BlockFuzzSet(rect, "right", RefVar(MAKEINT(restSize > 1 ? rest[1] * 4 : 0)));
      BlockFuzzSet(rect, "bottom", RefVar(MAKEINT(restSize > 2 ? rest[2] * 4 : 0)));
      BlockFuzzSet(bitmap, "bounds", rect);
      BlockFuzzSet(item, "data", bitmap);
      break;
    }
  }
  RefVar blocks(MakeArray(1));
  SetArraySlotRef(blocks.Get(), 0, block.Get());
  for (bool noScrollers : {false, true}) {
    TExceptionHandler handler;
    handler.Run([&] { MakeBlockView(blocks, RefVar(NILREF), 0, noScrollers); });
  }
  return 0;
}
