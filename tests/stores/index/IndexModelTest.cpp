// A randomised test of whole indexes against a std::multimap model that keeps each key's items in the
// order added, over a table of index kinds. Random adds (present entries too, refused with 1) and
// removals (absent ones too: 2), and at random points walks both ways, steps from remembered
// positions, finds, nearest finds and stop-test searches on random keys, store commits and aborts
// (after which the model goes back to its last commit). After every step the tree is checked straight
// from the store: its invariants hold, its entries are the model's, and no object is left over.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <tuple>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "tests/objects/SortTableFixture.h"
#include "tests/stores/index/IndexChecker.h"
#include "tests/stores/index/IndexTestSupport.h"

using namespace index_test;

namespace index_model_test {
namespace {

struct KeyLess {
  TSoupIndex* index;
  bool operator()(const SKey& a, const SKey& b) const { return index->CompareKeys(a, b) < 0; }
};
using Model = std::multimap<SKey, SKey, KeyLess>;

struct IndexKind {
  const char* name;
  IndexInfo info;
  bool sortTable;
  // A random key of the kind.
  std::function<SKey(std::mt19937&)> key;
  long dataRange;  // data items are drawn from [0, dataRange)
  long steps;
  // The walk starts from a hand-built tree of long keys whose leaves hold one key each, so that
  // removing an internal key empties the leaf its successor comes from.
  bool seeded = false;
};

SKey RandomText(std::mt19937& random, long maxLength, const char16_t* alphabet, size_t letters) {
  std::u16string text;
  long length = 1 + long(random() % uint32_t(maxLength));
  for (long i = 0; i < length; i++)
    text.push_back(alphabet[random() % letters]);
  return StringKey(text);
}

std::vector<IndexKind> Kinds() {
  IndexInfo unique = Description(kLongKey, kLongKey);
  unique.duplicates = 0;
  IndexInfo descending = Description(kStringKey, kLongKey, 0xFFFFFFFF, 0xFF, 1);
  IndexInfo multi = Description(kMultiKey, kLongKey, SubKeyTypes({kLongKey, kStringKey}), 0x01);
  return {
      {"long keys without duplicates", unique, false,
       [](std::mt19937& random) { return LongKey(long(random() % 1500) - 200); }, 1 << 30, 3000, true},
      {"long keys with duplicate chains", Description(kLongKey, kLongKey), false,
       [](std::mt19937& random) { return LongKey(long(random() % 6)); }, 700, 2500},
      {"strings under a sort table", Description(kStringKey, kLongKey), true,
       [](std::mt19937& random) { return RandomText(random, 39, u"aAbBcéE", 7); }, 4, 3000},
      {"descending strings", descending, false,
       // One letter repeated: within a letter, longer keys sort first, so that full leaves of short
       // keys split next to long ones and leave leaves of a single key.
       [](std::mt19937& random) {
         char16_t letter = char16_t(u'a' + random() % 26);
         return StringKey(std::u16string(1 + random() % 39, letter));
       },
       2, 3000},
      {"two-slot keys with missing sub-keys", multi, false,
       [](std::mt19937& random) {
         bool noNumber = random() % 5 == 0;
         bool noText = random() % 5 == 0;
         SKey text = RandomText(random, 12, u"xyz", 3);
         std::string bytes(reinterpret_cast<const char*>(text.Value()), text.Length());
         return MultiKey({noNumber ? MissingSub() : FixedSub(long(random() % 40)),
                          noText ? MissingSub() : VariableSub(bytes)});
       },
       3, 3000},
  };
}

long Data(const SKey& data) {
  return long(data);
}

class IndexModel : public IndexTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    fTable = sort_test::LatinTable();
  }

  // The model's entries in order.
  std::vector<IndexEntry> Entries(const Model& model) {
    std::vector<IndexEntry> entries;
    for (const auto& [key, data] : model)
      entries.push_back({key, data});
    return entries;
  }
  bool SameKey(const SKey& a, const SKey& b) { return fIndex->CompareKeys(a, b) == 0; }
  void ExpectEntry(const IndexEntry& expected, const SKey& key, const SKey& data, const char* what) {
    EXPECT_TRUE(SameKey(expected.key, key)) << what << " at step " << fStep;
    EXPECT_EQ(Data(expected.data), Data(data)) << what << " at step " << fStep;
  }
  void ExpectSameEntries(const std::vector<IndexEntry>& expected, const std::vector<IndexEntry>& actual,
                         const char* what) {
    ASSERT_EQ(expected.size(), actual.size()) << what << " at step " << fStep;
    for (size_t i = 0; i < expected.size(); i++)
      ExpectEntry(expected[i], actual[i].key, actual[i].data, what);
  }

  void CheckTree(const Model& model) {
    TIndexChecker checker(fIndex, fStore.get());
    TreeContents contents = checker.Check();
    fInternalKeys = contents.internalKeys;
    fRootKeys = contents.rootKeys;
    ASSERT_TRUE(contents.sound) << "at step " << fStep;
    ExpectSameEntries(Entries(model), contents.entries, "tree");
    std::set<unsigned long> expected = fBaseline;
    expected.insert(contents.nodeIds.begin(), contents.nodeIds.end());
    ASSERT_EQ(StoreObjects(fStore.get()), expected) << "at step " << fStep;
  }

  void Walk(const Model& model, bool forward) {
    std::vector<IndexEntry> walked;
    SKey key;
    SKey data;
    long result = forward ? fIndex->First(&key, &data) : fIndex->Last(&key, &data);
    while (result == 0 && walked.size() <= model.size()) {
      walked.push_back({key, data});
      SKey k = key;
      SKey d = data;
      result = forward ? fIndex->Next(k, d, 0, &key, &data) : fIndex->Prior(k, d, false, &key, &data);
    }
    EXPECT_EQ(result, model.empty() ? 2 : 3) << "at step " << fStep;
    std::vector<IndexEntry> expected = Entries(model);
    if (!forward) std::reverse(expected.begin(), expected.end());
    ExpectSameEntries(expected, walked, forward ? "forward walk" : "backward walk");
  }

  void Find(const Model& model, const SKey& sought) {
    SKey key;
    SKey data;
    long result = fIndex->Find(sought, &key, &data, true);
    auto at = model.lower_bound(sought);
    if (at == model.end()) {
      EXPECT_EQ(result, 3) << "find at step " << fStep;
      return;
    }
    EXPECT_EQ(result, SameKey(at->first, sought) ? 0 : 2) << "find at step " << fStep;
    ExpectEntry({at->first, at->second}, key, data, "find");
  }

  // What a nearest find at or below sought answers, and the entry (model.end() for none).
  std::pair<long, Model::const_iterator> ExpectedPrior(const Model& model, const SKey& sought, bool strict) {
    auto below = model.lower_bound(sought);
    auto above = model.upper_bound(sought);
    bool present = below != above;
    if (!strict && present) return {0, std::prev(above)};
    if (below == model.begin()) return {3, model.end()};
    return {present ? 0 : 2, std::prev(below)};
  }

  void FindPrior(const Model& model, const SKey& sought, bool strict) {
    SKey key;
    SKey data;
    long result = fIndex->FindPrior(sought, &key, &data, true, strict);
    auto [expected, at] = ExpectedPrior(model, sought, strict);
    EXPECT_EQ(result, expected) << "find prior at step " << fStep;
    if (at != model.end()) ExpectEntry({at->first, at->second}, key, data, "find prior");
  }

  // The model's step from an entry, as `Next` and `Prior` take it; model.end() for none.
  Model::const_iterator Step(const Model& model, Model::const_iterator at, bool forward, long mode) {
    if (forward) {
      if (mode == 1) return model.upper_bound(at->first);
      auto next = std::next(at);
      return mode == 2 && next != model.end() && !SameKey(next->first, at->first) ? model.end() : next;
    }
    if (mode == 1) {
      auto first = model.lower_bound(at->first);
      return first == model.begin() ? model.end() : std::prev(first);
    }
    if (at == model.begin()) return model.end();
    auto previous = std::prev(at);
    return mode == 2 && !SameKey(previous->first, at->first) ? model.end() : previous;
  }

  // A position found from a random key, then steps from its state in random directions and modes.
  void StateSteps(const Model& model, std::mt19937& random, const SKey& sought) {
    uint8_t field[kIndexNodeSize];
    fIndex->kfAssembleKeyField(field, sought, nullptr);
    IndexState state;
    long result = 0;
    long expected = 3;
    Model::const_iterator at = model.end();
    switch (random() % 3) {
      case 0:
        result = fIndex->FindAndGetState(field, &state);
        at = model.lower_bound(sought);
        expected = at == model.end() ? 3 : SameKey(at->first, sought) ? 0 : 2;
        break;
      case 1:
        result = fIndex->FindLastAndGetState(field, &state);
        at = model.empty() ? model.end() : std::prev(model.end());
        expected = model.empty() ? 3 : 0;
        break;
      default: {
        bool strict = random() % 2 == 0;
        result = fIndex->FindPriorAndGetState(field, strict, &state);
        std::tie(expected, at) = ExpectedPrior(model, sought, strict);
      }
    }
    EXPECT_EQ(result, expected) << "state at step " << fStep;
    for (int i = 0; i < 8 && result != 3 && at != model.end() && !HasFailure(); i++) {
      SKey key;
      SKey data;
      fIndex->kfDisassembleKeyField(field, &key, &data);
      ExpectEntry({at->first, at->second}, key, data, "state");
      bool forward = random() % 2 == 0;
      long mode = long(random() % 3);
      at = Step(model, at, forward, mode);
      result = fIndex->MoveUsingState(forward, mode, field, &state);
      EXPECT_EQ(result, at == model.end() ? 3 : 0) << "step from a state at step " << fStep;
    }
    Cache()->Commit(fIndex);
  }

  struct StopTest {
    TSoupIndex* index;
    SKey threshold;
    bool forward;
  };
  static long StopAtThreshold(const SKey& key, const SKey&, void* refCon) {
    auto* test = static_cast<StopTest*>(refCon);
    long order = test->index->CompareKeys(key, test->threshold);
    return test->forward ? order >= 0 : order <= 0;
  }

  // A walk from a random entry (or from the first) to the first entry past a random key.
  void Search(const Model& model, std::mt19937& random, const SKey& threshold) {
    bool forward = random() % 2 == 0;
    StopTest test{fIndex, threshold, forward};
    bool fromFirst = model.empty() || random() % 4 == 0;
    auto at = model.begin();
    if (!fromFirst) std::advance(at, long(random() % model.size()));
    SKey key;
    SKey data;
    long result = fIndex->Search(forward, fromFirst ? nullptr : &at->first, fromFirst ? nullptr : &at->second,
                                 StopAtThreshold, &test, &key, &data);
    if (model.empty()) {
      EXPECT_EQ(result, 2) << "search at step " << fStep;
      return;
    }
    if (!fromFirst || !StopAtThreshold(at->first, at->second, &test)) {
      do
        at = Step(model, at, forward, 0);
      while (at != model.end() && !StopAtThreshold(at->first, at->second, &test));
    }
    EXPECT_EQ(result, at == model.end() ? 3 : 0) << "search at step " << fStep;
    if (at != model.end()) ExpectEntry({at->first, at->second}, key, data, "search");
  }

  // A root of 3 keys over 4 nodes of 3 keys, each over 4 leaves of one key: keys 40, 80, ... in order,
  // with data key + 1000.
  void Seed(Model* model) {
    long next = 0;
    auto take = [&] {
      next += 40;
      model->insert({LongKey(next), LongKey(next + 1000)});
      return next;
    };
    std::vector<long> rootKeys;
    std::vector<unsigned long> middles;
    for (int m = 0; m < 4; m++) {
      std::vector<long> keys;
      std::vector<unsigned long> leaves;
      for (int l = 0; l < 4; l++) {
        leaves.push_back(MakeLeaf(fIndex, {take()}));
        if (l < 3) keys.push_back(take());
      }
      middles.push_back(MakeInner(fIndex, keys, leaves));
      if (m < 3) rootKeys.push_back(take());
    }
    fIndex->SetRootNode(MakeInner(fIndex, rootKeys, middles));
    CheckTree(*model);
  }

  TSoupIndex* fIndex = nullptr;
  std::vector<uint8_t> fTable;
  std::set<unsigned long> fBaseline;
  long fStep = 0;
  // Keys of internal nodes below the root, and of an internal root, after the last step.
  std::vector<SKey> fInternalKeys;
  std::vector<SKey> fRootKeys;
};

TEST_P(IndexModel, RandomUpdatesAgreeWithTheModel) {
  IndexKind kind = Kinds()[GetParam()];
  SCOPED_TRACE(kind.name);
  fIndex = MakeIndex(kind.info, kind.sortTable ? sort_test::AsTable(fTable) : nullptr);
  fBaseline = StoreObjects(fStore.get());
  std::mt19937 random(20261214 + uint32_t(GetParam()));
  Model model(KeyLess{fIndex});
  if (kind.seeded) Seed(&model);
  Model committed = model;
  fWrapper->LockStore();
  for (fStep = 0; fStep < kind.steps && !HasFatalFailure(); fStep++) {
    uint32_t choice = random() % 100;
    SKey key = kind.key(random);
    SKey data = LongKey(long(random() % uint32_t(kind.dataRange)));
    if (choice < 50) {
      auto [first, last] = model.equal_range(key);
      bool keyPresent = first != last;
      bool entryPresent = false;
      for (auto at = first; at != last; ++at)
        entryPresent |= Data(at->second) == Data(data);
      long expected = entryPresent || (keyPresent && kind.info.duplicates != 2) ? kIndexErrDuplicateEntry : 0;
      ASSERT_EQ(StoreErrorThrownBy([&] { fIndex->Add(key, data); }), expected) << "add at step " << fStep;
      if (expected == 0) model.insert({key, data});
    } else if (choice < 88) {
      // Mostly entries that are there, often of keys in internal nodes, whose removal takes a
      // successor from a leaf.
      const std::vector<SKey>& internal = random() % 2 == 0 ? fRootKeys : fInternalKeys;
      if (!internal.empty() && random() % 3 == 0) {
        key = internal[random() % internal.size()];
        data = model.lower_bound(key)->second;
      } else if (!model.empty() && random() % 4 != 0) {
        auto at = model.begin();
        std::advance(at, long(random() % model.size()));
        key = at->first;
        data = at->second;
      }
      auto [first, last] = model.equal_range(key);
      auto match = first;
      while (match != last && Data(match->second) != Data(data))
        ++match;
      long thrown = 0;
      long result = -1;
      thrown = StoreErrorThrownBy([&] { result = fIndex->Delete(key, data); });
      if (first == last) {
        EXPECT_EQ(result, 2) << "delete at step " << fStep;
        EXPECT_EQ(fIndex->LastStatus(), 2);
      } else if (match == last) {
        EXPECT_EQ(thrown, kIndexErrNoSuchData) << "delete at step " << fStep;
      } else {
        ASSERT_EQ(thrown, 0) << "delete at step " << fStep;
        EXPECT_EQ(result, 0) << "delete at step " << fStep;
        model.erase(match);
      }
    } else if (choice < 90) {
      Walk(model, true);
      Walk(model, false);
    } else if (choice < 95) {
      Find(model, key);
      FindPrior(model, key, random() % 2 == 0);
      StateSteps(model, random, kind.key(random));
      Search(model, random, kind.key(random));
    } else if (choice < 98) {
      fWrapper->UnlockStore();
      fWrapper->LockStore();
      committed = model;
    } else {
      fWrapper->Abort();
      EXPECT_EQ(fIndex->StoreAborted(), 0);
      fWrapper->LockStore();
      model = committed;
    }
    CheckTree(model);
  }
  fWrapper->UnlockStore();
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexModel, ::testing::Range(size_t(0), Kinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Kinds()[info.param].name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace index_model_test
