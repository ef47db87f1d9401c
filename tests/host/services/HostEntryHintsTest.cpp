// The entry hints text of soup entries on a host store in memory: an entry without hint chunks, one
// whose stored object carries three chunks and another hints handler, and one whose header counts more
// chunks than its object holds (the text stops at the first chunk that cannot be read).
#include "host/HostEntryHints.h"

#include <gtest/gtest.h>

#include <vector>

#include "stores/PermObjects.h"
#include "stores/StoreObjects.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace host_entry_hints_test {
namespace {

class HostEntryHintsTest : public SoupLayerTest {
 protected:
  RefVar Soup() {
    RefVar name(String("Things"));
    RefVar soup(StoreGetSoup(Frame(), name));
    if (ISNIL(soup.Get())) soup = StoreCreateSoup(Frame(), name, gNoRef);
    return soup;
  }
  // A stored frame and a fault block for it; `id` gets its object.
  Ref StoredEntry(unsigned long* id) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "a", MAKEINT(1));
    unsigned long stored = static_cast<unsigned long>(-1);
    StorePermObject(frame, Wrapper(), stored, nullptr, nullptr);
    *id = stored;
    return MakeFaultBlock(Soup(), Wrapper(), stored);
  }
  // Puts `chunks` after the object's header, counts `counted` of them and sets the handler id.
  void GiveHints(unsigned long id, const std::vector<uint8_t>& chunks, uint8_t counted, long handler) {
    TStore* store = Wrapper()->Store();
    long size = 0;
    ASSERT_EQ(store->GetObjectSize(id, &size), 0);
    std::vector<char> bytes(static_cast<size_t>(size));
    ASSERT_EQ(store->Read(id, 0, bytes.data(), size), 0);
    StoreObjectHeader header;
    header.ReadFrom(bytes.data());
    header.hintChunks = counted;
    header.SetHintsHandlerId(handler);
    header.WriteTo(bytes.data());
    bytes.insert(bytes.begin() + 16, chunks.begin(), chunks.end());
    ASSERT_EQ(store->SetObjectSize(id, static_cast<long>(bytes.size())), 0);
    ASSERT_EQ(store->Write(id, 0, bytes.data(), static_cast<long>(bytes.size())), 0);
  }
  std::string Hints(const RefVar& entry) {
    RefVar text(FHostEntryHints(RefVar(), entry));
    return ISNIL(text.Get()) ? "NIL" : Text(text.Get());
  }
};

TEST_F(HostEntryHintsTest, AnEntryWithoutChunksGivesOnlyItsHandler) {
  unsigned long id = 0;
  RefVar entry(StoredEntry(&id));
  // As the object writer stores it: one empty chunk, handler 1.
  EXPECT_EQ(Hints(entry), "h1:0000000000000000");
  GiveHints(id, {}, 0, 2);
  EXPECT_EQ(Hints(entry), "h2:");
}

TEST_F(HostEntryHintsTest, EachChunkIsSixteenHexDigitsWithABlankBetween) {
  unsigned long id = 0;
  RefVar entry(StoredEntry(&id));
  std::vector<uint8_t> chunks;
  for (int i = 0; i < 24; ++i)
    chunks.push_back(static_cast<uint8_t>(i * 11 + 0x0A));
  GiveHints(id, chunks, 3, 3);
  EXPECT_EQ(Hints(entry), "h3:0a15202b36414c57 626d78838e99a4af bac5d0dbe6f1fc07");
}

TEST_F(HostEntryHintsTest, AChunkThatCannotBeReadEndsTheText) {
  unsigned long id = 0;
  RefVar entry(StoredEntry(&id));
  // The object's own bytes follow the two chunks given, so a count far above them reads past its end.
  GiveHints(id, std::vector<uint8_t>(16, 0xEE), 255, 1);
  const std::string hints = Hints(entry);
  EXPECT_EQ(hints.rfind("h1:eeeeeeeeeeeeeeee eeeeeeeeeeeeeeee ", 0), 0u) << hints;
  EXPECT_LT(hints.size(), 3 + 255 * 17u) << "stopped at the end of the object";
}

TEST_F(HostEntryHintsTest, WhatIsNoLiveEntryGivesNil) {
  EXPECT_EQ(Hints(RefVar(MAKEINT(3))), "NIL");
  RefVar frame(AllocateFrame());
  EXPECT_EQ(Hints(frame), "NIL");
  unsigned long id = 0;
  RefVar entry(StoredEntry(&id));
  InvalFaultBlock(entry);
  EXPECT_EQ(Hints(entry), "NIL");
}

}  // namespace
}  // namespace host_entry_hints_test
