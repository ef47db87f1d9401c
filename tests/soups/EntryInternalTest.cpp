// An added frame is made internal before it is stored: a frame wholly in the heap is stored as it is,
// and parts outside the heap (a package's symbols, strings, maps and frames) are copied in place, as
// EnsureInternal copies them.
#include <functional>
#include <string>
#include <vector>

#include "objects/Cloning.h"
#include "objects/ObjectHeap.h"
#include "objects/Symbols.h"
#include "soups/SoupIndexing.h"
#include "tests/objects/ObjectBuilders.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Runs EnsureEntryInternal and EnsureInternal over one table of frames and requires the same
// effect from both. Each case's builder runs twice, so that each function changes a frame of its
// own. Words flattens a frame into a list before and after the call, and comparing the two lists
// shows which words were replaced. Between the functions it is the pattern of kept and replaced
// words that is compared, as two copies of one object have different addresses.
class EntryInternalTest : public SoupLayerTest {};

struct InternalCase {
  const char* name;
  // Builds a frame, with outside objects from the package.
  std::function<Ref(THostObjects& package)> frame;
  bool wholeInHeap;  // whether nothing is copied
};

const InternalCase kInternalCases[] = {
    {"integers, a string and a real in the heap",
     [](THostObjects&) {
       RefVar frame(AllocateFrame());
       SetSlot(frame, "n", MAKEINT(7));
       SetSlot(frame, "s", RefVar(MakeString("text")));
       SetSlot(frame, "r", RefVar(MakeReal(2.5)));
       SetSlot(frame, "c", MAKECHAR('x'));
       return frame.Get();
     },
     true},
    {"a heap symbol as a value",
     [](THostObjects&) {
       RefVar frame(AllocateFrame());
       SetSlot(frame, "kind", Intern("plain"));
       return frame.Get();
     },
     true},
    {"a nested heap frame",
     [](THostObjects&) {
       RefVar inner(AllocateFrame());
       SetSlot(inner, "a", MAKEINT(1));
       RefVar frame(AllocateFrame());
       SetSlot(frame, "inner", inner);
       return frame.Get();
     },
     true},
    {"a package symbol as a value",
     [](THostObjects& package) {
       RefVar frame(AllocateFrame());
       SetSlot(frame, "n", MAKEINT(1));
       SetSlot(frame, "kind", package.Symbol("outside"));
       return frame.Get();
     },
     false},
    {"a package string",
     [](THostObjects& package) {
       const char16_t text[] = u"hi";
       RefVar frame(AllocateFrame());
       // The size is in bytes and takes in the terminating 0: "hi" is 3 char16_t, so 6 bytes.
       SetSlot(frame, "s", package.Binary(RSSYMstring, text, sizeof text));
       return frame.Get();
     },
     false},
    {"a heap binary whose class is a package symbol",
     [](THostObjects& package) {
       // The binary itself is in the heap and its class word is what points outside, so the change
       // shows in the class words that Words appends last.
       RefVar binary(AllocateBinary(RefVar(package.Symbol("bytes")), 4));
       RefVar frame(AllocateFrame());
       SetSlot(frame, "b", binary);
       return frame.Get();
     },
     false},
    {"a package frame",
     [](THostObjects& package) {
       Ref map = package.Map({package.Symbol("x")});
       RefVar frame(AllocateFrame());
       SetSlot(frame, "ext", package.Frame(map, {MAKEINT(5)}));
       return frame.Get();
     },
     false},
    {"a package symbol as a slot's name",
     [](THostObjects& package) {
       RefVar frame(AllocateFrame());
       // The value 3 is an immediate and the package's symbol goes into the frame's map, so the
       // replaced word is found among the map's slots.
       SetFrameSlot(frame, RefVar(package.Symbol("tag")), RefVar(MAKEINT(3)));
       return frame.Get();
     },
     false},
};

// The words of a frame and of its map, and of each binary they lead to its class word, to see which
// EnsureEntryInternal replaced.
std::vector<Ref> Words(Ref frame) {
  ObjHeader* block = ObjectPtr(frame);
  std::vector<Ref> words{block->objClass};
  for (long k = 0; k < Length(frame); ++k)
    words.push_back(block->Slots()[k]);
  ObjHeader* map = ObjectPtr(block->objClass);
  for (long k = 0; k < UnsafeArrayLength(map); ++k)
    words.push_back(map->Slots()[k]);
  // Fixed before the loop appends to the list, so the class words it adds are not followed in
  // turn. The loop starts at 1 because word 0 is the map, whose slots are already listed.
  const size_t direct = words.size();
  for (size_t k = 1; k < direct; ++k)
    if (ISREALPTR(words[k]) && !ObjectPtr(words[k])->IsSlotted())
      words.push_back(ObjectPtr(words[k])->objClass);
  return words;
}

bool IsInternalWord(Ref word) {
  return !ISREALPTR(word) || ISMAGICPTR(word) || gHeap->ContainsRef(word) || InROMSymbolSpace(word);
}

TEST_F(EntryInternalTest, AFrameBecomesInternalAsEnsureInternalMakesIt) {
  for (const InternalCase& c : kInternalCases) {
    THostObjects package;
    RefVar mine(c.frame(package));
    RefVar theirs(c.frame(package));
    const std::vector<Ref> mineBefore = Words(mine.Get()), theirsBefore = Words(theirs.Get());
    RefVar mineResult(EnsureEntryInternal(mine));
    RefVar theirsResult(EnsureInternal(theirs));
    // The outer frame must come back as the same object, since the changes are made in place.
    EXPECT_EQ(mineResult.Get(), mine.Get()) << c.name;
    EXPECT_EQ(theirsResult.Get(), theirs.Get()) << c.name;
    const std::vector<Ref> mineAfter = Words(mine.Get()), theirsAfter = Words(theirs.Get());
    // Word k has to mean the same place in each list, so a difference in length ends the test
    // before the lists are indexed.
    ASSERT_EQ(mineAfter.size(), mineBefore.size()) << c.name;
    ASSERT_EQ(mineAfter.size(), theirsAfter.size()) << c.name;
    bool anyCopied = false;
    for (size_t k = 0; k < mineAfter.size(); ++k) {
      const bool mineKept = mineAfter[k] == mineBefore[k], theirsKept = theirsAfter[k] == theirsBefore[k];
      EXPECT_EQ(mineKept, theirsKept) << c.name << ", word " << k;
      if (!mineKept) anyCopied = true;
      EXPECT_TRUE(IsInternalWord(mineAfter[k])) << c.name << ", word " << k;
    }
    // Ties the pattern to the table: without this, two functions that both copied nothing would
    // still agree with each other.
    EXPECT_EQ(anyCopied, !c.wholeInHeap) << c.name;
  }
}

}  // namespace
