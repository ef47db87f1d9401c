// A randomised run of adds in all four modes, changes, replaces, removes, undos and index adds and
// removes on a soup with int, real, string, symbol and multi-slot indexes. After every step each index,
// walked with First and Next, holds exactly the (key, object id) pairs of a model, in key order, and
// every stored entry reads back as the model's frame. The same run on stores too small to take every
// write checks that a failed call leaves the store, every index and the next unique id as they were.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "objects/Cloning.h"
#include "soups/EntryChanges.h"
#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "soups/PlainSoups.h"
#include "soups/SoupIndexing.h"
#include "stores/PermObjects.h"
#include "stores/StoreErrors.h"
#include "stores/index/SoupIndex.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// One entry as the model keeps it: the indexed slots, each possibly absent.
struct SModelEntry {
  long uniqueId = 0;
  std::optional<long> i;
  std::optional<double> r;
  std::optional<std::string> s;
  std::optional<std::string> y;
};

class SoupIndexingModelTest : public SoupLayerTest {
 protected:
  void MakeSoup() {
    RefVar indexes(ArrayOf({IndexSpec("i", "int"), IndexSpec("r", "real"), IndexSpec("s", "string"),
                            IndexSpec("y", "symbol"), MultiSpec({"s", "i"}, {"string", "int"})}));
    RefVar name(MakeString("Model"));
    fSoup = StoreCreateSoup(Frame(), name, indexes);
    fEntries = MakeArrayOfClassArray(0);
  }
  void SetUp() override {
    SoupLayerTest::SetUp();
    AddGCRoot(fSoup);
    AddGCRoot(fEntries);
  }
  void TearDown() override {
    fSoup = NILREF;
    fEntries = NILREF;
    SoupLayerTest::TearDown();
  }

  SModelEntry RandomEntry() {
    SModelEntry entry;
    if (Chance(4)) entry.i = static_cast<long>(fRandom() % 20) - 10;
    if (Chance(4)) {
      int pick = static_cast<int>(fRandom() % 6);
      entry.r = pick == 0 ? std::nan("") : (static_cast<double>(fRandom() % 9) - 4) / 2.0;
    }
    if (Chance(4)) entry.s = std::string(1, static_cast<char>('a' + fRandom() % 5)) + "x";
    if (Chance(4)) entry.y = std::string(1, static_cast<char>('p' + fRandom() % 4));
    return entry;
  }
  bool Chance(unsigned outOf) { return fRandom() % outOf != 0; }

  static Ref FrameOf(const SModelEntry& model) {
    RefVar frame(AllocateFrame());
    if (model.i) SetSlot(frame, "i", MAKEINT(*model.i));
    if (model.r) {
      RefVar real(MakeReal(*model.r));
      SetSlot(frame, "r", real);
    }
    if (model.s) {
      RefVar text(MakeString(model.s->c_str()));
      SetSlot(frame, "s", text);
    }
    if (model.y) SetSlot(frame, "y", Intern(model.y->c_str()));
    return frame.Get();
  }

  // Checks every index and every stored entry against the model.
  void Verify(const char* step) {
    SCOPED_TRACE(step);
    RefVar persistent(SoupPersistent(RefVar(fSoup)));
    RefVar indexes(GetSlot(persistent, "indexes"));
    for (long k = 1; k < Length(indexes); ++k) {
      RefVar description(GetArraySlotRef(indexes.Get(), k));
      TSoupIndex* index = IndexObjectOf(RefVar(fSoup), description.Get());
      ASSERT_NE(index, nullptr);
      std::vector<std::pair<SKey, unsigned long>> expected;
      for (const auto& [id, model] : fModel) {
        RefVar frame(FrameOf(model));
        SKey key;
        bool truncatable = false;
        if (GetEntrySKey(frame, description, &key, &truncatable)) expected.emplace_back(key, id);
      }
      std::vector<std::pair<SKey, unsigned long>> walked;
      SKey key;
      SKey data;
      long result = index->First(&key, &data);
      while (result == 0) {
        walked.emplace_back(key, static_cast<unsigned long>(static_cast<long>(data)));
        SKey nextKey;
        SKey nextData;
        result = index->Next(key, data, 0, &nextKey, &nextData);
        key = nextKey;
        data = nextData;
      }
      ASSERT_GT(result, 0) << "index " << k;
      ASSERT_EQ(walked.size(), expected.size()) << "index " << k;
      for (size_t w = 0; w < walked.size(); ++w) {
        if (w > 0) {
          EXPECT_LE(index->CompareKeys(walked[w - 1].first, walked[w].first), 0) << "index " << k;
        }
        auto match = std::find_if(expected.begin(), expected.end(), [&](const auto& pair) {
          return pair.second == walked[w].second && index->CompareKeys(pair.first, walked[w].first) == 0;
        });
        ASSERT_NE(match, expected.end()) << "index " << k << " pair " << w;
        expected.erase(match);
      }
    }
    for (const auto& [id, model] : fModel) {
      RefVar stored(LoadPermObject(Wrapper(), id, nullptr));
      EXPECT_EQ(GetSlot(stored, "_uniqueID"), MAKEINT(model.uniqueId));
      Ref i = GetSlot(stored, "i");
      EXPECT_EQ(model.i ? MAKEINT(*model.i) : NILREF, i);
      RefVar r(GetSlot(stored, "r"));
      if (model.r) {
        ASSERT_TRUE(IsReal(r));
        double value = CoerceToDouble(r);
        EXPECT_TRUE(value == *model.r || (std::isnan(value) && std::isnan(*model.r)));
      } else {
        EXPECT_EQ(r.Get(), NILREF);
      }
      Ref s = GetSlot(stored, "s");
      EXPECT_EQ(model.s ? *model.s : "(not a string)", Text(s));
      Ref y = GetSlot(stored, "y");
      if (model.y) {
        EXPECT_TRUE(IsSymbolNamed(y, model.y->c_str()));
      } else {
        EXPECT_EQ(y, NILREF);
      }
    }
  }

  long NextUid() { return static_cast<long>(RINT(GetSlot(RefVar(fSoup), "indexnextuid"))); }

  // One random step; answers whether it succeeded (a refused or failed step changes no model).
  bool Step() {
    RefVar soup(fSoup);
    RefVar entries(fEntries);
    int kind = static_cast<int>(fRandom() % 10);
    long count = Length(entries);
    if (kind <= 3 || count == 0) {
      SModelEntry model = RandomEntry();
      RefVar frame(FrameOf(model));
      static constexpr long kModes[] = {6, 7, 0, 1};
      long mode = kModes[fRandom() % 4];
      long next = NextUid();
      model.uniqueId = next;
      if ((mode & kAddNewUniqueId) == 0) {
        // Often a fresh id above the next, sometimes one already taken.
        model.uniqueId = Chance(5) || fModel.empty() ? next + static_cast<long>(fRandom() % 3)
                                                     : fModel.begin()->second.uniqueId;
        SetSlot(frame, "_uniqueID", MAKEINT(model.uniqueId));
      }
      CaughtError caught = CatchError([&] { CommonSoupAddEntry(soup, frame, mode); });
      fLastError = caught.error;
      if (caught.thrown) {
        EXPECT_FALSE(IsSoupEntry(frame.Get()));
        return false;
      }
      EXPECT_TRUE(IsSoupEntry(frame.Get()));
      fModel[EntryObjectId(frame)] = model;
      AddArraySlot(entries, frame);
      return true;
    }
    long pick = static_cast<long>(fRandom() % static_cast<unsigned long>(count));
    RefVar entry(GetArraySlotRef(entries.Get(), pick));
    unsigned long id = EntryObjectId(entry);
    SModelEntry model = RandomEntry();
    model.uniqueId = fModel[id].uniqueId;
    RefVar replacement(FrameOf(model));
    CaughtError caught;
    switch (kind) {
      case 4:
      case 5: {
        // A change: the loaded frame gets the new slots.
        for (const char* slot : {"i", "r", "s", "y"})
          RemoveSlotNamed(entry, slot);
        for (const char* slot : {"i", "r", "s", "y"}) {
          RefVar value(GetSlot(replacement, slot));
          if (NOTNIL(value.Get())) SetSlot(entry, slot, value);
        }
        caught = CatchError([&] { EntryChange(entry); });
        if (caught.thrown) EntryUndoChanges(entry);
        break;
      }
      case 6:
        SetSlot(replacement, "_uniqueID", MAKEINT(model.uniqueId));
        caught = CatchError([&] { EntryReplace(entry, replacement); });
        if (caught.thrown) EntryUndoChanges(entry);
        break;
      case 7:
        SetSlot(entry, "i", MAKEINT(1000));
        EntryUndoChanges(entry);
        return true;
      case 8: {
        caught = CatchError([&] { EntryRemoveFromSoup(entry); });
        fLastError = caught.error;
        if (!caught.thrown) {
          fModel.erase(id);
          for (long k = pick; k + 1 < count; ++k)
            SetArraySlotRef(entries.Get(), k, GetArraySlotRef(entries.Get(), k + 1));
          SetLength(entries, count - 1);
        }
        return !caught.thrown;
      }
      default: {
        RefVar spec(IndexSpec("i", "int"));
        RefVar path(Intern("i"));
        bool indexed = NOTNIL(IndexPathToIndexDesc(RefVar(SoupPersistent(soup)), path, nullptr));
        caught =
            CatchError([&] { indexed ? PlainSoupRemoveIndex(soup, path) : PlainSoupAddIndex(soup, spec); });
        fLastError = caught.error;
        return !caught.thrown;
      }
    }
    fLastError = caught.error;
    if (!caught.thrown) fModel[id] = model;
    return !caught.thrown;
  }

  std::mt19937 fRandom{0x50FA};
  Ref fSoup = NILREF;     // collector roots
  Ref fEntries = NILREF;  // the entries held, in adding order
  std::map<unsigned long, SModelEntry> fModel;
  long fLastError = 0;  // the error of the last step that failed
};

TEST_F(SoupIndexingModelTest, EveryIndexFollowsTheModelThroughRandomSteps) {
  MakeSoup();
  long failures = 0;
  for (int step = 0; step < 300; ++step) {
    if (!Step()) ++failures;
    Verify(("step " + std::to_string(step)).c_str());
    if (HasFatalFailure()) return;
  }
  // Adds with a taken unique id are refused.
  EXPECT_GT(failures, 0);
  EXPECT_GT(fModel.size(), 10u);
}

TEST_F(SoupIndexingModelTest, AFailedWriteLeavesStoreIndexesAndNextIdAsTheyWere) {
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // A store that runs out of room at a random point of the run.
    fRandom.seed(0x0FA1 + run);
    RemoveTStore(fStore.get());
    fModel.clear();
    // The room left after the soup is made: enough for a few dozen entries.
    HostStorePtr probe = NewStore();
    fStore.swap(probe);
    fStoreFrame = RegisterTStore(fStore.get());
    MakeSoup();
    long total = 0;
    long used = 0;
    ASSERT_EQ(fStore->GetStoreSizes(&total, &used), 0);
    RemoveTStore(fStore.get());
    fStore = MakeHostStore(static_cast<unsigned long>(used) + 3000 + fRandom() % 6000);
    fStore->Format();
    fStoreFrame = RegisterTStore(fStore.get());
    MakeSoup();
    long writeFailures = 0;
    for (int step = 0; step < 400 && writeFailures < 12; ++step) {
      auto before = StoreContents(fStore.get());
      long next = NextUid();
      if (!Step()) {
        if (fLastError != kStoreErrBadIndex) ++writeFailures;
        EXPECT_EQ(StoreContents(fStore.get()), before) << "step " << step;
        EXPECT_EQ(NextUid(), next) << "step " << step;
      }
      Verify(("step " + std::to_string(step)).c_str());
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(writeFailures, 0);
  }
}

}  // namespace
