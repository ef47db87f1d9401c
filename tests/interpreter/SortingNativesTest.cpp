// The sorting, searching and ordered-set natives called directly: every engine with every built-in
// test, a path key, a key function and a function test against the standard library's sorts; the
// binary searches, inserts and deletes against lower_bound and upper_bound; the ordered sets against
// a model of what they keep; tests that throw or resize the array mid-sort; and the stable sort in a
// nearly full heap. Every allocation collects, so a key or element held outside a handle shows at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "interpreter/ScriptCalls.h"
#include "interpreter/SortingNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Paths.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/interpreter/NativeTestSupport.h"

namespace {

// One element of a model: its key (an integer, or the text of a string or symbol, or a character
// code) and its identity (the element's `id` slot).
struct ModelElement {
  // RandomModel fills both the number and the text of an element; the kind of the test decides
  // which of them is used.
  long key;
  std::string text;
  long id;
};

enum class EKeyKind { kInteger, kString, kCharacter, kSymbol };

// One row of the table of tests. It tells the model which field to compare and in which direction,
// so that array and model are sorted by the same rule.
struct TestDesignator {
  const char* name;  // a built-in test's symbol, or null for the function test
  EKeyKind kind;
  bool descending;
};

const TestDesignator kDesignators[] = {
    {"<", EKeyKind::kInteger, false},      {">", EKeyKind::kInteger, true},
    {"str<", EKeyKind::kString, false},    {"str>", EKeyKind::kString, true},
    {"chr<", EKeyKind::kCharacter, false}, {"chr>", EKeyKind::kCharacter, true},
    {"sym<", EKeyKind::kSymbol, false},    {"sym>", EKeyKind::kSymbol, true},
    {nullptr, EKeyKind::kInteger, false},
};

// The first four values call a native; the last calls MergeSort directly with a small buffer.
enum class EEngine { kQuick, kStable, kShell, kInsertion, kMergeSmallBuffer };
const EEngine kEngines[] = {EEngine::kQuick, EEngine::kStable, EEngine::kShell, EEngine::kInsertion,
                            EEngine::kMergeSmallBuffer};

// Decides how strictly a result is checked: the exact order of the ids, or merely keys that agree
// at each position.
bool IsStable(EEngine engine) {
  return engine == EEngine::kStable || engine == EEngine::kInsertion || engine == EEngine::kMergeSmallBuffer;
}

// The test function: the difference of two integers.
Ref HostDifference(const RefVar&, const RefVar& x, const RefVar& y) {
  // Negative means that x comes first, 0 that the two are equal, positive that y comes first. For
  // 3 and 5 the answer is -2.
  return MAKEINT(RINT(x.Get()) - RINT(y.Get()));
}

// The key function: the element's `k` slot, read through a fresh handle so that it may allocate.
Ref HostKeyOf(const RefVar&, const RefVar& element) {
  RefVar tag(Intern("k"));
  return GetFramePath(element, tag);
}

// What a host test function does on its next calls, for the mid-sort tests.
std::function<void()> gOnCompare;
Ref HostCompareWithHook(const RefVar& rcvr, const RefVar& x, const RefVar& y) {
  // The hook runs before the comparison, so a throw from it leaves the sort without an answer.
  // With no hook set this is the plain difference.
  if (gOnCompare) gOnCompare();
  return HostDifference(rcvr, x, y);
}

// The engines are called directly from C++ and not through a script, so the tests must hold the
// arrays, tests and keys in handles themselves.
class SortingNativesTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // Switched on after the base set-up, so that the collections fall on the test's own work.
    gHeap->SetCollectOnEveryAllocation(true);
  }
  void TearDown() override {
    // The hooks capture local variables of a test by reference, so none may remain when the test
    // is over.
    gOnCompare = nullptr;
    InterpreterTest::TearDown();
  }

  // String keys are new objects for each element, so equal texts are different objects and have to
  // be compared by content. The bare result goes into a handle at once.
  static Ref KeyValue(const ModelElement& e, EKeyKind kind) {
    switch (kind) {
      case EKeyKind::kInteger:
        return MAKEINT(e.key);
      case EKeyKind::kString:
        return MakeString(e.text.c_str());
      case EKeyKind::kCharacter:
        // The keys from RandomModel run from 'a' - 4 to 'a' + 4, which is 93 to 101, so they are
        // valid as character codes too.
        return MAKECHAR(static_cast<uint16_t>(e.key));
      case EKeyKind::kSymbol:
        return Intern(e.text.c_str());
    }
    return NILREF;
  }

  // An array of frames {k: key, id: id}.
  static Ref MakeElements(const std::vector<ModelElement>& model, EKeyKind kind) {
    RefVar array(MakeArray(static_cast<long>(model.size())));
    for (size_t i = 0; i < model.size(); ++i) {
      RefVar frame(MakeFrame({{"id", MAKEINT(model[i].id)}}));
      // The key gets a handle of its own, because storing it in the frame may allocate before it
      // is reachable from there.
      RefVar key(KeyValue(model[i], kind));
      SetSlot(frame, "k", key);
      SetArraySlotRef(array, static_cast<long>(i), frame);
    }
    return array;
  }

  // The ids in their present order show how the elements moved, even where keys are equal.
  static std::vector<long> Ids(const RefVar& array) {
    std::vector<long> ids;
    RefVar element;
    for (long i = 0; i < Length(array); ++i) {
      element = GetArraySlotRef(array, i);
      ids.push_back(static_cast<long>(RINT(SlotNamed(element, "id"))));
    }
    return ids;
  }

  // There are 9 possible numbers and 39 possible texts of one to three letters, so longer arrays
  // contain many equal keys. The id is the original position, which makes it visible when a sort
  // exchanges equal elements.
  static std::vector<ModelElement> RandomModel(std::mt19937& random, long count) {
    std::vector<ModelElement> model;
    const char* letters = "abc";
    for (long i = 0; i < count; ++i) {
      ModelElement e;
      // The cast to long comes before the subtraction. The generator's type is unsigned, and a
      // small remainder minus 4 would wrap around in it.
      e.key = static_cast<long>(random() % 9) - 4 + 'a';
      long length = 1 + static_cast<long>(random() % 3);
      for (long k = 0; k < length; ++k)
        e.text.push_back(letters[random() % 3]);
      e.id = i;
      model.push_back(e);
    }
    return model;
  }

  // Gives the engines one signature. The natives receive gNoRef as their receiver, and the array
  // is sorted in place.
  static void Sort(EEngine engine, const RefVar& array, const RefVar& test, const RefVar& key) {
    switch (engine) {
      case EEngine::kQuick:
        FQuickSort(gNoRef, array, test, key);
        break;
      case EEngine::kStable:
        FStableSort(gNoRef, array, test, key);
        break;
      case EEngine::kShell:
        FShellSort(gNoRef, array, test, key);
        break;
      case EEngine::kInsertion:
        FInsertionSort(gNoRef, array, test, key);
        break;
      case EEngine::kMergeSmallBuffer: {
        TGeneralizedTestFnVar tester(test, key, false);
        // The small size given here leads to merges of runs longer than the buffer. The stable
        // sort native, by contrast, asks for room for half the elements, as a later test shows.
        MergeSort(array, tester, 3);
        break;
      }
    }
  }

  // A sort or search marks the array while it works. Neither the lock nor the read-only mark may
  // remain when it is done.
  static void ExpectUnlocked(const RefVar& array) {
    EXPECT_EQ(ObjectFlags(array.Get()) & (kObjLocked | kObjReadOnly), 0u);
  }
};

// The model's order of two elements under a designator.
bool ModelBefore(const ModelElement& a, const ModelElement& b, const TestDesignator& d) {
  // The comparison is strict, so equal elements come before each other in neither direction, as
  // std::stable_sort requires. The texts consist of small letters, so case plays no part in their
  // order.
  bool textual = d.kind == EKeyKind::kString || d.kind == EKeyKind::kSymbol;
  if (d.descending) return textual ? a.text > b.text : a.key > b.key;
  return textual ? a.text < b.text : a.key < b.key;
}

TEST_F(SortingNativesTest, EverySortMatchesTheStandardSortsForEveryTestAndKey) {
  // The seed is fixed, so a failure comes back with the same arrays.
  std::mt19937 random(1234);
  RefVar path(Intern("k"));
  RefVar keyFunction(MakeCFunction(HostKeyOf, 1, nullptr));
  RefVar testFunction(MakeCFunction(HostDifference, 2, nullptr));
  // 9 tests, 5 engines, 2 keys and 10 lengths make 900 sorts. The lengths from 11 to 14 lie around
  // the points where the engines change their method: quicksort partitions from 12 elements on,
  // and the shell sort starts with gap 13 at 14.
  for (const TestDesignator& designator : kDesignators) {
    RefVar test(designator.name != nullptr ? Intern(designator.name) : testFunction.Get());
    for (EEngine engine : kEngines) {
      for (const RefVar* key : {&path, &keyFunction}) {
        for (long count : {0L, 1L, 2L, 3L, 11L, 12L, 13L, 14L, 40L, 97L}) {
          std::vector<ModelElement> model = RandomModel(random, count);
          RefVar array(MakeElements(model, designator.kind));
          // The array is built from the unsorted model and sorted first; the model follows below,
          // so both start from the same order.
          Sort(engine, array, test, *key);
          auto before = [&](const ModelElement& a, const ModelElement& b) {
            return ModelBefore(a, b, designator);
          };
          std::stable_sort(model.begin(), model.end(), before);
          std::vector<long> ids = Ids(array);
          // An assertion and not an expectation, because the loops below index the model by
          // positions in the array.
          ASSERT_EQ(ids.size(), model.size());
          if (IsStable(engine)) {
            for (size_t i = 0; i < ids.size(); ++i)
              EXPECT_EQ(ids[i], model[i].id) << "at " << i;
          } else {
            // The same elements, in an order whose keys agree with the model's.
            std::vector<long> sortedIds = ids;
            // Sorted by themselves, the ids must be 0, 1, 2 and so on. A lost element or one
            // stored twice would break the sequence.
            std::sort(sortedIds.begin(), sortedIds.end());
            for (size_t i = 0; i < sortedIds.size(); ++i)
              EXPECT_EQ(sortedIds[i], static_cast<long>(i));
            // Ordered by id, the model becomes a table in which the element with id n is at index
            // n.
            std::vector<ModelElement> byId(model);
            std::sort(byId.begin(), byId.end(), [](auto& a, auto& b) { return a.id < b.id; });
            for (size_t i = 0; i < ids.size(); ++i) {
              const ModelElement& got = byId[static_cast<size_t>(ids[i])];
              // Neither comes before the other, so their keys are equal. If ids 4 and 7 share a
              // key, for example, either may stand at this position.
              EXPECT_FALSE(before(got, model[i]) || before(model[i], got)) << "at " << i;
            }
          }
          ExpectUnlocked(array);
        }
      }
    }
  }
  // After so many collections in the middle of sorts, the heap as a whole is checked once at the
  // end.
  ExpectSoundHeap();
}

// Without a key the elements themselves are compared. Equal integers cannot be told apart, so one
// expected order serves stable and unstable engines alike.
TEST_F(SortingNativesTest, SortsOfPlainIntegersByTheBuiltInTestsMatchStdSort) {
  std::mt19937 random(99);
  RefVar less(Intern("<"));
  RefVar greater(Intern(">"));
  for (EEngine engine : kEngines) {
    for (long count : {5L, 12L, 200L}) {
      // The values run from -25 to 24, so negative numbers take part, and 200 elements drawn from
      // 50 values must contain repeats.
      std::vector<long> values;
      RefVar array(MakeArray(count));
      for (long i = 0; i < count; ++i) {
        values.push_back(static_cast<long>(random() % 50) - 25);
        SetArraySlotRef(array, i, MAKEINT(values.back()));
      }
      // The shell sort runs in descending order, so that `>` is also tried on plain integers.
      Sort(engine, array, engine == EEngine::kShell ? greater : less, gNoRef);
      if (engine == EEngine::kShell) {
        std::sort(values.begin(), values.end(), std::greater<long>());
      } else {
        std::sort(values.begin(), values.end());
      }
      for (long i = 0; i < count; ++i)
        EXPECT_EQ(GetArraySlotRef(array, i), MAKEINT(values[static_cast<size_t>(i)]));
    }
  }
}

// Records the keys of the first comparison the test function is asked for.
std::vector<long> gFirstCompared;
Ref HostRecordingDifference(const RefVar& rcvr, const RefVar& x, const RefVar& y) {
  // The vector is empty until the first call fills it, so later comparisons leave the record
  // alone.
  if (gFirstCompared.empty())
    gFirstCompared = {static_cast<long>(RINT(x.Get())), static_cast<long>(RINT(y.Get()))};
  return HostDifference(rcvr, x, y);
}

TEST_F(SortingNativesTest, TheFirstComparisonShowsTheEnginesFirstStep) {
  RefVar test(MakeCFunction(HostRecordingDifference, 2, nullptr));
  // Since element i holds the key i, the two recorded keys are also the positions that were
  // compared. Their order counts: the pair is the first argument of the test, then the second.
  struct Case {
    EEngine engine;
    long count;
    std::vector<long> first;  // keys of the first comparison; element i holds the key i
  };
  const std::vector<Case> cases = {
      {EEngine::kQuick, 11, {1, 0}},   // insertion sort only: the second element against the first
      {EEngine::kQuick, 12, {0, 10}},  // median of three: lo against hi - 1 after the middle moved to hi
      {EEngine::kShell, 14, {13, 0}},  // gap 13 first
      {EEngine::kShell, 3, {1, 0}},    // gap 1 only
      {EEngine::kStable, 3, {1, 0}},   // fewer than 4: insertion sort
      {EEngine::kStable, 8, {4, 5}},   // the last block first, its first run of 2
  };
  for (const Case& c : cases) {
    RefVar array(MakeArray(c.count));
    for (long i = 0; i < c.count; ++i)
      SetArraySlotRef(array, i, MAKEINT(i));
    // Emptied for each case, or the record of the case before would stay.
    gFirstCompared.clear();
    Sort(c.engine, array, test, gNoRef);
    EXPECT_EQ(gFirstCompared, c.first) << c.count;
  }
}

TEST_F(SortingNativesTest, BinarySearchesInsertsAndDeletesMatchLowerAndUpperBound) {
  std::mt19937 random(77);
  RefVar less(Intern("<"));
  RefVar returnElt(Intern("returnElt"));
  // Each round builds a new sorted array, checks the four searches on it, and then makes one
  // change to both array and model. The five changes take turns, so each gets 60 of the 300
  // rounds.
  for (int round = 0; round < 300; ++round) {
    std::vector<long> model;
    // Arrays have from 0 to 11 elements, so the empty array is searched and changed as well.
    long count = static_cast<long>(random() % 12);
    for (long i = 0; i < count; ++i)
      model.push_back(static_cast<long>(random() % 8));
    std::sort(model.begin(), model.end());
    RefVar array(MakeArray(count));
    for (long i = 0; i < count; ++i)
      SetArraySlotRef(array, i, MAKEINT(model[static_cast<size_t>(i)]));
    // The elements lie between 0 and 7 but the value between -1 and 8, so it can be below or above
    // all of them.
    long value = static_cast<long>(random() % 10) - 1;
    RefVar item(MAKEINT(value));
    // `lower` counts the elements less than the value and `upper` those not greater. In 1, 3, 3, 5
    // the value 3 gives 1 and 3, so it occupies positions 1 and 2; the value 4 gives 3 and 3 and
    // is absent.
    long lower = std::lower_bound(model.begin(), model.end(), value) - model.begin();
    long upper = std::upper_bound(model.begin(), model.end(), value) - model.begin();
    bool present = lower < upper;

    EXPECT_EQ(FBSearchLeft(gNoRef, array, item, less, gNoRef), MAKEINT(lower));
    // The right search answers the last position whose element is not greater than the value. If
    // the value is below all elements, this is -1.
    EXPECT_EQ(FBSearchRight(gNoRef, array, item, less, gNoRef), MAKEINT(upper - 1));
    // The find forms answer a position just when the value is present, and otherwise nil. In 1, 3,
    // 3, 5 the value 3 is found at 1 from the left and at 2 from the right.
    EXPECT_EQ(FBFind(gNoRef, array, item, less, gNoRef), present ? MAKEINT(lower) : NILREF);
    EXPECT_EQ(FBFindRight(gNoRef, array, item, less, gNoRef), present ? MAKEINT(upper - 1) : NILREF);

    switch (round % 5) {
      case 0:  // insert before equal keys
        EXPECT_EQ(FBInsert(gNoRef, array, item, less, gNoRef, gNoRef), MAKEINT(lower));
        model.insert(model.begin() + lower, value);
        break;
      case 1:  // insert after equal keys
        EXPECT_EQ(FBInsertRight(gNoRef, array, item, less, gNoRef, gNoRef), MAKEINT(upper));
        model.insert(model.begin() + upper, value);
        break;
      case 2: {  // unique only
        RefVar yes(TRUEREF);
        // A value that is already there leaves the array unchanged and gives nil, so the caller
        // can tell that nothing was inserted.
        EXPECT_EQ(FBInsert(gNoRef, array, item, less, gNoRef, yes), present ? NILREF : MAKEINT(lower));
        if (!present) model.insert(model.begin() + lower, value);
        break;
      }
      case 3:  // unique only, answering the element
        // With `returnElt` the answer is the element in both cases, not its position, whether or
        // not it was inserted.
        EXPECT_EQ(FBInsertRight(gNoRef, array, item, less, gNoRef, returnElt), MAKEINT(value));
        if (!present) model.insert(model.begin() + upper, value);
        break;
      case 4: {  // delete with a count, or all
        long limit = static_cast<long>(random() % 4);
        // A limit of 0 is passed as nil, which asks for all equal elements to be deleted.
        RefVar countArgument(limit == 0 ? NILREF : MAKEINT(limit));
        long removed = upper - lower;
        // The limit counts only when it is below the number of equal elements. Of two equal
        // elements, a limit of 1 removes one, while 2 or 3 removes both. An absent value gives 0.
        if (limit != 0 && lower + limit <= static_cast<long>(model.size()) && limit < removed)
          removed = limit;
        EXPECT_EQ(FBDelete(gNoRef, array, item, less, gNoRef, countArgument), MAKEINT(removed));
        model.erase(model.begin() + lower, model.begin() + lower + removed);
        break;
      }
    }
    // The lengths must agree before the loop below reads the array at the model's indexes.
    ASSERT_EQ(Length(array), static_cast<long>(model.size()));
    for (size_t i = 0; i < model.size(); ++i)
      EXPECT_EQ(GetArraySlotRef(array, static_cast<long>(i)), MAKEINT(model[i]));
  }
}

// The ordered sets as their summaries describe them, over (key, id) pairs sorted by key.
using Pairs = std::vector<std::pair<long, long>>;
// With keys 1, 1 in a and 1 in b, a plain merge gives a's two and then b's. The unique one drops
// b's and still keeps both of a's, so repeats within one array survive.
Pairs ModelMerge(const Pairs& a, const Pairs& b, bool unique) {
  Pairs out;
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // The comparison is strict, so on a tie b's element has to wait until a's equal elements are
    // out.
    if (b[j].first < a[i].first) {
      out.push_back(b[j++]);
    } else if (unique && a[i].first == b[j].first) {
      out.push_back(a[i++]);  // one element of b dropped for each equal pair
      ++j;
    } else {
      out.push_back(a[i++]);  // a's run first on equal keys
    }
  }
  // One of the two arrays is used up at this point, so at most one of these lines adds something.
  out.insert(out.end(), a.begin() + static_cast<long>(i), a.end());
  out.insert(out.end(), b.begin() + static_cast<long>(j), b.end());
  return out;
}

// For keys 1, 1, 2 in a and 1, 3 in b the unique form gives a's first 1 alone. The other form
// gives both of a's and then b's, three elements in all.
Pairs ModelIntersect(const Pairs& a, const Pairs& b, bool unique) {
  Pairs out;
  if (unique) {  // a's element once per equal pair
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
      if (a[i].first < b[j].first) {
        ++i;
      } else if (b[j].first < a[i].first) {
        ++j;
      } else {
        out.push_back(a[i++]);
        ++j;
      }
    }
    return out;
  }
  // Every copy from both arrays of each common key: a's, then b's.
  std::vector<long> keys;
  for (auto& e : a)
    keys.push_back(e.first);
  // std::unique removes neighbours only; that is enough, because a is sorted and its equal keys
  // stand together.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (long key : keys) {
    auto has = [key](auto& e) { return e.first == key; };
    if (std::none_of(b.begin(), b.end(), has)) continue;
    for (auto& e : a)
      if (e.first == key) out.push_back(e);
    for (auto& e : b)
      if (e.first == key) out.push_back(e);
  }
  return out;
}

// One match in b removes each element of a with that key: from 1, 1, 2 and 1 just the 2 remains.
Pairs ModelDifference(const Pairs& a, const Pairs& b) {
  Pairs out;
  for (auto& e : a) {
    if (std::none_of(b.begin(), b.end(), [&](auto& f) { return f.first == e.first; })) out.push_back(e);
  }
  return out;
}

TEST_F(SortingNativesTest, OrderedSetsMatchTheirModels) {
  std::mt19937 random(4242);
  RefVar less(Intern("<"));
  RefVar path(Intern("k"));
  // Makes a sorted side of 0 to 8 pairs with keys from 0 to 5. One side numbers its ids from 0 and
  // the other from 100, so an id in a result tells which array the element came from.
  auto makeSide = [&](long firstId) {
    Pairs pairs;
    long count = static_cast<long>(random() % 9);
    for (long i = 0; i < count; ++i)
      pairs.push_back({static_cast<long>(random() % 6), firstId + i});
    // The stable sort keeps ids rising within equal keys, so the expected order of repeats is
    // fixed.
    std::stable_sort(pairs.begin(), pairs.end(), [](auto& x, auto& y) { return x.first < y.first; });
    return pairs;
  };
  auto makeArray = [&](const Pairs& pairs) {
    RefVar array(MakeArray(static_cast<long>(pairs.size())));
    for (size_t i = 0; i < pairs.size(); ++i) {
      RefVar frame(MakeFrame({{"k", MAKEINT(pairs[i].first)}, {"id", MAKEINT(pairs[i].second)}}));
      SetArraySlotRef(array, static_cast<long>(i), frame);
    }
    // The handle ends with this function, so the caller has to put the bare result into another
    // one at once.
    return array.Get();
  };
  auto pairsOf = [&](const RefVar& array) {
    Pairs pairs;
    RefVar element;
    for (long i = 0; i < Length(array); ++i) {
      element = GetArraySlotRef(array, i);
      pairs.push_back({static_cast<long>(RINT(SlotNamed(element, "k"))),
                       static_cast<long>(RINT(SlotNamed(element, "id")))});
    }
    return pairs;
  };
  for (int round = 0; round < 200; ++round) {
    Pairs a = makeSide(0);
    Pairs b = makeSide(100);
    RefVar arrayA(makeArray(a));
    RefVar arrayB(makeArray(b));
    // Odd rounds ask for unique results and even ones do not, 100 rounds each. The difference
    // takes no such argument.
    bool unique = round % 2 == 1;
    RefVar uniqueArgument(unique ? TRUEREF : NILREF);
    RefVar merged(FBMerge(gNoRef, arrayA, arrayB, less, path, uniqueArgument));
    EXPECT_EQ(pairsOf(merged), ModelMerge(a, b, unique));
    RefVar common(FBIntersect(gNoRef, arrayA, arrayB, less, path, uniqueArgument));
    EXPECT_EQ(pairsOf(common), ModelIntersect(a, b, unique));
    RefVar rest(FBDifference(gNoRef, arrayA, arrayB, less, path));
    EXPECT_EQ(pairsOf(rest), ModelDifference(a, b));
    // The set functions build new arrays, but they hold their inputs while they work and must
    // release both.
    ExpectUnlocked(arrayA);
    ExpectUnlocked(arrayB);
  }
}

TEST_F(SortingNativesTest, ATestThatThrowsOrResizesMidSortLeavesTheArrayWholeAndUnlocked) {
  RefVar test(MakeCFunction(HostCompareWithHook, 2, nullptr));
  for (EEngine engine : kEngines) {
    // 0 throws from the test function, 1 tries to make the array longer, and 2 tries to make it
    // shorter.
    for (int what = 0; what < 3; ++what) {
      const long count = 30;
      RefVar array(MakeArray(count));
      for (long i = 0; i < count; ++i)
        SetArraySlotRef(array, i, MAKEINT((i * 7) % count));
      // The elements are i * 7 modulo 30. As 7 and 30 have no common factor, this is 0 to 29 in
      // mixed order: 0, 7, 14, 21, 28, 5 and so on.
      long calls = 0;
      gOnCompare = [&] {
        // The first 19 comparisons are ordinary and the 20th interferes, at a time when the sort
        // has already begun to move elements.
        if (++calls < 20) return;
        if (what == 0) ThrowMsg("stop");
        // The array is held read-only during the sort, so this call throws and the shortening
        // below it is reached only in the third case.
        if (what == 1) SetLength(array, count + 100);
        SetLength(array, 1);
      };
      CaughtError caught = CatchError([&] { Sort(engine, array, test, gNoRef); });
      // Cleared before the checks, because the hook refers to variables of this round.
      gOnCompare = nullptr;
      EXPECT_TRUE(caught.thrown);
      if (what != 0) {
        // Both attempts to resize are refused with the read-only error. The thrown message of the
        // first case carries no such code and is left out.
        EXPECT_EQ(caught.error, kFramesErrReadOnly);
      }
      // A sort may hold an element aside when the exception passes through it. The length and the
      // integers in the slots show that the array was left whole, though its order is not checked.
      EXPECT_EQ(Length(array), count);
      ExpectUnlocked(array);
      for (long i = 0; i < count; ++i)
        EXPECT_TRUE(ISINT(GetArraySlotRef(array, i)));
      // The array is an ordinary array again: it can be resized.
      SetLength(array, count + 1);
    }
  }
  ExpectSoundHeap();
}

TEST_F(SortingNativesTest, SearchesUnlockTheArrayWhenTheKeyFunctionThrows) {
  RefVar array(MakeArray(5));
  for (long i = 0; i < 5; ++i)
    SetArraySlotRef(array, i, MAKEINT(i));
  RefVar test(MakeCFunction(HostCompareWithHook, 2, nullptr));
  // The array is not empty and the value lies within it, so each search reaches a comparison,
  // where the hook throws.
  RefVar item(MAKEINT(3));
  RefVar zero(MAKEINT(0));
  gOnCompare = [] { ThrowMsg("stop"); };
  EXPECT_TRUE(CatchError([&] { FBSearchLeft(gNoRef, array, item, test, gNoRef); }).thrown);
  EXPECT_TRUE(CatchError([&] { FLSearch(gNoRef, array, item, zero, test, gNoRef); }).thrown);
  RefVar other(MakeArray(1));
  // The second array needs an element too, since a merge with an empty one would have nothing to
  // compare and would not throw.
  SetArraySlotRef(other, 0, MAKEINT(1));
  EXPECT_TRUE(CatchError([&] { FBMerge(gNoRef, array, other, test, gNoRef, gNoRef); }).thrown);
  ExpectUnlocked(array);
  ExpectUnlocked(other);
}

TEST_F(SortingNativesTest, StableSortNeedsHalfTheElementsInTheLargestFreeBlock) {
  // 1000 elements make half 500. The sort needs 500 Refs and 1008 bytes more in one free block;
  // `spare` is that extra amount counted in slots.
  const long count = 1000;
  const long half = (count + 1) / 2;
  const long spare = 1008 / static_cast<long>(sizeof(Ref));
  RefVar less(Intern("<"));
  const unsigned long needed = static_cast<unsigned long>(half) * sizeof(Ref) + 1008;
  // The free room is arranged by hand here, so the collection on every allocation is switched off.
  gHeap->SetCollectOnEveryAllocation(false);
  // The first spacer is 4 slots larger than the room needed and the second 64 slots smaller, so
  // the sort succeeds once and fails once.
  for (long spacerSlots : {half + spare + 4, half + spare - 64}) {
    RefVar array(MakeArray(count));
    for (long i = 0; i < count; ++i)
      SetArraySlotRef(array, i, MAKEINT(count - i));
    // A spacer the size of the room wanted, then everything else filled: once the spacer is garbage,
    // a collection leaves about its room as the largest free block.
    RefVar spacer(MakeArray(spacerSlots));
    // FillHeap takes what is left and the handle keeps it alive, so the spacer's place becomes the
    // largest block when it is given up.
    RefVar filler(FillHeap());
    spacer = NILREF;
    GC();
    unsigned long totalFree = 0;
    unsigned long largestFree = 0;
    gHeap->Statistics(&totalFree, &largestFree);
    bool fits = largestFree >= needed;
    // Checks the preparation, not the sort: the free block must have come out on the intended side
    // of the limit.
    EXPECT_EQ(fits, spacerSlots > half + spare) << largestFree;
    CaughtError caught = CatchError([&] { FStableSort(gNoRef, array, less, gNoRef); });
    EXPECT_EQ(caught.thrown, !fits) << spacerSlots;
    if (caught.thrown) {
      EXPECT_EQ(caught.name, "evt.ex.outofmem");
    }
    ExpectUnlocked(array);
    // The array began as 1000 down to 1. After a successful sort it runs from 1 to 1000, and after
    // a failure it still has its old order, so the room is obtained before any element moves.
    ASSERT_EQ(Length(array), count);
    for (long i = 0; i < count; ++i)
      EXPECT_EQ(GetArraySlotRef(array, i), MAKEINT(fits ? i + 1 : count - i));
    // Frees the heap for the next round, which needs space for an array and a spacer again.
    filler = NILREF;
  }
}

struct DesignatorErrorCase {
  const char* test;  // a symbol name
  long error;
};

TEST_F(SortingNativesTest, TestDesignatorsAndTheirTypeErrors) {
  // One element is a string and the other an integer, so each built-in ordering test meets at
  // least one operand of the wrong type.
  RefVar mixed(MakeArray(2));
  RefVar text(MakeString("x"));
  SetArraySlotRef(mixed, 0, text);
  SetArraySlotRef(mixed, 1, MAKEINT(1));
  const std::vector<DesignatorErrorCase> cases = {
      {"<", kFramesErrNotANumber},       {"str<", kFramesErrNotAString},    {"chr<", kFramesErrNotACharacter},
      {"sym<", kFramesErrNotASymbol},    {"str=", kFramesErrNotComparable}, {"=", kFramesErrNotComparable},
      {"less", kFramesErrNotComparable},
  };
  for (const auto& c : cases) {
    RefVar test(Intern(c.test));
    // `str=` and `=` ask for equality and `less` is no built-in test, so none of them can order
    // elements, and they are refused with the error for things not comparable.
    CaughtError caught = CatchError([&] { FQuickSort(gNoRef, mixed, test, gNoRef); });
    EXPECT_EQ(caught.error, c.error) << c.test;
    ExpectUnlocked(mixed);
  }
  RefVar notAnArray(MAKEINT(3));
  RefVar anyTest(Intern("<"));
  EXPECT_EQ(CatchError([&] { FQuickSort(gNoRef, notAnArray, anyTest, gNoRef); }).error, kFramesErrNotAnArray);
  // A read-only array is refused before anything moves.
  RefVar readOnly(MakeArray(3));
  MakeReadOnly(readOnly);
  RefVar less(Intern("<"));
  // The elements were not set to numbers, so the read-only error also shows that the check comes
  // before the comparisons.
  EXPECT_EQ(CatchError([&] { FStableSort(gNoRef, readOnly, less, gNoRef); }).error, kFramesErrReadOnly);
}

// The answer is neither an integer nor nil, which makes it an error for a sort but a match for a
// linear search.
Ref HostAnswersSymbol(const RefVar&, const RefVar&, const RefVar&) {
  return Intern("yes");
}

TEST_F(SortingNativesTest, FunctionTestsAnswerOrdersOrEquality) {
  RefVar array(MakeArray(3));
  for (long i = 0; i < 3; ++i)
    SetArraySlotRef(array, i, MAKEINT(i));
  RefVar test(MakeCFunction(HostAnswersSymbol, 2, nullptr));
  RefVar item(MAKEINT(1));
  RefVar zero(MAKEINT(0));
  // Ordering use: -48406 naming the answer.
  CaughtError caught = CatchError([&] { FQuickSort(gNoRef, array, test, gNoRef); });
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
  // The exception carries the offending answer itself, not one of the elements compared.
  EXPECT_EQ(caught.value, Intern("yes"));
  // Equality use: anything but an integer or NIL means equal.
  EXPECT_EQ(FLSearch(gNoRef, array, item, zero, test, gNoRef), MAKEINT(0));
  // A start before the first element is an error, whereas a start equal to the length, as with 3
  // below, leaves nothing to search and gives nil.
  RefVar start(MAKEINT(-1));
  EXPECT_EQ(CatchError([&] { FLSearch(gNoRef, array, item, start, test, gNoRef); }).error,
            kFramesErrOutOfBounds);
  RefVar three(MAKEINT(3));
  EXPECT_EQ(FLSearch(gNoRef, array, item, three, test, gNoRef), NILREF);
}

}  // namespace
