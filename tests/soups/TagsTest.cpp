// Tag numbers and bits, encoded tag specs and the test of an entry against them, and the tag methods
// of a soup.
#include <cstring>
#include <vector>

#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "soups/EntryChanges.h"
#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "soups/Tags.h"
#include "stores/index/SoupIndex.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Tests how soup tags become bits, how entries are indexed by those bits and how queries are
// tested against them. A tag's number is its position in the tags list kept in the index
// description, and that number picks the bit set in an entry's record. The first tests work on
// bare TagsBits values; the fixture then builds a soup, adds entries and looks at both the list
// and the raw index records. Query specs go through EncodeQueryTags, which turns names into bits
// by the same list, and then TagsValidTest. The later tests change the list itself and check that
// list, entries, records and store stay in step, also when a call is refused.
TagsBits BitsOf(std::initializer_list<long> tags) {
  TagsBits bits;
  for (long tag : tags)
    bits.SetTag(tag);
  return bits;
}

// Only the bytes up to the highest set tag are present, so a comparison checks the length as well
// as the bits.
std::vector<int> BytesOf(const TagsBits& bits) {
  return std::vector<int>(bits.Value(), bits.Value() + bits.Length());
}

// For {0, 7, 17}, tags 0 and 7 share byte 0 as 0x01 | 0x80 = 0x81. Tag 17 is bit 1 of byte 2,
// which leaves byte 1 as a zero filler.
TEST(TagsBitsTest, TagTIsBitTAnd7OfByteTShiftedBy3) {
  EXPECT_EQ(BytesOf(BitsOf({1})), (std::vector<int>{0x02}));
  EXPECT_EQ(BytesOf(BitsOf({8})), (std::vector<int>{0x00, 0x01}));
  EXPECT_EQ(BytesOf(BitsOf({0, 7, 17})), (std::vector<int>{0x81, 0x00, 0x02}));
  EXPECT_EQ(BitsOf({}).Length(), 0);
  // The highest tag allowed falls in the last byte a key has room for, so the tag limit and the
  // key length must change together.
  EXPECT_EQ(BitsOf({kMaxTags - 1}).Length(), SKey::kMaxLength);
  EXPECT_EQ(BitsOf({0}).Flags(), 0);
}

TEST(TagsBitsTest, ATagNumberBeyondTheListsRangeIsRefused) {
  for (long tag : {kMaxTags, 700L, 1000L, -1L}) {
    TagsBits bits = BitsOf({3});
    // The copy shows that a refused SetTag leaves the bits as they were: neither tag 3 nor the
    // length may change.
    TagsBits before = bits;
    CaughtError caught = CatchError([&] { bits.SetTag(tag); });
    EXPECT_EQ(caught.error, kSoupErrTooManyTags) << tag;
    EXPECT_TRUE(bits.Equals(before)) << tag;
  }
}

// The entry's bits are the receiver and the query's bits the argument. The order matters for
// kTagsAll, where the entry may have more tags than the query but not fewer.
TEST(TagsBitsTest, ValidTestByMode) {
  struct SCase {
    std::initializer_list<long> entry;
    std::initializer_list<long> query;
    long mode;
    bool passes;
  };
  // Several cases give the two sides different lengths. With entry {0} and query {9}, the query
  // has a second byte that the entry lacks, and kTagsAll must count it as missing. With entry {16}
  // and query {1}, the extra bytes are the entry's and kTagsNone still passes. The last case uses
  // 7, which is none of the four modes, and passes although the tags differ.
  const SCase cases[] = {
      {{1}, {1}, kTagsEqual, true},  {{0, 1}, {0}, kTagsEqual, false}, {{}, {}, kTagsEqual, true},
      {{0, 1}, {0}, kTagsAll, true}, {{0}, {0, 1}, kTagsAll, false},   {{0}, {9}, kTagsAll, false},
      {{9}, {0}, kTagsAll, false},   {{0, 9}, {9}, kTagsAll, true},    {{0}, {0, 1}, kTagsAny, true},
      {{0}, {1}, kTagsAny, false},   {{}, {1}, kTagsAny, false},       {{0}, {}, kTagsAny, false},
      {{0}, {1}, kTagsNone, true},   {{0, 1}, {1}, kTagsNone, false},  {{}, {1}, kTagsNone, true},
      {{16}, {1}, kTagsNone, true},  {{}, {}, kTagsAll, true},         {{5}, {6}, 7, true},
  };
  long k = 0;
  for (const SCase& c : cases) {
    EXPECT_EQ(BitsOf(c.entry).ValidTest(BitsOf(c.query), c.mode), c.passes) << "case " << k;
    ++k;
  }
}

// Builds soups with a tags index on labels and reads that index directly, so that a test can
// compare stored bits and not just query results.
class TagsTest : public SoupLayerTest {
 protected:
  // A soup whose tags index on `labels` starts with the given list.
  Ref NewSoup(std::initializer_list<const char*> tags) {
    RefVar spec(IndexSpec("labels", "tags"));
    // Tags are appended in the order given, and that order fixes their numbers: {"work", "home"}
    // makes work 0 and home 1.
    RefVar list(MakeArrayOfClassArray(0));
    for (const char* tag : tags)
      AddArraySlot(list, RefVar(Intern(tag)));
    SetSlot(spec, "tags", list);
    RefVar indexes(ArrayOf({spec.Get(), IndexSpec("n", "int")}));
    return StoreCreateSoup(Frame(), RefVar(MakeString("Tagged")), indexes);
  }
  Ref Add(const RefVar& soup, Ref labels) {
    RefVar frame(AllocateFrame());
    RefVar held(labels);
    // NIL leaves the slot out altogether, which gives an entry without labels, as distinct from
    // one whose labels are an empty array.
    if (NOTNIL(labels)) SetSlot(frame, "labels", held);
    return PlainSoupAdd(soup, frame);
  }
  static Ref Symbols(std::initializer_list<const char*> names) {
    RefVar array(MakeArrayOfClassArray(0));
    for (const char* name : names)
      AddArraySlot(array, RefVar(Intern(name)));
    return array.Get();
  }
  // Read from the soup's persistent part at each call, so the tests see the list as it stands
  // after the latest change.
  static Ref Description(const RefVar& soup) { return GetTagsIndexDesc(RefVar(SoupPersistent(soup))); }
  static TSoupIndex& TagsIndex(const RefVar& soup) { return *IndexObjectOf(soup, Description(soup)); }
  // The list as names, "-" for NIL.
  static std::vector<std::string> List(const RefVar& soup) {
    RefVar list(GetSlot(RefVar(Description(soup)), "tags"));
    std::vector<std::string> names;
    // Removed tags keep their place as NIL, so the walk covers the full length and the position of
    // each name is its tag number.
    for (long k = 0; k < Length(list); ++k) {
      Ref tag = GetArraySlotRef(list.Get(), k);
      names.push_back(ISNIL(tag) ? "-" : SymbolName(tag));
    }
    return names;
  }
  // The entry's record in the tags index as bytes, empty when it has none.
  static std::vector<int> Record(const RefVar& soup, const RefVar& entry) {
    // The tags index is keyed by the entry's object id, and the data beside the key is the entry's
    // tag bits.
    SKey key;
    key = static_cast<long>(EntryObjectId(entry));
    SKey found;
    SKey data;
    // Find answers 0 when the key is there; any other result is taken as no record.
    if (TagsIndex(soup).Find(key, &found, &data, true) != 0) return {};
    return std::vector<int>(data.Value(), data.Value() + data.Length());
  }
  // A spec frame {mode: tags}.
  static Ref Spec(std::initializer_list<std::pair<const char*, Ref>> slots) {
    // One frame can hold several modes, and an entry then has to meet them all.
    RefVar spec(AllocateFrame());
    for (const auto& [name, value] : slots)
      SetSlot(spec, name, RefVar(value));
    return spec.Get();
  }
  static bool Passes(const RefVar& soup, const RefVar& spec, const RefVar& entry) {
    // Encoding uses the list as it is now. It may answer NIL for a spec that nothing can match,
    // and TagsValidTest takes that as a failure.
    RefVar encoded(EncodeQueryTags(RefVar(Description(soup)), spec));
    return TagsValidTest(TagsIndex(soup), encoded, EntryObjectId(entry));
  }
};

TEST_F(TagsTest, EntriesAreIndexedByTheirTagBits) {
  RefVar soup(NewSoup({"work", "home"}));
  RefVar home(Add(soup, Intern("home")));
  RefVar both(Add(soup, Symbols({"work", "home"})));
  RefVar none(Add(soup, NILREF));
  RefVar empty(Add(soup, Symbols({})));
  // Home is tag 1, so its record is 1 << 1 = 0x02. Work adds bit 0, which makes 0x03 for the entry
  // with both. A single symbol and an array are both accepted as labels.
  EXPECT_EQ(Record(soup, home), (std::vector<int>{0x02}));
  EXPECT_EQ(Record(soup, both), (std::vector<int>{0x03}));
  // An entry without labels and one with an empty array alike have no record, rather than a record
  // with no bits.
  EXPECT_TRUE(Record(soup, none).empty());
  EXPECT_TRUE(Record(soup, empty).empty());
  // An unknown tag joins the list in its lowest free place.
  RefVar garden(Add(soup, Symbols({"garden"})));
  EXPECT_EQ(List(soup), (std::vector<std::string>{"work", "home", "garden"}));
  EXPECT_EQ(Record(soup, garden), (std::vector<int>{0x04}));
  // A change moves the record; a removal deletes it.
  SetSlot(home, "labels", RefVar(Symbols({"work"})));
  // The slot edit is followed by EntryChange before the record is looked at; with work alone, bit
  // 0 gives 0x01.
  EntryChange(home);
  EXPECT_EQ(Record(soup, home), (std::vector<int>{0x01}));
  RemoveSlotNamed(home, "labels");
  EntryChange(home);
  EXPECT_TRUE(Record(soup, home).empty());
  // The id is read while the entry is still in the soup, because the lookup after the removal
  // needs it as the key.
  unsigned long bothId = EntryObjectId(both);
  EntryRemoveFromSoup(both);
  SKey key;
  key = static_cast<long>(bothId);
  EXPECT_EQ(TagsIndex(soup).Find(key, nullptr, nullptr, true), 2);
}

// The soup starts with no tags and no index. Adding the index has to gather the tags from the
// entries already there, giving a number 0 and b number 1, and write a record for each entry.
TEST_F(TagsTest, AddedTagsIndexHoldsTheEntriesThere) {
  RefVar soup(StoreCreateSoup(Frame(), RefVar(MakeString("Later")), RefVar(ArrayOf({}))));
  RefVar first(Add(soup, Symbols({"a", "b"})));
  RefVar second(Add(soup, Intern("b")));
  PlainSoupAddIndex(soup, RefVar(IndexSpec("labels", "tags")));
  EXPECT_EQ(List(soup), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Record(soup, first), (std::vector<int>{0x03}));
  EXPECT_EQ(Record(soup, second), (std::vector<int>{0x02}));
}

TEST_F(TagsTest, EncodedQueryTagsAreModeAndBitsPairs) {
  RefVar soup(NewSoup({"work", "home"}));
  RefVar spec(Spec({{"none", Intern("home")}, {"equal", Symbols({"work"})}}));
  RefVar encoded(EncodeQueryTags(RefVar(Description(soup)), spec));
  ASSERT_EQ(Length(encoded), 4);
  // The pairs come out with equal before none, although the spec frame was filled in the other
  // order.
  EXPECT_EQ(GetArraySlotRef(encoded.Get(), 0), MAKEINT(kTagsEqual));
  EXPECT_EQ(GetArraySlotRef(encoded.Get(), 2), MAKEINT(kTagsNone));
  RefVar bits(GetArraySlotRef(encoded.Get(), 3));
  EXPECT_TRUE(EQRef(ClassOf(bits), Intern("tags")));
  // One byte of tag bits makes an object of three bytes. The last is 0x02, the bit of home, which
  // is tag 1.
  ASSERT_EQ(Length(bits), 3);
  EXPECT_EQ(std::memcmp(BinaryData(bits.Get()), "\x00\x01\x02", 3), 0);
  // Unknown tags: no match at all for equal and all, ignored by any and none.
  EXPECT_EQ(EncodeQueryTags(RefVar(Description(soup)), RefVar(Spec({{"all", Symbols({"work", "garden"})}}))),
            NILREF);
  EXPECT_EQ(EncodeQueryTags(RefVar(Description(soup)), RefVar(Spec({{"equal", Intern("garden")}}))), NILREF);
  RefVar any(
      EncodeQueryTags(RefVar(Description(soup)), RefVar(Spec({{"any", Symbols({"work", "garden"})}}))));
  EXPECT_EQ(Length(RefVar(GetArraySlotRef(any.Get(), 1))), 3);
  // A spec must have at least one of the four mode slots. An empty frame and one with only an
  // unrelated slot are refused alike.
  for (Ref empty : {Spec({}), Spec({{"other", Intern("work")}})}) {
    EXPECT_EQ(CatchError([&] { EncodeQueryTags(RefVar(Description(soup)), RefVar(empty)); }).error,
              kSoupErrTagSpec);
  }
  CaughtError notSymbol = CatchError([&] {
    EncodeQueryTags(RefVar(Description(soup)), RefVar(Spec({{"any", MAKEINT(3)}})));
  });
  EXPECT_EQ(notSymbol.error, kFramesErrNotASymbol);
  // The exception carries the offending value itself, here the integer 3.
  EXPECT_EQ(notSymbol.value, MAKEINT(3));
}

TEST_F(TagsTest, EntriesPassTagSpecs) {
  RefVar soup(NewSoup({"work", "home"}));
  RefVar work(Add(soup, Symbols({"work"})));
  RefVar both(Add(soup, Symbols({"work", "home"})));
  RefVar none(Add(soup, NILREF));
  struct SCase {
    Ref spec;
    bool work, both, none;
  };
  // The case with equal and an empty array matches only the entry that has no index record. In the
  // one with both none and any, the first two entries fail because they have work, and the third
  // passes none but fails any because it lacks home.
  std::vector<SCase> cases = {
      {Spec({{"equal", Symbols({"work"})}}), true, false, false},
      {Spec({{"equal", Symbols({})}}), false, false, true},
      {Spec({{"all", Symbols({"work", "garden"})}}), false, false, false},
      {Spec({{"all", Symbols({"work", "home"})}}), false, true, false},
      {Spec({{"any", Symbols({"home", "garden"})}}), false, true, false},
      {Spec({{"none", Symbols({"home"})}}), true, false, true},
      {Spec({{"none", Symbols({"work"})}, {"any", Symbols({"home"})}}), false, false, false},
      {Spec({{"none", Symbols({"garden"})}}), true, true, true},
  };
  long k = 0;
  for (const SCase& c : cases) {
    RefVar spec(c.spec);
    EXPECT_EQ(Passes(soup, spec, work), c.work) << "case " << k;
    EXPECT_EQ(Passes(soup, spec, both), c.both) << "case " << k;
    EXPECT_EQ(Passes(soup, spec, none), c.none) << "case " << k;
    ++k;
  }
  // A NIL spec fails even for the entry without tags. This is what makes an unknown tag under
  // equal or all match nothing.
  EXPECT_FALSE(TagsValidTest(TagsIndex(soup), RefVar(NILREF), EntryObjectId(none)));
}

TEST_F(TagsTest, NumbersFollowTheListWithRemovedTagsLeavingNil) {
  RefVar soup(NewSoup({"work", "home"}));
  RefVar home(Add(soup, Symbols({"home"})));
  RefVar both(Add(soup, Symbols({"work", "home"})));
  PlainSoupRemoveTags(soup, RefVar(Symbols({"home"})));
  EXPECT_EQ(GetSlot(home, "labels"), NILREF);
  // This looks at the frame behind the entry itself, not just at what GetSlot answers.
  EXPECT_FALSE(GetFrameSlotRef(FollowFaultBlock(home), Intern("labels")) != NILREF);
  EXPECT_EQ(Length(RefVar(GetSlot(both, "labels"))), 1);
  // The place of a removed tag stays as NIL so that tags after it would keep their numbers, on
  // which the stored records depend.
  EXPECT_EQ(List(soup), (std::vector<std::string>{"work", "-"}));
  EXPECT_TRUE(Record(soup, home).empty());
  EXPECT_EQ(Record(soup, both), (std::vector<int>{0x01}));
  PlainSoupAddTags(soup, RefVar(Symbols({"garden"})));
  // Garden takes over number 1, the place home left. That is sound only because the removal also
  // cleared bit 1 from the records, as checked above.
  EXPECT_EQ(List(soup), (std::vector<std::string>{"work", "garden"}));
  RefVar tags(PlainSoupGetTags(soup));
  EXPECT_EQ(Length(tags), 2);
  // Makes a hole in the middle of adding by hand: x then fills place 1, and y, finding no other
  // hole, is appended as number 2.
  SetArraySlotRef(GetSlot(RefVar(Description(soup)), "tags"), 1, NILREF);
  PlainSoupAddTags(soup, RefVar(Symbols({"x", "y"})));
  EXPECT_EQ(List(soup), (std::vector<std::string>{"work", "x", "y"}));
  EXPECT_EQ(Length(RefVar(PlainSoupGetTags(soup))), 3);
}

// The limit is checked on the list's length plus the number of tags given, before duplicates are
// left out. With 620 in the list, five present tags make 625 and are refused, while four make 624
// and pass without lengthening the list.
TEST_F(TagsTest, TooManyTagsCountsTheTagsGivenEvenWhenPresent) {
  RefVar soup(NewSoup({}));
  RefVar many(MakeArrayOfClassArray(0));
  for (int k = 0; k < 620; ++k)
    AddArraySlot(many, RefVar(Intern(("t" + std::to_string(k)).c_str())));
  PlainSoupAddTags(soup, many);
  RefVar present(Symbols({"t0", "t1", "t2", "t3", "t4"}));
  EXPECT_EQ(CatchError([&] { PlainSoupAddTags(soup, present); }).error, kSoupErrTooManyTags);
  PlainSoupAddTags(soup, RefVar(Symbols({"t0", "t1", "t2", "t3"})));
  PlainSoupAddTags(soup, RefVar(Symbols({"u0", "u1", "u2", "u3"})));
  EXPECT_EQ(List(soup).size(), 624u);
  // The list is now full at 624, so even one tag that is already in it makes 625 and is refused.
  EXPECT_EQ(CatchError([&] { PlainSoupAddTags(soup, RefVar(Intern("t0"))); }).error, kSoupErrTooManyTags);
}

TEST_F(TagsTest, AListReadFromAStoreWithTagsPastTheRangeIsRefused) {
  RefVar soup(NewSoup({}));
  // A list that a store can hold but the methods never make: 700 tags.
  RefVar list(GetSlot(RefVar(Description(soup)), "tags"));
  for (int k = 0; k < 700; ++k)
    AddArraySlot(list, RefVar(Intern(("t" + std::to_string(k)).c_str())));
  // Tags within the range still work in an overlong list: t3 is number 3, so its record is 1 << 3
  // = 0x08.
  RefVar low(Add(soup, Intern("t3")));
  EXPECT_EQ(Record(soup, low), (std::vector<int>{0x08}));
  RefVar frame(AllocateFrame());
  SetSlot(frame, "labels", RefVar(Intern("t650")));
  // Taken just before the failing add, so the comparison below shows that nothing of the refused
  // entry stays in the store.
  auto before = StoreContents(fStore.get());
  EXPECT_EQ(CatchError([&] { PlainSoupAdd(soup, frame); }).error, kSoupErrTooManyTags);
  // The frame must also stay a plain frame and not be left half turned into an entry.
  EXPECT_FALSE(IsSoupEntry(frame.Get()));
  EXPECT_EQ(StoreContents(fStore.get()), before);
}

// A rename keeps the tag's place in the list, so its number and the index records stay the same;
// only the list and the labels of the entries that use the tag change.
TEST_F(TagsTest, ModifyTagRenamesInPlace) {
  RefVar soup(NewSoup({"work", "home"}));
  RefVar home(Add(soup, Intern("home")));
  RefVar both(Add(soup, Symbols({"work", "home"})));
  PlainSoupModifyTag(soup, RefVar(Intern("home")), RefVar(Intern("house")));
  EXPECT_EQ(List(soup), (std::vector<std::string>{"work", "house"}));
  EXPECT_EQ(GetSlot(home, "labels"), Intern("house"));
  EXPECT_EQ(GetArraySlotRef(GetSlot(both, "labels"), 1), Intern("house"));
  EXPECT_EQ(Record(soup, both), (std::vector<int>{0x03}));
  // Renaming to a tag already in the list is refused, as one name would otherwise stand for two
  // numbers.
  EXPECT_EQ(
      CatchError([&] { PlainSoupModifyTag(soup, RefVar(Intern("house")), RefVar(Intern("work"))); }).error,
      kSoupErrTagSpec);
  // Renaming a tag to itself or renaming an unknown tag is no error: both answer NIL, and lawn is
  // not added to the list.
  EXPECT_EQ(PlainSoupModifyTag(soup, RefVar(Intern("work")), RefVar(Intern("work"))), NILREF);
  EXPECT_EQ(PlainSoupModifyTag(soup, RefVar(Intern("garden")), RefVar(Intern("lawn"))), NILREF);
  EXPECT_EQ(List(soup), (std::vector<std::string>{"work", "house"}));
}

TEST_F(TagsTest, NonSymbolTagsAreRefusedBeforeAnythingChanges) {
  RefVar soup(NewSoup({"work", "home"}));
  RefVar home(Add(soup, Intern("home")));
  auto before = StoreContents(fStore.get());
  struct SCase {
    const char* what;
    std::function<void()> call;
  };
  RefVar three(MAKEINT(3));
  // The good symbol comes first on purpose. If tags were handled one at a time, garden would
  // already be in the list when the string is refused.
  RefVar mixed(ArrayOf({Intern("garden"), MakeString("x")}));
  for (const SCase& c : std::vector<SCase>{
           {"ModifyTag", [&] { PlainSoupModifyTag(soup, RefVar(Intern("home")), three); }},
           {"AddTags one", [&] { PlainSoupAddTags(soup, three); }},
           {"AddTags array", [&] { PlainSoupAddTags(soup, mixed); }},
           {"RemoveTags", [&] { PlainSoupRemoveTags(soup, mixed); }},
       }) {
    CaughtError caught = CatchError(c.call);
    EXPECT_EQ(caught.error, kFramesErrNotASymbol) << c.what;
    EXPECT_EQ(List(soup), (std::vector<std::string>{"work", "home"})) << c.what;
    EXPECT_EQ(StoreContents(fStore.get()), before) << c.what;
  }
  EXPECT_EQ(GetSlot(home, "labels"), Intern("home"));
  // After the refused calls, an ordinary change must still reach the index: the record goes from
  // bit 1 to bit 0.
  SetSlot(home, "labels", RefVar(Intern("work")));
  EntryChange(home);
  EXPECT_EQ(Record(soup, home), (std::vector<int>{0x01}));
}

TEST_F(TagsTest, SoupsWithoutATagsIndex) {
  RefVar soup(StoreCreateSoup(Frame(), RefVar(MakeString("Plain")), RefVar(ArrayOf({}))));
  EXPECT_EQ(PlainSoupHasTags(soup), NILREF);
  EXPECT_EQ(PlainSoupGetTags(soup), NILREF);
  RefVar tags(Symbols({"a"}));
  // The plus sign turns each lambda into a plain function pointer, giving the three one common
  // type that the list in the loop needs.
  for (auto call : {+[](const RefVar&s, const RefVar&t) { PlainSoupAddTags(s, t); },
                    +[](const RefVar&s, const RefVar&t) { PlainSoupRemoveTags(s, t); },
                    +[](const RefVar&s, const RefVar&t) { PlainSoupModifyTag(s, t, t); }}) {
    // ModifyTag is handed an array here where the other tests give it a symbol, and the missing
    // index is still the error reported.
    EXPECT_EQ(CatchError([&] { call(soup, tags); }).error, kSoupErrNoTagsIndex);
  }
  RefVar tagged(NewSoup({"a"}));
  EXPECT_EQ(PlainSoupHasTags(tagged), TRUEREF);
  // Once removed from its store, a soup that had a tags index answers like one that never had it.
  PlainSoupRemoveFromStore(tagged);
  EXPECT_EQ(PlainSoupHasTags(tagged), NILREF);
  EXPECT_EQ(CatchError([&] { PlainSoupAddTags(tagged, tags); }).error, kSoupErrNoTagsIndex);
}

}  // namespace
