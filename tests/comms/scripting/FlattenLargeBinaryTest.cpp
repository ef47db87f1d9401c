// Flattened objects and large binaries on a store that holds large objects: Translate makes its binary
// on the store given, and reads it back.
#include <gtest/gtest.h>

#include "comms/scripting/FlattenTranslators.h"
#include "objects/CObjectBinaries.h"
#include "soups/large-objects/LargeBinaries.h"
#include "stores/StreamedObjects.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "tests/stores/GraphMatcher.h"

namespace flatten_large_binary_test {

class FlattenLargeBinaryTest : public LargeObjectStoreFixture {
 protected:
  // A frame holding the binary.
  static Ref Holder(const RefVar& binary) {
    RefVar frame(AllocateFrame());
    RefVar nameSlot(Intern("name"));
    RefVar name(MakeString("holder"));
    SetFrameSlot(frame, nameSlot, name);
    RefVar dataSlot(Intern("data"));
    SetFrameSlot(frame, dataSlot, binary);
    return frame.Get();
  }
  static void Fill(const RefVar& binary) {
    for (long i = 0; i < Length(binary); ++i)
      BinaryData(binary.Get())[i] = static_cast<char>(i * 13 + 5);
  }
};

TEST_F(FlattenLargeBinaryTest, TranslateMakesItsBinaryOnTheStoreGiven) {
  large_object_test::RunWithRegistry([&] {
    InitTranslators();
    RefVar store(LOFrame());
    RefVar none;
    RefVar cls(Intern("binary"));
    RefVar plain(AllocateBinary(cls, 6000));
    Fill(plain);
    RefVar frame(Holder(plain));
    RefVar flattener(Intern("flattener"));
    RefVar unflattener(Intern("unflattener"));
    RefVar binary(FTranslate(none, frame, flattener, store, none));
    LO_CHECK(IsLargeBinary(binary));
    LO_CHECK(FGetBinaryStore(none, binary) == store.Get());
    RefVar binaryClass(ClassOf(binary));
    LO_CHECK(EQRef(binaryClass.Get(), cls.Get()));
    LO_CHECK_EQ(static_cast<unsigned char>(BinaryData(binary.Get())[0]), kStreamVersion);
    RefVar back(FTranslate(none, binary, unflattener, none, none));
    LO_CHECK(GraphMatcher(GraphRules{}).Match(frame, back).empty());
  });
}

}  // namespace flatten_large_binary_test
