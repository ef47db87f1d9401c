// Flattened objects and large binaries on a store that holds large objects: Translate makes its binary
// on the store given and reads it back, and an entry holding a large binary streams between two
// endpoints, framed and unframed, with the binary read back onto the store the reader's context names.
#include <gtest/gtest.h>

#include <cstring>

#include "comms/scripting/FlattenTranslators.h"
#include "objects/CObjectBinaries.h"
#include "soups/SoupIndexing.h"
#include "soups/StoreSoups.h"
#include "soups/large-objects/LargeBinaries.h"
#include "stores/StreamedObjects.h"
#include "tests/comms/scripting/WireEndpoint.h"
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

TEST_F(FlattenLargeBinaryTest, ALargeBinaryStreamsOntoTheReadersStore) {
  large_object_test::RunWithRegistry([&] {
    RefVar store(LOFrame());
    RefVar none;
    RefVar cls(Intern("binary"));
    RefVar large(FLBAlloc(store, cls, RefVar(MAKEINT(5000))));
    Fill(large);
    // Only a large binary written with its entry is finished and can be streamed.
    RefVar soupName(MakeString("Holders"));
    RefVar soup(StoreCreateSoup(store, soupName, RefVar(NILREF)));
    RefVar holder(Holder(large));
    RefVar entry(PlainSoupAdd(soup, holder));
    for (uint8_t framing : {uint8_t{0}, uint8_t{1}}) {
      wire_endpoint::Wire there, back;
      wire_endpoint::WireEndpoint sender(&there, &back);
      wire_endpoint::WireEndpoint receiver(&back, &there);
      StreamRefParms out;
      out.object = entry;
      out.endpoint = &sender;
      out.framing = framing;
      PStreamOutRef streamOut;
      LO_CHECK_EQ(streamOut.Translate(&out, nullptr), 0);
      // The reader's context names the store that receives the large binaries.
      RefVar context(AllocateFrame());
      RefVar storeSlot(Intern("store"));
      SetFrameSlot(context, storeSlot, store);
      StreamRefParms in;
      in.object = context;
      in.endpoint = &receiver;
      in.framing = framing;
      PStreamInRef streamIn;
      RefVar read(static_cast<Ref>(streamIn.Translate(&in, nullptr)));
      LO_CHECK(IsFrame(read));
      RefVar dataSlot(Intern("data"));
      RefVar binary(GetFrameSlotRef(read.Get(), dataSlot.Get()));
      LO_CHECK(IsLargeBinary(binary));
      LO_CHECK(FGetBinaryStore(none, binary) == store.Get());
      LO_CHECK(binary.Get() != large.Get());
      LO_CHECK(Length(binary) == Length(large));
      LO_CHECK(std::memcmp(BinaryData(binary.Get()), BinaryData(large.Get()), 5000) == 0);
      LO_CHECK(there.bytes.empty());
    }
  });
}

}  // namespace flatten_large_binary_test
