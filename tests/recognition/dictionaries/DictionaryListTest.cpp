// The dictionary list over a small list of ROM frames in a test world: frames cloned over the ROM's,
// dictionaries opened from ROM rows (built blocks at the rows' addresses), the empty in-memory
// dictionaries, id folding with its fallback to dictionary 6, and replacement of a dictionary.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/RecognitionManager.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

namespace dictionary_list_test {
namespace {

using DictionaryTestSupport::Bytes;
using DictionaryTestSupport::kExample;

// A row's bytes as the ROM holds them: the big-endian length word, then the data.
Bytes RowBytes(const Bytes& data, long claimedLength = -1) {
  // A claimedLength of zero or more replaces the real size in the length word, so a row can
  // promise more bytes than it carries. With 100 the word is 00 00 00 64 whatever data holds; -1
  // takes the size of data.
  auto length = static_cast<uint32_t>(claimedLength >= 0 ? claimedLength : static_cast<long>(data.size()));
  Bytes out{static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  for (uint8_t byte : data)
    out.push_back(byte);
  return out;
}

// The words "be" and "by".
const Bytes kOther{0x61, 0x07, 0x62, 0x00, 0x65, 0x70, 0x79, 0x30};
// Not dictionary data.
const Bytes kBroken{0x61, 0x07, 0x61, 0x5F};

// One frame of the test list, in the order the brace initialisers use: {6, 80, 4, 2} is id 6, ROM
// row 80, type 4 and status 2. Reordering the fields would silently change each list below.
struct SFrameSpec {
  long id;
  long romNumber;  // -1: nil
  long type;
  long status;
};

// The fixture swaps the global table of built blocks for one of its own and puts the old one back
// afterwards. Tests that need ROM data call PlaceRows before InitDictionaryList, because the list
// opens its dictionaries as it is built.
class DictionaryListTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    // Saved here, before a test can call PlaceRows, which points both globals into this fixture's
    // vectors.
    fSavedBlocks = gBuiltBlocks;
    fSavedCount = gBuiltBlockCount;
  }
  void TearDown() override {
    // The dictionaries go first, while the row bytes they were opened from and the object world
    // still exist.
    DoneDictionaries();
    // These row pointers are global, but the bytes in fRows die with the fixture, so each is
    // cleared rather than left for the next test.
    for (const uint8_t*& row : gROMDictionaryData)
      row = nullptr;
    gBuiltBlocks = fSavedBlocks;
    gBuiltBlockCount = fSavedCount;
    ObjectSystemTest::TearDown();
  }

  // Places bytes at ROM rows' addresses as built blocks (rows 0 to 128).
  void PlaceRows(const std::vector<std::pair<long, Bytes>>& rows) {
    fRows.clear();
    fRecords.clear();
    for (const auto& [number, bytes] : rows)
      fRows.push_back(bytes);
    // The records take size and pointer from the copies in fRows, not from the argument, which is
    // usually a temporary gone after the call. The row number indexes gROMDictionaryTable
    // unchecked, so it must be a real row; the table's address for it is where the block pretends
    // to lie.
    for (size_t k = 0; k < rows.size(); ++k)
      fRecords.push_back(
          BuiltBlockRecord{gROMDictionaryTable[rows[k].first].address, fRows[k].size(), fRows[k].data()});
    gBuiltBlocks = fRecords.data();
    gBuiltBlockCount = static_cast<long>(fRecords.size());
    // Comes last, because the row data has to be looked up again once the globals describe the new
    // blocks.
    InitROMDictionaryData();
  }

  // The values handed to the helper are only integers and nil, so holding a raw Ref across Intern
  // matters little here; a heap object would need a RefVar before the call.
  static Ref Frame(const SFrameSpec& spec) {
    RefVar frame(AllocateFrame());
    auto set = [&](const char* name, Ref value) {
      RefVar tag(Intern(name));
      RefVar v(value);
      SetFrameSlot(frame, tag, v);
    };
    set("dictID", MAKEINT(spec.id));
    set("ROMDictID", spec.romNumber >= 0 ? MAKEINT(spec.romNumber) : NILREF);
    set("dictType", MAKEINT(spec.type));
    set("status", MAKEINT(spec.status));
    return frame.Get();
  }

  // Order is kept: spec k is the frame that Entry(k) and slot k of Dictionaries() are compared
  // with.
  static Ref List(const std::vector<SFrameSpec>& specs) {
    RefVar list(MakeArray(0));
    for (const SFrameSpec& spec : specs) {
      RefVar frame(Frame(spec));
      AddArraySlot(list, frame);
    }
    return list.Get();
  }

  // Looks through the proto chain, so a slot that a RAM frame lacks is answered by its ROM frame.
  // The found flag is dropped, so an absent slot and a nil one look the same to the tests.
  static Ref Slot(const RefVar& frame, const char* name) {
    RefVar tag(Intern(name));
    long found = 0;
    return GetProtoVariable(frame, tag, &found);
  }

  // Fetches the entry anew on each call, so a test sees the dictionary that a replacement has just
  // put there. The index is not checked against Count().
  static SDictListEntry* Entry(unsigned long k) {
    return reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k));
  }

  BuiltBlockRecord* fSavedBlocks = nullptr;
  long fSavedCount = 0;
  // Owns the bytes that the records in fRecords point to, so it may change only together with
  // them, as PlaceRows does.
  std::vector<Bytes> fRows;
  std::vector<BuiltBlockRecord> fRecords;
};

TEST_F(DictionaryListTest, FramesAreClonedOverTheROMFramesAndRowsOpenByType) {
  PlaceRows({{17, RowBytes(kExample)}, {80, RowBytes(kOther)}});
  // Specs 0 and 2 name the same row 17. Since entry 0 opens it, the row's data cannot be the
  // reason that entry 2 stays without a dictionary.
  RefVar list(List({{0, 17, 0, 1}, {6, 80, 4, 2}, {12, 17, 2, 1}, {13, -1, 0, 1}}));
  InitDictionaryList(list);

  RefVar dictionaries(Dictionaries());
  ASSERT_TRUE(IsArray(dictionaries.Get()));
  ASSERT_EQ(Length(dictionaries), 4);
  ASSERT_EQ(gDictList->Count(), 4u);
  // The RAM frame's proto is the ROM frame; its dict slot holds the opened dictionary's address.
  RefVar first(GetArraySlotRef(dictionaries.Get(), 0));
  EXPECT_EQ(GetFrameSlotRef(first.Get(), RefVar(Intern("_proto")).Get()), GetArraySlotRef(list.Get(), 0));
  // Read through the proto chain, unlike _proto above, which is read from the RAM frame itself.
  EXPECT_EQ(RINT(Slot(first, "ROMDictID")), 17);
  ASSERT_NE(Entry(0)->dictionary, nullptr);
  EXPECT_EQ(RefToAddress(Slot(first, "dict")), Entry(0)->dictionary);
  // The block carries the frame's dictID, here 0, and not the row number 17. A dictionary opened
  // directly by GetROMDictionary carries the row number instead.
  EXPECT_EQ(ZerithBlock(Entry(0)->dictionary)->dictionaryId, 0);
  ASSERT_NE(Entry(1)->dictionary, nullptr);
  EXPECT_EQ(ZerithBlock(Entry(1)->dictionary)->dictionaryId, 6);
  EXPECT_EQ(Entry(1)->status, 2);
  EXPECT_EQ(Entry(1)->index, 1u);
  // Type 2 is not opened; neither is a frame without ROM data whose id is not 31, 35 or 36.
  EXPECT_EQ(Entry(2)->dictionary, nullptr);
  EXPECT_TRUE(ISNIL(Slot(RefVar(GetArraySlotRef(dictionaries.Get(), 2)), "dict")));
  EXPECT_EQ(Entry(3)->dictionary, nullptr);
  EXPECT_EQ(FindDictionaryFrame(6), GetArraySlotRef(dictionaries.Get(), 1));
  EXPECT_TRUE(ISNIL(FindDictionaryFrame(7)));
}

TEST_F(DictionaryListTest, Ids31_35And36WithoutROMDataGetEmptyModifiableDictionaries) {
  // Id 37 has the same row, type and status as 35 and 36, so only its id can explain why it gets
  // no dictionary.
  RefVar list(List({{31, -1, 0, 0}, {35, -1, 1, 1}, {36, -1, 1, 1}, {37, -1, 1, 1}}));
  InitDictionaryList(list);
  for (unsigned long k = 0; k < 3; ++k) {
    ZerithDictionary dictionary = Entry(k)->dictionary;
    ASSERT_NE(dictionary, nullptr) << k;
    EXPECT_EQ(DictionaryTestSupport::DataOf(dictionary), (Bytes{0x61, 0x1F})) << k;
  }
  EXPECT_EQ(Entry(3)->dictionary, nullptr);
}

TEST_F(DictionaryListTest, RetiredIdsFoldAndUnknownIdsFallBackToDictionary6) {
  // None of these frames opens a dictionary; lookup goes by id alone and finds entries whose
  // dictionary is null.
  RefVar list(List({{3, -1, 0, 1}, {6, -1, 0, 1}, {24, -1, 0, 1}, {26, -1, 0, 1}, {45, -1, 0, 1}}));
  InitDictionaryList(list);
  struct SCase {
    long id;
    long expected;
  };
  // Ids 10, 2, 13, 41, 43 and 44 end at something other than 6, which the fallback could not
  // produce, so they show folding. For 999 the answer 6 is the fallback, and 24, being in the
  // list, answers for itself.
  for (SCase c : {SCase{42, 6}, SCase{10, 45}, SCase{999, 6}, SCase{2, 3}, SCase{13, 24}, SCase{41, 24},
                  SCase{43, 26}, SCase{44, 26}, SCase{1, 6}, SCase{24, 24}}) {
    SDictListEntry* entry = FindDictionaryEntry(c.id);
    ASSERT_NE(entry, nullptr) << c.id;
    EXPECT_EQ(EntryDictionaryId(entry), c.expected) << c.id;
  }
}

TEST_F(DictionaryListTest, WithoutDictionary6AnUnknownIdFindsNothing) {
  RefVar list(List({{3, -1, 0, 1}}));
  InitDictionaryList(list);
  EXPECT_EQ(FindDictionaryEntry(999), nullptr);
  // Id 2 still folds to 3, which is in the list, so a missing dictionary 6 affects only ids that
  // need the fallback.
  EXPECT_NE(FindDictionaryEntry(2), nullptr);
}

TEST_F(DictionaryListTest, ROMRowsOutsideTheTableOrThePlacedBytesGiveNoData) {
  // Row 17 claims more bytes than its block holds: it reaches past the image.
  PlaceRows({{17, RowBytes(kExample, 100)}, {80, RowBytes(kOther)}, {1, RowBytes(kBroken)}});
  // Starts at a value no call should leave, so the zero below proves that a refused row writes the
  // length.
  size_t length = 99;
  EXPECT_EQ(GetROMDictionaryData(129, &length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(GetROMDictionary(129), nullptr);
  EXPECT_EQ(GetROMDictionary(-1), nullptr);
  EXPECT_EQ(GetROMDictionaryData(17, &length), nullptr);
  // Row 5 is inside the table, but no block was placed at its address.
  EXPECT_EQ(GetROMDictionary(5), nullptr);
  // Data that does not open gives no dictionary.
  EXPECT_NE(GetROMDictionaryData(1, &length), nullptr);
  // The row's length word is right, so its bytes are found; it is opening them as a dictionary
  // that fails.
  EXPECT_EQ(GetROMDictionary(1), nullptr);
  const uint8_t* data = GetROMDictionaryData(80, &length);
  ASSERT_NE(data, nullptr);
  // The length word is not counted: the row is 12 bytes, 4 of length and 8 of data, and the
  // pointer is to the data.
  EXPECT_EQ(length, kOther.size());
  EXPECT_EQ(std::memcmp(data, kOther.data(), length), 0);
  ZerithDictionary dictionary = GetROMDictionary(80);
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(ZerithBlock(dictionary)->dictionaryId, 80);
  // A dictionary from GetROMDictionary belongs to the caller and is not in the list, so TearDown
  // would not dispose of it.
  DisposDictionary(&dictionary);

  // A frame whose row gives no data still gets its entry, only without a dictionary.
  RefVar list(List({{0, 17, 0, 1}}));
  InitDictionaryList(list);
  EXPECT_EQ(Entry(0)->dictionary, nullptr);
}

TEST_F(DictionaryListTest, ALocaleSlotNamingTheSameROMRowDoesNotReopen) {
  PlaceRows({{17, RowBytes(kExample)}, {80, RowBytes(kOther)}});
  RefVar list(List({{0, 17, 0, 1}}));
  InitDictionaryList(list);
  RefVar frame(GetArraySlotRef(Dictionaries(), 0));
  // The lookup has two steps: localDictSlot in the dictionary's frame holds the name of a slot,
  // and the locale bundle holds under that name a row number, a binary or nil. Here mainWords
  // leads to 17, the row already open, so nothing is replaced.
  RefVar localTag(Intern("localDictSlot"));
  RefVar slotName(Intern("mainWords"));
  SetFrameSlot(frame, localTag, slotName);
  RefVar bundle(AllocateFrame());
  RefVar same(MAKEINT(17));
  SetFrameSlot(bundle, slotName, same);
  ZerithDictionary before = Entry(0)->dictionary;
  EXPECT_FALSE(ReplaceLocalDictionary(bundle, frame));
  EXPECT_EQ(Entry(0)->dictionary, before);

  RefVar other(MAKEINT(80));
  SetFrameSlot(bundle, slotName, other);
  EXPECT_TRUE(ReplaceLocalDictionary(bundle, frame));
  ASSERT_NE(Entry(0)->dictionary, nullptr);
  // After a replacement the entry, the frame's ROMDictID and its dict slot must all tell of the
  // same dictionary.
  EXPECT_EQ(DictionaryTestSupport::DataOf(Entry(0)->dictionary), kOther);
  EXPECT_EQ(RINT(Slot(frame, "ROMDictID")), 80);
  EXPECT_EQ(RefToAddress(Slot(frame, "dict")), Entry(0)->dictionary);

  // A binary in the slot opens over a copy of its bytes; the ROM number stays.
  RefVar binary(AllocateBinary(NILREF, static_cast<long>(kExample.size())));
  std::memcpy(BinaryData(binary.Get()), kExample.data(), kExample.size());
  SetFrameSlot(bundle, slotName, binary);
  EXPECT_TRUE(ReplaceLocalDictionary(bundle, frame));
  EXPECT_EQ(DictionaryTestSupport::DataOf(Entry(0)->dictionary), kExample);
  EXPECT_EQ(RINT(Slot(frame, "ROMDictID")), 80);
  // A nil slot replaces nothing.
  RefVar nil(NILREF);
  SetFrameSlot(bundle, slotName, nil);
  EXPECT_FALSE(ReplaceLocalDictionary(bundle, frame));
}

TEST_F(DictionaryListTest, ReplacementRefusesOtherTypesAndListsWithoutTheId) {
  PlaceRows({{17, RowBytes(kExample)}});
  RefVar list(List({{3, -1, 0, 1}}));
  InitDictionaryList(list);
  size_t length = 0;
  // Row 17 holds good data, so the refusals below come from the id or the type and not from the
  // bytes.
  const uint8_t* data = GetROMDictionaryData(17, &length);
  // Neither the id nor dictionary 6 is in the list: false, and the frame keeps its slots.
  RefVar stranger(Frame({77, 17, 0, 1}));
  EXPECT_FALSE(ReplaceDictionary(stranger, 17, data, length));
  EXPECT_TRUE(ISNIL(Slot(stranger, "dict")));
  RefVar binary(AllocateBinary(NILREF, static_cast<long>(kExample.size())));
  std::memcpy(BinaryData(binary.Get()), kExample.data(), kExample.size());
  EXPECT_FALSE(ReplaceDictionary(stranger, binary));
  EXPECT_TRUE(ISNIL(Slot(stranger, "dict")));

  // Id 3 is in the list, so this time the type is what stops it. Type 2 throws, in both overloads,
  // where an unknown id only returns false.
  RefVar lexical(Frame({3, 17, 2, 1}));
  CaughtError caught = CatchError([&] { ReplaceDictionary(lexical, 17, data, length); });
  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(caught.name, "evt.ex.msg");
  caught = CatchError([&] { ReplaceDictionary(lexical, binary); });
  EXPECT_TRUE(caught.thrown);

  // Data that does not open keeps the dictionary there was.
  RefVar frame(GetArraySlotRef(Dictionaries(), 0));
  // Entry 0 began without a dictionary, having no row and an id that gets no empty one. Opening
  // row 17 here gives the failed replacement below something to keep.
  EXPECT_TRUE(ReplaceDictionary(frame, 17, data, length));
  ZerithDictionary opened = Entry(0)->dictionary;
  RefVar broken(AllocateBinary(NILREF, static_cast<long>(kBroken.size())));
  std::memcpy(BinaryData(broken.Get()), kBroken.data(), kBroken.size());
  EXPECT_FALSE(ReplaceDictionary(frame, broken));
  EXPECT_EQ(Entry(0)->dictionary, opened);
}

TEST_F(DictionaryListTest, RecognitionStartUpRunsTheInstalledHookOnce) {
  InstallDictionaryHooks();
  ASSERT_NE(gInitDictionariesHook, nullptr);
  EXPECT_EQ(gReadDictPrefsHook, ReadDictPrefs);
  gInitDictionariesHook();
  ASSERT_NE(gDictList, nullptr);
  // The second call of the hook must leave this same list in place; a rebuilt one would lose the
  // dictionaries already open.
  TDArray* first = gDictList;
  gInitDictionariesHook();
  EXPECT_EQ(gDictList, first);
  // Without ROM objects the list is empty and the global an empty array.
  EXPECT_EQ(gDictList->Count(), 0u);
  EXPECT_TRUE(IsArray(Dictionaries()));
  RemoveDictionaryHooks();
  EXPECT_EQ(gInitDictionariesHook, nullptr);
  EXPECT_EQ(gReadDictPrefsHook, nullptr);
}

}  // namespace
}  // namespace dictionary_list_test
