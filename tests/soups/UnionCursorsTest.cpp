// Cursors over several soups merged by the union index: the merged order both ways, empty members,
// members whose index keys another type, soups joining and leaving under a cursor (the current one
// among them), a cursor's soup replaced, and members that disagree in sort tables.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/Functions.h"
#include "objects/CObjectBinaries.h"
#include "objects/GarbageCollector.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/SoupIndexing.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

class UnionCursorsTest : public SoupLayerTest {
 protected:
  void SetUp() override {
    SoupLayerTest::SetUp();
    AddGCRoot(fUnion);
    AddGCRoot(fSoups);
    fSoups = MakeArrayOfClassArray(0);
  }
  void TearDown() override {
    fUnion = NILREF;
    fSoups = NILREF;
    SoupLayerTest::TearDown();
  }

  // A soup indexed on n (of the given type) holding entries with those keys, named by its position.
  Ref MakeSoup(std::initializer_list<long> keys, const char* type = "int") {
    std::string name = "S" + std::to_string(Length(fSoups));
    RefVar indexes(ArrayOf({IndexSpec("n", type)}));
    RefVar soup(StoreCreateSoup(Frame(), RefVar(MakeString(name.c_str())), indexes));
    for (long key : keys) {
      RefVar frame(AllocateFrame());
      if (std::string(type) == "int") {
        SetSlot(frame, "n", MAKEINT(key));
      } else {
        SetSlot(frame, "n", RefVar(MakeString(std::to_string(key).c_str())));
      }
      PlainSoupAdd(soup, frame);
    }
    AddArraySlot(RefVar(fSoups), soup);
    return soup.Get();
  }
  // The soups as an array; RefVars, since making the array may move them.
  static Ref ListOf(std::initializer_list<RefVar> members) {
    RefVar list(MakeArrayOfClassArray(0));
    for (const RefVar& member : members)
      AddArraySlot(list, member);
    return list.Get();
  }
  // A union soup frame over the soups, as union soups are made.
  void MakeUnion(std::initializer_list<RefVar> members) {
    RefVar list(ListOf(members));
    RefVar unionSoup(AllocateFrame());
    SetSlot(unionSoup, "soupList", list);
    RefVar cursors(MakeEntryCache());
    SetSlot(unionSoup, "cursors", cursors);
    fUnion = unionSoup.Get();
  }
  void SetMembers(std::initializer_list<RefVar> members) {
    RefVar list(ListOf(members));
    SetSlot(RefVar(fUnion), "soupList", list);
  }
  Ref Query() {
    RefVar spec(AllocateFrame());
    SetSlot(spec, "indexPath", Intern("n"));
    return CommonSoupQuery(RefVar(fUnion), spec);
  }
  Ref Soup(long k) { return GetArraySlotRef(fSoups, k); }
  // "soup:key" of an entry, or "nil".
  std::string Name(Ref value) {
    if (ISNIL(value)) return "nil";
    if (IsSymbol(value)) return SymbolName(value);
    RefVar entry(value);
    RefVar soup(EntrySoup(entry));
    long position = -1;
    for (long k = 0; k < Length(fSoups); ++k)
      if (Soup(k) == soup.Get()) position = k;
    return std::to_string(position) + ":" + std::to_string(RINT(GetSlot(entry, "n")));
  }
  std::vector<std::string> Forward(const RefVar& cursor) {
    std::vector<std::string> names;
    for (Ref e = CursorReset(cursor); NOTNIL(e); e = CursorNext(cursor))
      names.push_back(Name(e));
    return names;
  }
  std::vector<std::string> Backward(const RefVar& cursor) {
    std::vector<std::string> names;
    for (Ref e = CursorResetToEnd(cursor); NOTNIL(e); e = CursorPrev(cursor))
      names.push_back(Name(e));
    return names;
  }
  static long ErrorOf(const std::function<void()>& body) {
    TExceptionHandler handler;
    if (Exception* caught = handler.Run(body))
      return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
    return 0;
  }

  Ref fUnion = NILREF;
  Ref fSoups = NILREF;

 public:
  Ref SoupAt(long k) { return Soup(k); }
  Ref UnionSoup() const { return fUnion; }
  void SetMembersOf(std::initializer_list<RefVar> members) { SetMembers(members); }
};

using Names = std::vector<std::string>;

// A valid test that takes the soup being walked out of the union in the middle of a walk.
UnionCursorsTest* gRemovingTest = nullptr;
Ref RemoveSoupWhileWalking(const RefVar&, const RefVar& entry) {
  UnionCursorsTest& test = *gRemovingTest;
  RefVar soup(EntrySoup(entry));
  if (soup.Get() == test.SoupAt(1) && RINT(GetSlot(entry, "n")) == 5) {
    test.SetMembersOf({RefVar(test.SoupAt(0)), RefVar(test.SoupAt(2))});
    EachSoupCursorDo(RefVar(test.UnionSoup()), kCursorNoticeSoupRemoved, soup);
  }
  return TRUEREF;
}

Ref KeepsEvenEntries(const RefVar&, const RefVar& entry) {
  return RINT(GetSlot(entry, "n")) % 2 == 0 ? TRUEREF : NILREF;
}

Ref KeepsOddKeys(const RefVar&, const RefVar& key) {
  return RINT(key.Get()) % 2 != 0 ? TRUEREF : NILREF;
}

Ref EndsFromFive(const RefVar&, const RefVar& entry) {
  return RINT(GetSlot(entry, "n")) >= 5 ? TRUEREF : NILREF;
}

TEST_F(UnionCursorsTest, EqualKeysFollowTheOrderOfTheSoupsAndBackwardIsTheExactReverse) {
  MakeSoup({1, 3});
  MakeSoup({2, 3});
  MakeUnion({RefVar(Soup(0)), RefVar(Soup(1))});
  RefVar cursor(Query());
  EXPECT_EQ(Forward(cursor), (Names{"0:1", "1:2", "0:3", "1:3"}));
  EXPECT_EQ(Backward(cursor), (Names{"1:3", "0:3", "1:2", "0:1"}));
  EXPECT_EQ(Name(CursorGotoKey(cursor, RefVar(MAKEINT(3)))), "0:3");
  EXPECT_EQ(Name(CursorPrev(cursor)), "1:2");
  EXPECT_EQ(Name(CursorNext(cursor)), "0:3");
  EXPECT_EQ(Name(CursorNext(cursor)), "1:3");
  EXPECT_EQ(RINT(CursorCountEntries(cursor)), 4);
  // Changing direction in the middle keeps every entry once.
  CursorReset(cursor);
  CursorMove(cursor, 2);
  EXPECT_EQ(Name(CursorMove(cursor, -1)), "1:2");
  EXPECT_EQ(Name(CursorMove(cursor, 2)), "1:3");
}

// Keys with many entries each are held as lists of data in the index; a walk that steps one entry at
// a time through them, turning back in the middle of a list, still meets every entry once, in the order
// in which they were added.
TEST_F(UnionCursorsTest, StepsThroughKeysOfManyEntriesMeetEachOnceInOrderBothWays) {
  RefVar a(MakeSoup({}));
  RefVar b(MakeSoup({}));
  std::vector<long> expected;  // the entries' sequence numbers in the walk's order
  for (long k = 0; k < 90; ++k) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT(k % 3));
    SetSlot(frame, "seq", MAKEINT(k));
    PlainSoupAdd(a, frame);
  }
  for (long k = 0; k < 40; ++k) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT(1));
    SetSlot(frame, "seq", MAKEINT(100 + k));
    PlainSoupAdd(b, frame);
  }
  for (long key = 0; key < 3; ++key) {
    for (long k = key; k < 90; k += 3)
      expected.push_back(k);
    if (key == 1)
      for (long k = 0; k < 40; ++k)
        expected.push_back(100 + k);
  }
  MakeUnion({a, b});
  RefVar cursor(Query());
  auto seq = [](Ref e) { return ISNIL(e) ? -1L : RINT(GetSlot(RefVar(e), "seq")); };
  std::vector<long> forward;
  for (Ref e = CursorReset(cursor); NOTNIL(e); e = CursorNext(cursor))
    forward.push_back(seq(e));
  EXPECT_EQ(forward, expected);
  std::vector<long> backward;
  for (Ref e = CursorResetToEnd(cursor); NOTNIL(e); e = CursorPrev(cursor))
    backward.push_back(seq(e));
  EXPECT_EQ(backward, std::vector<long>(expected.rbegin(), expected.rend()));
  // Two steps on and one back, from every place: each lands on the entry the order gives.
  CursorReset(cursor);
  for (size_t at = 0; at + 2 < expected.size(); ++at) {
    ASSERT_EQ(seq(CursorNext(cursor)), expected[at + 1]) << at;
    ASSERT_EQ(seq(CursorNext(cursor)), expected[at + 2]) << at;
    ASSERT_EQ(seq(CursorPrev(cursor)), expected[at + 1]) << at;
  }
}

TEST_F(UnionCursorsTest, LongWalksCommitTheNodeCacheAndKeepTheirPlace) {
  RefVar a(MakeSoup({}));
  RefVar b(MakeSoup({}));
  for (long k = 0; k < 3000; ++k) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT((k * 7919) % 3000));
    PlainSoupAdd(k % 2 == 0 ? a : b, frame);
  }
  MakeUnion({a, b});
  RefVar cursor(Query());
  CursorMove(cursor, 500);
  std::string standing = Name(CursorEntry(cursor));
  // Counting and collecting walk every entry inside one search each.
  EXPECT_EQ(RINT(CursorCountEntries(cursor)), 3000);
  EXPECT_EQ(Name(CursorEntry(cursor)), standing);
  RefVar spec(AllocateFrame());
  SetSlot(spec, "indexPath", Intern("n"));
  RefVar collected(SoupCollect(RefVar(fUnion), spec));
  EXPECT_EQ(RINT(CursorCountEntries(collected)), 3000);
  long previous = -1;
  long walked = 0;
  for (Ref e = CursorEntry(collected); NOTNIL(e); e = CursorNext(collected)) {
    long key = RINT(GetSlot(RefVar(e), "n"));
    EXPECT_GE(key, previous);
    previous = key;
    walked++;
  }
  EXPECT_EQ(walked, 3000);
}

TEST_F(UnionCursorsTest, AStepWithinALeafSeesEntriesAddedAndRemovedSinceTheLastStep) {
  // Ten small keys lie in one leaf: each step below is the next slot of the same node, unless the node
  // changed since the last step.
  RefVar a(MakeSoup({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  RefVar spec(AllocateFrame());
  SetSlot(spec, "indexPath", Intern("n"));
  RefVar plain(CommonSoupQuery(a, spec));
  MakeUnion({a});
  RefVar merged(Query());
  for (const RefVar* cursor : {&plain, &merged}) {
    EXPECT_EQ(Name(CursorGotoKey(*cursor, RefVar(MAKEINT(2)))), "0:2");
    // An entry added in front of the one the cursor stands on moves that one a slot on.
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT(1));
    RefVar added(PlainSoupAdd(a, frame));
    EXPECT_EQ(Name(CursorNext(*cursor)), "0:3");
    // The entry the cursor stands on removed: the step goes to the one that followed it.
    EntryRemoveFromSoup(RefVar(CursorEntry(*cursor)));
    EXPECT_EQ(Name(CursorNext(*cursor)), "0:4");
    EXPECT_EQ(Name(CursorNext(*cursor)), "0:5");
    // An entry added just after the one the cursor stands on is the next.
    RefVar after(AllocateFrame());
    SetSlot(after, "n", MAKEINT(5));
    RefVar second(PlainSoupAdd(a, after));
    EXPECT_EQ(Name(CursorNext(*cursor)), "0:5");
    EXPECT_EQ(Name(CursorNext(*cursor)), "0:6");
    // Put back as it was for the other cursor.
    EntryRemoveFromSoup(added);
    EntryRemoveFromSoup(second);
    RefVar three(AllocateFrame());
    SetSlot(three, "n", MAKEINT(3));
    PlainSoupAdd(a, three);
  }
}

TEST_F(UnionCursorsTest, AStepAfterTheNodeItStoodInSplitOrACollectionFindsTheNextEntry) {
  std::vector<long> keys;
  for (long k = 0; k < 20; ++k)
    keys.push_back(2 * k);
  RefVar a(MakeSoup({}));
  for (long key : keys) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT(key));
    SetSlot(frame, "s", RefVar(MakeString(("entry " + std::to_string(key)).c_str())));
    PlainSoupAdd(a, frame);
  }
  RefVar spec(AllocateFrame());
  SetSlot(spec, "indexPath", Intern("n"));
  RefVar cursor(CommonSoupQuery(a, spec));
  EXPECT_EQ(Name(CursorGotoKey(cursor, RefVar(MAKEINT(10)))), "0:10");
  // Enough odd keys around the cursor's to split its leaf several times over.
  for (long key = 1; key < 400; key += 2) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT(key));
    PlainSoupAdd(a, frame);
  }
  EXPECT_EQ(Name(CursorNext(cursor)), "0:11");
  EXPECT_EQ(Name(CursorNext(cursor)), "0:12");
  // An entry read, kept past a collection, and the walk going on after it.
  RefVar kept(CursorEntry(cursor));
  GC();
  EXPECT_EQ(Name(CursorNext(cursor)), "0:13");
  EXPECT_EQ(Name(CursorNext(cursor)), "0:14");
  RefVar text(GetSlot(kept, "s"));
  EXPECT_EQ(RINT(GetSlot(kept, "n")), 12);
  EXPECT_EQ(Length(text), long(sizeof(u"entry 12")));
  // After 14: the even keys 16 to 38 and the odd keys 15 to 399, each once, in order.
  long count = 0;
  long previous = 14;
  for (Ref e = CursorNext(cursor); NOTNIL(e); e = CursorNext(cursor)) {
    const long key = RINT(GetSlot(RefVar(e), "n"));
    EXPECT_GT(key, previous);
    previous = key;
    ++count;
  }
  EXPECT_EQ(count, 12 + 193);
}

TEST_F(UnionCursorsTest, EmptyMembersAndNoMembersAnswerNothing) {
  MakeSoup({});
  MakeSoup({});
  MakeUnion({RefVar(Soup(0)), RefVar(Soup(1))});
  RefVar cursor(Query());
  EXPECT_EQ(Name(CursorEntry(cursor)), "nil");
  EXPECT_EQ(Name(CursorResetToEnd(cursor)), "nil");
  EXPECT_EQ(Name(CursorGotoKey(cursor, RefVar(MAKEINT(1)))), "nil");
  EXPECT_EQ(RINT(CursorCountEntries(cursor)), 0);
  MakeUnion({});
  RefVar none(Query());
  EXPECT_EQ(Name(CursorNext(none)), "nil");
  EXPECT_EQ(Name(CursorPrev(none)), "nil");
  EXPECT_EQ(RINT(CursorCountEntries(none)), 0);
}

TEST_F(UnionCursorsTest, AMemberWhoseIndexKeysAnotherTypeLacksTheIndex) {
  RefVar numbers(MakeSoup({1, 2}));
  RefVar strings(MakeSoup({1, 2}, "string"));
  MakeUnion({numbers, strings});
  EXPECT_EQ(ErrorOf([&] { Query(); }), kSoupErrNoIndex);
  // Joining later sets the missing-index mark and leaves the cursor invalid.
  SetMembers({numbers});
  RefVar cursor(Query());
  EXPECT_EQ(RINT(CursorCountEntries(cursor)), 2);
  SetMembers({numbers, strings});
  EachSoupCursorDo(RefVar(fUnion), kCursorNoticeSoupAdded, RefVar(strings));
  EXPECT_EQ(SymbolName(CursorStatus(cursor)), std::string("missingIndex"));
  EXPECT_EQ(RINT(CursorCountEntries(cursor)), 0);
  EXPECT_EQ(Name(CursorReset(cursor)), "nil");
}

TEST_F(UnionCursorsTest, ASoupThatJoinsIsWalkedWithTheOthers) {
  RefVar first(MakeSoup({1, 4}));
  MakeUnion({first});
  RefVar cursor(Query());
  RefVar second(MakeSoup({2, 4}));
  SetMembers({first, second});
  EachSoupCursorDo(RefVar(fUnion), kCursorNoticeSoupAdded, RefVar(second));
  EXPECT_EQ(SymbolName(CursorStatus(cursor)), std::string("valid"));
  EXPECT_EQ(Forward(cursor), (Names{"0:1", "1:2", "0:4", "1:4"}));
}

TEST_F(UnionCursorsTest, RemovingTheCurrentSoupGoesOnInTheSoupsThatRemain) {
  RefVar a(MakeSoup({1, 5}));
  RefVar b(MakeSoup({3, 5}));
  RefVar c(MakeSoup({2, 5, 6}));
  MakeUnion({a, b, c});
  RefVar onThree(Query());
  EXPECT_EQ(Name(CursorGotoKey(onThree, RefVar(MAKEINT(3)))), "1:3");
  RefVar onFive(Query());
  CursorGotoKey(onFive, RefVar(MAKEINT(5)));
  EXPECT_EQ(Name(CursorNext(onFive)), "1:5");
  SetMembers({a, c});
  EachSoupCursorDo(RefVar(fUnion), kCursorNoticeSoupRemoved, RefVar(b));
  // At or after the old key in the soups after the removed one, strictly after it in those before.
  EXPECT_EQ(Name(CursorEntry(onThree)), "0:5");
  EXPECT_EQ(Name(CursorNext(onThree)), "2:5");
  EXPECT_EQ(Name(CursorEntry(onFive)), "2:5");
  EXPECT_EQ(Name(CursorNext(onFive)), "2:6");
  EXPECT_EQ(Forward(onFive), (Names{"0:1", "2:2", "0:5", "2:5", "2:6"}));
  // Removing the last soup of the list while standing on it.
  CursorGotoKey(onThree, RefVar(MAKEINT(6)));
  SetMembers({a});
  EachSoupCursorDo(RefVar(fUnion), kCursorNoticeSoupRemoved, RefVar(c));
  EXPECT_EQ(Name(CursorEntry(onThree)), "nil");
  EXPECT_EQ(Forward(onThree), (Names{"0:1", "0:5"}));
}

TEST_F(UnionCursorsTest, ATestThatRemovesTheSoupBeingWalkedLetsTheWalkGoOnInTheOthers) {
  for (int k = 0; k < 3; ++k)
    MakeSoup({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  MakeUnion({RefVar(Soup(0)), RefVar(Soup(1)), RefVar(Soup(2))});
  gRemovingTest = this;
  RefVar spec(AllocateFrame());
  SetSlot(spec, "indexPath", Intern("n"));
  SetSlot(spec, "validTest", RefVar(MakeCFunction(RemoveSoupWhileWalking, 1, nullptr)));
  RefVar cursor(CommonSoupQuery(RefVar(fUnion), spec));
  // 1 to 4 in three soups, 5 in the first two; then, without the second, 5 in the third and 6 to 10
  // in two.
  EXPECT_EQ(RINT(CursorCountEntries(cursor)), 25);
  EXPECT_EQ(Forward(cursor), (Names{"0:1", "2:1", "0:2", "2:2", "0:3", "2:3", "0:4", "2:4", "0:5",  "2:5",
                                    "0:6", "2:6", "0:7", "2:7", "0:8", "2:8", "0:9", "2:9", "0:10", "2:10"}));
  gRemovingTest = nullptr;
}

TEST_F(UnionCursorsTest, ACursorWhoseSoupIsReplacedWalksTheNewOne) {
  RefVar a(MakeSoup({1, 3}));
  RefVar b(MakeSoup({2}));
  MakeUnion({a, b});
  RefVar cursor(Query());
  EachSoupCursorDo(RefVar(fUnion), kCursorNoticeSetSoup, RefVar(b));
  EXPECT_EQ(CursorSoup(cursor), b);
  EXPECT_EQ(Forward(cursor), (Names{"1:2"}));
  // Registered with its new soup, it follows that soup's entries.
  RefVar entry(CursorReset(cursor));
  EntryRemoveFromSoup(entry);
  EXPECT_EQ(Name(CursorEntry(cursor)), "nil");
}

TEST_F(UnionCursorsTest, MembersThatDisagreeInSortTablesAreWalkedByTheLastAlone) {
  RefVar a(MakeSoup({1}));
  RefVar b(MakeSoup({2}));
  MakeUnion({a, b});
  SetSlot(RefVar(fUnion), "errorCode", MAKEINT(-48031));
  RefVar cursor(Query());
  EXPECT_EQ(CursorSoup(cursor), b);
  EXPECT_EQ(Forward(cursor), (Names{"1:2"}));
  // The union soup's own notices reach it.
  SetSlot(RefVar(fUnion), "errorCode", NILREF);
  EachSoupCursorDo(RefVar(fUnion), kCursorNoticeSetSoup, RefVar(fUnion));
  EXPECT_EQ(Forward(cursor), (Names{"0:1", "1:2"}));
}

TEST_F(UnionCursorsTest, ACursorSlotIsTrustedOnlyWhenItHoldsACursorObject) {
  MakeSoup({1});
  MakeUnion({RefVar(Soup(0))});
  RefVar cursor(Query());
  RefVar other(Query());
  // A cursor frame whose slot holds anything but a cursor object made here is a type error.
  SetSlot(other, "tcursor", RefVar(MakeString("x")));
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { CursorNext(other); });
  ASSERT_NE(caught, nullptr);
  EXPECT_TRUE(Subexception(caught->name, "evt.ex.fr.type"));
  // Cursors nobody holds leave the soups' lists to the collector, and notices skip the empty slots.
  other = NILREF;
  GC();
  EachSoupCursorDo(RefVar(Soup(0)), kCursorNoticeIndexObjects);
  EXPECT_EQ(Name(CursorReset(cursor)), "0:1");
}

// The cursor a frame's slot holds now moves, whatever cursor the last step through that frame found.
TEST_F(UnionCursorsTest, ACursorFramesSlotIsReadAsItIsNowAtEveryStep) {
  MakeSoup({1, 2, 3, 4});
  MakeUnion({RefVar(Soup(0))});
  RefVar a(Query());
  RefVar b(Query());
  RefVar mine(GetSlot(a, "tcursor"));
  RefVar theirs(GetSlot(b, "tcursor"));
  EXPECT_EQ(Name(CursorNext(a)), "0:2");
  EXPECT_EQ(Name(CursorNext(a)), "0:3");
  // Written in place: the next step moves the other cursor.
  SetSlot(a, "tcursor", theirs);
  EXPECT_EQ(Name(CursorNext(a)), "0:2");
  EXPECT_EQ(Name(CursorEntry(b)), "0:2");
  SetSlot(a, "tcursor", mine);
  EXPECT_EQ(Name(CursorEntry(a)), "0:3");
  // After the frame grows, and after a collection.
  SetSlot(a, "grown", MAKEINT(1));
  SetSlot(a, "tcursor", theirs);
  EXPECT_EQ(Name(CursorNext(a)), "0:3");
  GC();
  EXPECT_EQ(Name(CursorNext(a)), "0:4");
  SetSlot(a, "tcursor", mine);
  EXPECT_EQ(Name(CursorNext(a)), "0:4");
  // The other frame stepped in between, then this one again.
  EXPECT_EQ(CursorNext(b), NILREF);
  EXPECT_EQ(Name(CursorReset(a)), "0:1");
  // Anything but a cursor object is a type error, at once.
  SetSlot(a, "tcursor", RefVar(MakeString("x")));
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { CursorNext(a); });
  ASSERT_NE(caught, nullptr);
  EXPECT_TRUE(Subexception(caught->name, "evt.ex.fr.type"));
  SetSlot(a, "tcursor", mine);
  EXPECT_EQ(Name(CursorNext(a)), "0:2");
}

// A query with key bounds still runs each script test it has on every entry inside them.
TEST_F(UnionCursorsTest, AQueryWithBoundsRunsEachOfItsTestsInsideThem) {
  MakeSoup({1, 2, 3, 4, 5, 6, 7, 8});
  MakeUnion({RefVar(Soup(0))});
  const struct {
    const char* test;
    Ref (*function)(const RefVar&, const RefVar&);
    Names walked;
  } cases[] = {
      {nullptr, nullptr, {"0:2", "0:3", "0:4", "0:5", "0:6", "0:7"}},
      {"validTest", KeepsEvenEntries, {"0:2", "0:4", "0:6"}},
      {"indexValidTest", KeepsOddKeys, {"0:3", "0:5", "0:7"}},
      {"endTest", EndsFromFive, {"0:2", "0:3", "0:4"}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.test != nullptr ? one.test : "bounds alone");
    RefVar spec(AllocateFrame());
    SetSlot(spec, "indexPath", Intern("n"));
    SetSlot(spec, "beginKey", MAKEINT(2));
    SetSlot(spec, "endKey", MAKEINT(7));
    if (one.test != nullptr) SetSlot(spec, one.test, RefVar(MakeCFunction(one.function, 1, nullptr)));
    RefVar cursor(CommonSoupQuery(RefVar(fUnion), spec));
    EXPECT_EQ(Forward(cursor), one.walked);
  }
}

// A slot is trusted only while the cursor object it leads to lives, also when it leads to the very
// cursor the last step found alive.
TEST_F(UnionCursorsTest, ACursorFoundAliveAtTheLastStepIsTrustedOnlyWhileItLives) {
  MakeSoup({1, 2});
  MakeUnion({RefVar(Soup(0))});
  RefVar a(Query());
  EXPECT_EQ(Name(CursorNext(a)), "0:2");
  TCursor* cursor = CursorObj(a);
  // Another object whose data is that cursor's address leads to it while it lives.
  RefVar alias(AllocateFrame());
  SetSlot(alias, "tcursor", RefVar(AllocateCObjectBinary(cursor, nullptr, nullptr, nullptr)));
  RefVar holder;
  EXPECT_EQ(CursorObjOrNull(alias, holder), cursor);
  EXPECT_EQ(CursorObjOrNull(alias, holder), cursor);
  // Once nothing holds the cursor the collector destroys it, and the address leads nowhere.
  a = NILREF;
  holder = NILREF;
  GC();
  EXPECT_EQ(CursorObjOrNull(alias, holder), nullptr);
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { CursorNext(alias); });
  ASSERT_NE(caught, nullptr);
  EXPECT_TRUE(Subexception(caught->name, "evt.ex.fr.type"));
}

// Whatever the slot holds besides a cursor object is a type error: other objects and binaries of each
// kind, and values that are no object.
TEST_F(UnionCursorsTest, ACursorSlotHoldingAnythingButACursorObjectIsATypeError) {
  MakeSoup({1});
  MakeUnion({RefVar(Soup(0))});
  RefVar a(Query());
  EXPECT_EQ(Name(CursorNext(a)), "nil");
  long word = 0;
  const std::vector<std::pair<const char*, std::function<Ref()>>> cases = {
      {"a string", [] { return MakeString("x"); }},
      {"an array", [] { return MakeArrayOfClassArray(2); }},
      {"a frame", [] { return AllocateFrame(); }},
      {"an integer", [] { return MAKEINT(12); }},
      {"nil", [] { return NILREF; }},
      {"a C object of other data", [&] { return AllocateCObjectBinary(&word, nullptr, nullptr, nullptr); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    RefVar frame(AllocateFrame());
    SetSlot(frame, "tcursor", RefVar(make()));
    RefVar holder;
    EXPECT_EQ(CursorObjOrNull(frame, holder), nullptr);
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { CursorNext(frame); });
    ASSERT_NE(caught, nullptr);
    EXPECT_TRUE(Subexception(caught->name, "evt.ex.fr.type"));
    // The real cursor still steps.
    EXPECT_EQ(Name(CursorReset(a)), "0:1");
  }
}

}  // namespace
