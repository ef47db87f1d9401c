// Object ranges: the edge cases of restyling, insertion, replacement and deletion as one table, unique
// objects, mapping, pasting, the iterator, text positions and the registry; and random edits against a
// per-character model, checking the list's invariants after every step.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/text/engine/EngineTestSupport.h"
#include "text/engine/TXObjectRange.h"

namespace tx_object_range_test {

using engine_test_support::kFont;
using engine_test_support::LiveAttrs;
using engine_test_support::TTestAttr;

// The new object carries one reference, the caller's. The tests pass it on with 0 as the last
// argument, which hands that reference to the list; an object not handed over has to be freed by
// the test.
TTestAttr* Attr(char name, unsigned long flags = 0) {
  return new TTestAttr(name, flags);
}

// "10:A 20:B", with the references each object has after the letter when above one ("20:B2").
std::string Describe(const TXObjectRange& list) {
  std::string text;
  for (long i = 0; i < list.Count(); ++i) {
    auto* obj = static_cast<TTestAttr*>(list.RangeIndexToObject(i));
    if (!text.empty()) text += ' ';
    text += std::to_string(list.GetRangeEnd(i)) + ":" + static_cast<char>(obj->fFont);
    // The count appears only above one, so a plain letter also states that a single range holds
    // the object.
    if (obj->GetCountReferences() > 1) text += std::to_string(obj->GetCountReferences());
  }
  return text;
}

// A list of the described ranges; every object is held by the list alone. "10:A 20:B" and "10:A 20:A*"
// (the star: the same object as the range before).
void Build(TXObjectRange& list, const std::vector<std::pair<long, char>>& ranges) {
  for (auto [end, name] : ranges) {
    TXAttrObject* obj = nullptr;
    // Looks for the letter among the ranges built so far, so equal letters share one object, as
    // the list's own edits would leave them.
    for (long i = 0; i < list.Count() && obj == nullptr; ++i)
      if (static_cast<TTestAttr*>(list.RangeIndexToObject(i))->fFont == name)
        obj = list.RangeIndexToObject(i);
    // With 1 the list takes a reference of its own to the object it already holds; with 0 it takes
    // over the new one. Either way an object ends with as many references as ranges.
    if (obj != nullptr)
      list.InsertObjectRange(-1, end, obj, 1);
    else
      list.InsertObjectRange(-1, end, Attr(name), 0);
  }
}

// Maps first, then replaces. MapObject may drop the new object in favour of an equal one in the
// list, and found tells ReplaceRangeObj whether the object is already the list's or is being
// handed over. Passing the new object straight on could leave two equal objects in the list.
void Restyle(TXObjectRange& list, long start, long length, char name) {
  unsigned char found = 0;
  TXAttrObject* obj = list.MapObject(Attr(name), 0, &found);
  list.ReplaceRangeObj(start, length, obj, found);
}

TEST(TXObjectRange, TheEdgeCases) {
  struct Case {
    const char* what;
    // Ranges are given by their end offsets, which are exclusive: {10, 'A'}, {20, 'B'} is A on [0,
    // 10) and B on [10, 20).
    std::vector<std::pair<long, char>> ranges;
    std::function<void(TXObjectRange&)> edit;
    const char* expected;
  };
  // Two rules explain most results. Restyling inside a range splits it around the new part, so C
  // on [12, 15) leaves B in two ranges with two references. And ranges that come to hold the same
  // shared object become one: A on [5, 15) extends the first range to 15 and shortens B.
  const Case cases[] = {
      {"restyling [5, 15) with A",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { Restyle(l, 5, 10, 'A'); },
       "15:A 20:B"},
      {"restyling [12, 15) with C",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { Restyle(l, 12, 3, 'C'); },
       "10:A 12:B2 15:C 20:B2"},
      {"restyling a whole range with its neighbour's",
       {{10, 'A'}, {20, 'B'}, {30, 'A'}},
       [](TXObjectRange& l) { Restyle(l, 10, 10, 'A'); },
       "30:A"},
      {"inserting 5 equal to A at 10",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { l.ReplaceRange(10, 0, 5, Attr('A'), 0); },
       "15:A 25:B"},
      {"inserting 5 of C at 10",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { l.ReplaceRange(10, 0, 5, Attr('C'), 0); },
       "10:A 15:C 25:B"},
      {"inserting 5 of C at 5",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { l.ReplaceRange(5, 0, 5, Attr('C'), 0); },
       "5:A2 10:C 15:A2 25:B"},
      {"inserting at the end with the object there",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { l.ReplaceRange(20, 0, 3, nullptr, 0); },
       "10:A 23:B"},
      {"replacing [5, 12) by 3 of C",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { l.ReplaceRange(5, 7, 3, Attr('C'), 0); },
       "5:A 8:C 16:B"},
      {"replacing [5, 12) by 3 of a copy of C",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) {
         // This object lives on the stack, so the last argument must be 1 to make the list keep
         // its own copy; c is gone when the lambda returns. Seven characters give way to three, so
         // A ends at 5, C at 8 and B at 20 - 7 + 3 = 16.
         TTestAttr c('C');
         l.ReplaceRange(5, 7, 3, &c, 1);
       },
       "5:A 8:C 16:B"},
      {"deleting [10, 20) between two A",
       {{10, 'A'}, {20, 'B'}, {30, 'A'}},
       [](TXObjectRange& l) { l.ReplaceRange(10, 10, 0, nullptr, 0); },
       "20:A"},
      {"deleting inside a range",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { l.ClearRange(12, 3); },
       "10:A 17:B"},
      {"deleting across a border",
       {{10, 'A'}, {20, 'B'}, {30, 'C'}},
       [](TXObjectRange& l) { l.ClearRange(5, 20); },
       "5:A 10:C"},
      {"deleting the whole text", {{10, 'A'}, {20, 'B'}}, [](TXObjectRange& l) { l.ClearRange(0, 50); }, ""},
      {"deleting from the start",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { l.ClearRange(0, 12); },
       "8:B"},
      {"deleting past the end from inside",
       {{10, 'A'}, {20, 'B'}},
       [](TXObjectRange& l) { l.ClearRange(5, 50); },
       "5:A"},
      {"inserting into an empty list",
       {},
       [](TXObjectRange& l) { l.ReplaceRange(0, 0, 4, Attr('D'), 0); },
       "4:D"},
  };
  long before = LiveAttrs();
  for (const Case& c : cases) {
    {
      // The inner block ends the list's life before the live objects are counted again.
      TXObjectRange list(1);
      Build(list, c.ranges);
      c.edit(list);
      EXPECT_EQ(Describe(list), c.expected) << c.what;
    }
    EXPECT_EQ(LiveAttrs(), before) << c.what << ": every object goes with the list";
  }
}

TEST(TXObjectRange, AUniqueObjectIsNeverSharedOrMergedAndIsRestyledInPlace) {
  long before = LiveAttrs();
  {
    TXObjectRange list(1);
    Build(list, {{10, 'A'}});
    TTestAttr* unique = Attr('G', kTXObjUnique);
    list.ReplaceRangeObj(2, 2, unique, 0);
    // Each range needs a reference of its own and the next call hands one over, so a second must
    // be taken first. Without it two ranges would release a single reference.
    unique->Reference();
    list.ReplaceRangeObj(4, 2, unique, 0);  // a neighbouring span: a second range
    EXPECT_EQ(Describe(list), "2:A2 4:G2 6:G2 10:A2");
    // Starts as neither 0 nor 1, so the check below proves that MapObject wrote the answer.
    unsigned char found = 9;
    TTestAttr* same = Attr('G', kTXObjUnique);
    EXPECT_EQ(list.MapObject(same, 0, &found), same);  // never searched
    EXPECT_EQ(found, 0);
    // MapObject gave the same object back and the list did not take it, so the test still owns it.
    same->Free();
    TXAttrValues values;
    long font = 'H';
    values.Add(kFont, &font, sizeof font, 0);
    // The span [3, 5) touches both G ranges only in part, yet both become H over their full
    // length, because the one object behind them is changed.
    EXPECT_EQ(list.UpdateRangeObjects(3, 2, &values, 0), 1u);
    EXPECT_EQ(Describe(list), "2:A2 4:H2 6:H2 10:A2");
    EXPECT_EQ(list.RangeIndexToObject(1), unique);
    // Characters 0 and 1 hold the shared A, which [6, 10) uses too. They get a new H object, and A
    // drops from two references to one.
    EXPECT_EQ(list.UpdateRangeObjects(0, 3, &values, 0), 1u);  // a shared object is replaced, not changed
    EXPECT_EQ(Describe(list), "2:H 4:H2 6:H2 10:A");           // the shared H stays apart from the unique one
    EXPECT_NE(list.RangeIndexToObject(0), unique);
  }
  EXPECT_EQ(LiveAttrs(), before);
}

TEST(TXObjectRange, MappingAnEqualObjectDropsTheCallersAndAnswersThePresentOne) {
  TXObjectRange list(1);
  Build(list, {{10, 'A'}, {20, 'B'}});
  // Taken after Build, so the list's own two objects are part of the number.
  long before = LiveAttrs();
  unsigned char found = 0;
  TTestAttr* b = Attr('B');
  TXAttrObject* mapped = list.MapObject(b, 0, &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(mapped, list.RangeIndexToObject(1));
  EXPECT_EQ(LiveAttrs(), before);  // the caller's B was dropped
  // With 1 as the second argument the caller keeps its object, and the answer is a copy when the
  // list has no equal one.
  TTestAttr c('C');
  mapped = list.MapObject(&c, 1, &found);
  EXPECT_EQ(found, 0);
  EXPECT_NE(mapped, &c);
  EXPECT_EQ(static_cast<TTestAttr*>(mapped)->fFont, 'C');
  // Mapping does not insert. The copy belongs to the test and is freed here, and the search below
  // finds no C.
  mapped->Free();
  EXPECT_EQ(list.SearchObject(&c), nullptr);
  long length = 0;
  // The length runs from the offset to the range's end. Offset 20 is the end of the text, so it
  // gives no object and length 0.
  EXPECT_EQ(list.GetNextObjectRange(10, &length), list.RangeIndexToObject(1));
  EXPECT_EQ(length, 10);
  EXPECT_EQ(list.GetNextObjectRange(20, &length), nullptr);
  EXPECT_EQ(length, 0);
  // Counts the ranges the span touches: [5, 15) crosses the border at 10, [5, 8) does not, and
  // nothing lies beyond 20.
  EXPECT_EQ(list.CountRangeObjects(5, 10), 2);
  EXPECT_EQ(list.CountRangeObjects(5, 3), 1);
  EXPECT_EQ(list.CountRangeObjects(20, 3), 0);
  // At a border the second argument picks the side: 1 the range ending there, 0 the range starting
  // there.
  EXPECT_EQ(list.OffsetToObject(10, 1), list.RangeIndexToObject(0));
  EXPECT_EQ(list.OffsetToObject(10, 0), list.RangeIndexToObject(1));
}

TEST(TXObjectRange, PastedRangesAreMappedIntoTheListOrTakenWhole) {
  long before = LiveAttrs();
  {
    TXObjectRange list(1);
    Build(list, {{10, 'A'}, {20, 'B'}});
    TXObjectRange source(1);
    Build(source, {{3, 'B'}, {5, 'C'}});
    // Replaces [12, 14) by five characters. The source's B equals the list's, so its three
    // characters join the B before them up to 15. C ends at 17, and the six characters of B left
    // over end at 23.
    EXPECT_EQ(list.ReplaceRange(12, 2, &source, 0), 0);
    // The source has given up its objects; its destructor would otherwise release what the list
    // now holds.
    EXPECT_FALSE(source.OwnsObjects());
    EXPECT_EQ(Describe(list), "10:A 15:B2 17:C 23:B2");

    TXObjectRange whole(1);
    Build(whole, {{4, 'D'}, {6, 'E'}});
    // With 1 the ranges are taken as they are. [10, 17) gives way to six characters, so D ends at
    // 14, E at 16 and the remaining six of B at 22.
    EXPECT_EQ(list.ReplaceRange(10, 7, &whole, 1), 0);
    EXPECT_FALSE(whole.OwnsObjects());
    EXPECT_EQ(Describe(list), "10:A 14:D 16:E 22:B");

    TXObjectRange empty(1);
    // An empty source inserts nothing, so this deletes [0, 10) and the later ends move down by 10.
    EXPECT_EQ(list.ReplaceRange(0, 10, &empty, 0), 0);
    EXPECT_EQ(Describe(list), "4:D 6:E 12:B");
  }
  EXPECT_EQ(LiveAttrs(), before);
}

TEST(TXObjectIterator, WalksTheRangesFromAnOffset) {
  TXObjectRange list(1);
  Build(list, {{10, 'A'}, {20, 'B'}, {30, 'C'}});
  TXObjectIterator iterator(&list, 10);
  EXPECT_EQ(iterator.Index(), 1);  // an offset at a range end starts in the following range
  EXPECT_EQ(iterator.Length(), 10);
  EXPECT_EQ(iterator.Object(), list.RangeIndexToObject(1));
  // The offset may lie inside a range; the length is then what is left of it, 20 - 15 = 5.
  iterator.SetOffset(15);
  EXPECT_EQ(iterator.Length(), 5);
  // Moves on to the range's end, 20, and not by a full range length from 15.
  iterator.Next();
  EXPECT_EQ(iterator.Offset(), 20);
  EXPECT_EQ(iterator.Length(), 10);
  EXPECT_EQ(iterator.Object(), list.RangeIndexToObject(2));
  // Past the last range the iterator answers null and length 0, which is what a loop can stop on.
  iterator.Next();
  EXPECT_EQ(iterator.Object(), nullptr);
  EXPECT_EQ(iterator.Length(), 0);
  TXObjectRange empty(1);
  TXObjectIterator none(&empty, 0);
  EXPECT_EQ(none.Object(), nullptr);
  EXPECT_EQ(none.Index(), 0);
}

TEST(TXOffsetRange, CheckBoundsOrdersTheOffsetsAndLeavesTheFlags) {
  // The offsets come in the wrong order with differing flags, so a swap that moved the flags along
  // would show.
  TXOffsetRange range(9, 3, 1, 0);
  range.CheckBounds();
  EXPECT_EQ(range, TXOffsetRange(3, 9, 1, 0));
  range.Offset(2);
  EXPECT_EQ(range, TXOffsetRange(5, 11, 1, 0));
  // The flags take part in the comparison: same offsets, different flag, not equal.
  EXPECT_FALSE(range == TXOffsetRange(5, 11, 0, 0));
  EXPECT_TRUE((TXOffsetPos{4, 1} == TXOffsetPos{4, 1}));
  long a = 1;
  long b = 2;
  TXSwapLong(&a, &b);
  EXPECT_EQ(a, 2);
}

TEST(TXRegisteredObjects, ASeventhObjectIsDropped) {
  long before = LiveAttrs();
  {
    TXRegisteredObjects registry;
    for (int i = 0; i < 7; ++i)
      registry.Add(Attr(static_cast<char>('A' + i)));
    EXPECT_EQ(registry.Count(), 6);
    // Six of the seven are alive, so the registry freed the refused object itself; the caller must
    // not use it after Add.
    EXPECT_EQ(LiveAttrs(), before + 6);
    EXPECT_EQ(static_cast<TTestAttr*>(registry.GetIndObject(0))->fFont, 'A');
    // Index 6 is where the seventh would have been.
    EXPECT_EQ(registry.GetIndObject(6), nullptr);
  }
  EXPECT_EQ(LiveAttrs(), before);
}

// The model: each character's font, and the unique object it belongs to (null for shared ones).
struct ModelChar {
  long font;
  const TXAttrObject* unique;
  // Compares both fields, so two characters of the same font still differ when they belong to
  // different unique objects.
  bool operator==(const ModelChar&) const = default;
};

// Answers the first broken rule as text, or an empty string when all hold, so that the caller can
// add the seed and step to the message.
std::string CheckList(const TXObjectRange& list, const std::vector<ModelChar>& model) {
  if (list.GetLastRangeEnd() != static_cast<long>(model.size())) return "the last end is not the length";
  std::map<const TXAttrObject*, long> holders;
  long previousEnd = 0;
  for (long i = 0; i < list.Count(); ++i) {
    long end = list.GetRangeEnd(i);
    // Strictly increasing ends also rule out empty ranges.
    if (end <= previousEnd) return "end " + std::to_string(i) + " does not increase";
    auto* obj = static_cast<const TTestAttr*>(list.RangeIndexToObject(i));
    bool unique = (obj->GetObjFlags() & kTXObjUnique) != 0;
    // Counts the ranges per object, which the reference counts must equal further down.
    ++holders[obj];
    // Two neighbours with the same shared object should have been one range. Unique objects are
    // exempt, as they are never merged.
    if (i > 0 && !unique && list.RangeIndexToObject(i - 1) == obj)
      return "neighbours share " + std::to_string(i);
    for (long c = previousEnd; c < end; ++c)
      if (!(model[static_cast<size_t>(c)] == ModelChar{obj->fFont, unique ? obj : nullptr}))
        return "character " + std::to_string(c) + " has the wrong object";
    previousEnd = end;
  }
  std::vector<const TTestAttr*> shared;
  for (auto [obj, count] : holders) {
    if (const_cast<TXAttrObject*>(obj)->GetCountReferences() != count)
      return "an object has " + std::to_string(const_cast<TXAttrObject*>(obj)->GetCountReferences()) +
             " references for " + std::to_string(count) + " holders";
    if ((obj->GetObjFlags() & kTXObjUnique) == 0) shared.push_back(static_cast<const TTestAttr*>(obj));
  }
  // Compares every pair by value, because two objects at different addresses can still be equal,
  // and shared ones must then have been mapped to one.
  for (size_t a = 0; a < shared.size(); ++a)
    for (size_t b = a + 1; b < shared.size(); ++b)
      if (shared[a]->IsEqual(shared[b])) return "two equal objects in the list";
  // The count covers every test object alive, not just the list's. It holds because a pasted
  // source is destroyed before the check and each seed starts from zero.
  if (LiveAttrs() != static_cast<long>(holders.size())) return "objects leaked or lost";
  return "";
}

TEST(TXObjectRange, RandomEditsMatchAPerCharacterModel) {
  for (uint32_t seed : {113u, 114u, 115u}) {
    ASSERT_EQ(LiveAttrs(), 0);
    std::mt19937 random(seed);
    // Answers 0 to n - 1, so n must be positive.
    auto pick = [&](long n) { return static_cast<long>(random() % static_cast<unsigned>(n)); };
    std::vector<ModelChar> model;
    {
      // Declared in a block of its own, so the list is gone when the live objects are counted at
      // the end of the seed.
      TXObjectRange list(3);
      for (int step = 0; step < 1500; ++step) {
        long n = static_cast<long>(model.size());
        // The start may be the end of the text, and the length may then only be 0.
        long start = pick(n + 1);
        long len = std::min(pick(12), n - start);
        long font = 'A' + pick(4);
        bool unique = pick(8) == 0;
        long op = pick(6);
        std::string what =
            "op " + std::to_string(op) + " " + std::to_string(len) + " at " + std::to_string(start);
        if (op == 0 || (op == 4 && n == 0)) {  // insertion or replacement
          // With text present k can be 0. The list must then drop the object it was handed, or the
          // live count is one too high. In an empty text at least one character is inserted.
          long k = pick(6) + (n == 0 ? 1 : 0);
          TTestAttr* obj = Attr(static_cast<char>(font), unique ? kTXObjUnique : 0);
          ASSERT_EQ(list.ReplaceRange(start, len, k, obj, 0), 0);
          model.erase(model.begin() + start, model.begin() + start + len);
          // The address is kept only for a unique object. A shared one may have been dropped for
          // an equal one in the list, so its pointer must not be stored.
          model.insert(model.begin() + start, static_cast<size_t>(k),
                       ModelChar{font, unique ? obj : nullptr});
        } else if (op == 1) {  // deletion
          list.ReplaceRange(start, len, 0, nullptr, 0);
          model.erase(model.begin() + start, model.begin() + start + len);
        } else if (op == 2 && len > 0) {  // restyling with values
          TXAttrValues values;
          values.Add(kFont, &font, sizeof font, 0);
          // Collected before the update. A unique object is changed in place, so its characters
          // outside the span change too: one on [2, 6) turns over entirely when [3, 5) is
          // restyled.
          std::set<const TXAttrObject*> changed;
          for (long c = start; c < start + len; ++c)
            if (model[static_cast<size_t>(c)].unique != nullptr)
              changed.insert(model[static_cast<size_t>(c)].unique);
          list.UpdateRangeObjects(start, len, &values, 0);
          for (auto& c : model)
            if (c.unique != nullptr && changed.count(c.unique) != 0) c.font = font;
          // Shared objects are replaced rather than changed, so only the characters inside the
          // span follow.
          for (long c = start; c < start + len; ++c)
            if (model[static_cast<size_t>(c)].unique == nullptr) model[static_cast<size_t>(c)].font = font;
        } else if (op == 3 && len > 0) {  // restyling with an object
          unsigned char found = 0;
          TTestAttr* obj = Attr(static_cast<char>(font), unique ? kTXObjUnique : 0);
          TXAttrObject* mapped = list.MapObject(obj, 0, &found);
          list.ReplaceRangeObj(start, len, mapped, found);
          // For a unique object the mapped pointer is the one just made, and the model can use it
          // as the identity.
          for (long c = start; c < start + len; ++c)
            model[static_cast<size_t>(c)] = ModelChar{font, unique ? mapped : nullptr};
        } else if (op == 4) {  // pasting a list
          // Lives only for this branch, so that its destructor has run when CheckList counts the
          // live objects.
          TXObjectRange source(1);
          std::vector<ModelChar> pasted;
          for (long r = pick(3) + 1; r > 0; --r) {
            long rangeLength = pick(4) + 1;
            long rangeFont = 'A' + pick(4);
            bool rangeUnique = pick(6) == 0;
            TTestAttr* obj = Attr(static_cast<char>(rangeFont), rangeUnique ? kTXObjUnique : 0);
            // Each range gets a fresh object, so two ranges may be handed equal ones. After the
            // paste CheckList still accepts only one shared object per value.
            source.InsertObjectRange(-1, source.GetLastRangeEnd() + rangeLength, obj, 0);
            pasted.insert(pasted.end(), static_cast<size_t>(rangeLength),
                          ModelChar{rangeFont, rangeUnique ? obj : nullptr});
          }
          ASSERT_EQ(list.ReplaceRange(start, len, &source, 0), 0);
          model.erase(model.begin() + start, model.begin() + start + len);
          model.insert(model.begin() + start, pasted.begin(), pasted.end());
        } else {  // inserting with the object at the start
          // Also reached by both restyling operations when the length came out as 0.
          long k = pick(4) + 1;
          if (n == 0) continue;
          // At the end of the text there is no character at start, so the last one is what the
          // insertion follows.
          long at = std::min(start, n - 1);
          ModelChar there = model[static_cast<size_t>(at)];
          ASSERT_EQ(list.ReplaceRange(start, 0, k, nullptr, 0), 0);
          model.insert(model.begin() + start, static_cast<size_t>(k), there);
        }
        std::string fault = CheckList(list, model);
        ASSERT_EQ(fault, "") << "seed " << seed << " step " << step << " " << what;
      }
    }
    EXPECT_EQ(LiveAttrs(), 0) << "seed " << seed;
  }
}

}  // namespace tx_object_range_test
