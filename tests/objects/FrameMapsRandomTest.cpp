// A seeded random walk over frames that share, extend, sort and flatten their maps: slots are set and
// removed in any capitalisation, frames are cloned and made from each other's maps, and after every
// step every frame is checked against a plain model of its slots. Part of each walk runs with a
// collection at every allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/objects/ObjectTestSupport.h"

namespace {

// Keeps each heap frame paired with a plain map of its slots and looks for any difference between
// the two. FrameWalk holds the frames in one heap array and their models at the same indexes; Step
// draws one operation and applies it to both sides, and Check then reads the frames back. Both
// draw from one generator, so the order of calls is part of what a seed reproduces. The test stops
// at the first difference and names the seed and step.
constexpr long kFrames = 6;
// Slot values come from a counter that starts at 1, so this cannot be mistaken for one.
constexpr long kNil = LONG_MIN;  // the model's NIL value

using Model = std::map<std::string, long>;  // lower-case name -> value

std::vector<std::string> NamePool() {
  std::vector<std::string> names = {"_proto", "_parent", "mixedCase"};
  for (char c = 'a'; c <= 'z'; ++c)
    names.push_back(std::string(1, c));
  for (int k = 10; k < 22; ++k)
    names.push_back("k" + std::to_string(k));
  return names;
}

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class FrameWalk {
 public:
  FrameWalk(unsigned seed) : fRandom(seed), fNames(NamePool()), fFrames(AllocateArray(NILREF, kFrames)) {
    fModels.resize(kFrames);
    for (long k = 0; k < kFrames; ++k) {
      // The frame goes into a local first: the allocation may move the array, and a slot address
      // worked out before it would be stale.
      Ref made = AllocateFrame();
      Slots(fFrames)[k] = made;
    }
  }

  void Step() {
    long i = Pick(kFrames);
    long j = Pick(kFrames);
    // The case counts are the weights out of 20: eight set a slot, four remove one, two clone, and
    // the other six operations have one each.
    switch (Pick(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7: {
        std::string name = AnyName();
        long value = ++fCounter;
        RefVar frame(Frame(i));
        RefVar tag(Intern(Spelled(name).c_str()));
        SetFrameSlot(frame, tag, MAKEINT(value));
        fModels[i][Lower(name)] = value;
        break;
      }
      case 8:
      case 9:
      case 10:
      case 11: {
        // The empty test must come first, since ModelName on an empty model would divide by zero
        // in Pick. One time in four the name comes from the whole pool, so absent tags are removed
        // too.
        std::string name = fModels[i].empty() || Pick(4) == 0 ? AnyName() : ModelName(i);
        RefVar frame(Frame(i));
        RefVar tag(Intern(Spelled(name).c_str()));
        RemoveSlot(frame, tag);
        fModels[i].erase(Lower(name));
        break;
      }
      case 12:
      case 13: {
        RefVar frame(Frame(i));
        Ref copy = gHeap->Clone(frame);
        // i and j may be equal; the frame is then replaced by its own clone and the model stays as
        // it was.
        Slots(fFrames)[j] = copy;
        fModels[j] = fModels[i];
        break;
      }
      case 14: {
        RefVar frame(Frame(i));
        // The slots do not change, so neither does the model; only later additions have to go to
        // an extension map.
        SharedFrameMap(frame);
        break;
      }
      case 15: {
        RefVar frame(Frame(i));
        RefVar map(SharedFrameMap(frame));
        Ref made = AllocateFrameWithMap(map);
        Slots(fFrames)[j] = made;
        // Built apart from fModels, because with i equal to j the loop would otherwise read the
        // model it is changing. The new frame has the same tags, all with NIL values.
        Model model;
        for (const auto& slot : fModels[i])
          model[slot.first] = kNil;
        fModels[j] = model;
        break;
      }
      case 16: {
        // A map made from tags, over the shared map of another frame or over nothing.
        bool over = Pick(2) == 0;
        Model model;
        RefVar supermap;
        if (over) {
          RefVar frame(Frame(i));
          supermap = SharedFrameMap(frame);
          for (const auto& slot : fModels[i])
            model[slot.first] = kNil;
        }
        std::vector<std::string> fresh;
        for (long n = Pick(6); n > 0; --n) {
          std::string name = AnyName();
          // Skips a name that the supermap or this batch already has in any capitalisation: a
          // repeated tag would make the map longer than the model.
          if (model.count(Lower(name))) continue;
          model[Lower(name)] = kNil;
          fresh.push_back(name);
        }
        RefVar tags(MakeArray(static_cast<long>(fresh.size())));
        for (size_t k = 0; k < fresh.size(); ++k) {
          Ref tag = Intern(Spelled(fresh[k]).c_str());
          Slots(tags)[k] = tag;
        }
        RefVar map(AllocateMapWithTags(supermap, tags));
        Ref made = AllocateFrameWithMap(map);
        Slots(fFrames)[j] = made;
        fModels[j] = model;
        break;
      }
      case 17: {
        Ref made = AllocateFrame();
        Slots(fFrames)[j] = made;
        fModels[j].clear();
        break;
      }
      case 18:
        GC();
        break;
      default: {
        // Fill a frame past the sort threshold.
        RefVar frame(Frame(i));
        for (int k = 10; k < 22; ++k) {
          std::string name = "k" + std::to_string(k);
          RefVar tag(Intern(Spelled(name).c_str()));
          // The twelve names alone stay below the 21 tags at which a map is sorted; a frame with
          // nine other slots reaches it.
          SetFrameSlot(frame, tag, MAKEINT(++fCounter));
          fModels[i][name] = fCounter;
        }
        break;
      }
    }
  }

  // Every frame against its model: length, map size, tag names, every value by name and by offset,
  // and sorted maps in order. Answers "" or the first difference.
  std::string Check() {
    for (long k = 0; k < kFrames; ++k) {
      std::string problem = CheckFrame(k);
      if (!problem.empty()) return "frame " + std::to_string(k) + ": " + problem;
    }
    return "";
  }

 private:
  // Needs n above zero. The standard fixes the output of mt19937, so with plain modulo a seed
  // gives the same draws on every platform, which uniform_int_distribution does not promise.
  long Pick(long n) { return static_cast<long>(fRandom() % static_cast<unsigned long>(n)); }
  Ref Frame(long k) { return Slots(fFrames)[k]; }
  std::string AnyName() { return fNames[static_cast<size_t>(Pick(static_cast<long>(fNames.size())))]; }
  std::string ModelName(long k) {
    auto it = fModels[k].begin();
    std::advance(it, Pick(static_cast<long>(fModels[k].size())));
    return it->first;
  }
  // The name in a random capitalisation.
  std::string Spelled(std::string name) {
    for (char& c : name) {
      if (Pick(3) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
  }

  std::string CheckFrame(long k) {
    RefVar frame(Frame(k));
    const Model& model = fModels[k];
    if (!IsFrame(frame)) return "not a frame";
    long length = Length(frame);
    if (length != static_cast<long>(model.size()))
      return "length " + std::to_string(length) + " for " + std::to_string(model.size());
    RefVar map(ObjectPtr(frame)->objClass);
    if (ComputeMapSize(map) != length) return "map size " + std::to_string(ComputeMapSize(map));
    std::vector<SortedMapTag> tags(static_cast<size_t>(length));
    // The 0 asks for map order, so the entry at each index names the slot at that offset.
    GetFrameMapTags(frame, tags.data(), 0);
    std::set<std::string> seen;
    for (long offset = 0; offset < length; ++offset) {
      Ref tag = tags[static_cast<size_t>(offset)].tag;
      if (!IsSymbol(tag)) return "a tag that is no symbol at " + std::to_string(offset);
      std::string name = Lower(SymbolName(tag));
      // With the lengths equal, no repeats and no extra tags together prove that no model name is
      // missing.
      if (!seen.insert(name).second) return "tag " + name + " twice";
      auto it = model.find(name);
      if (it == model.end()) return "extra tag " + name;
      Ref expected = it->second == kNil ? NILREF : MAKEINT(it->second);
      if (ObjectPtr(frame)->Slots()[offset] != expected) return "value of " + name + " at its offset";
      if (FindOffset(map, tag) != offset) return "offset of " + name;
    }
    for (const std::string& name : fNames) {
      // This draws a new spelling from the walk's generator and may allocate, so checking moves
      // the random sequence on and can itself cause a collection.
      RefVar tag(Intern(Spelled(name).c_str()));
      auto it = model.find(Lower(name));
      bool present = it != model.end();
      // A slot that holds NIL still counts as present, which the value test below cannot tell from
      // an absent one.
      if (FrameHasSlotRef(frame, tag) != (present ? 1 : 0)) return "presence of " + name;
      Ref expected = !present || it->second == kNil ? NILREF : MAKEINT(it->second);
      if (GetFrameSlotRef(frame, tag) != expected) return "value of " + name;
    }
    // Slot 0 of a map is its supermap, so this climbs from the frame's own map to the root.
    for (Ref m = map; NOTNIL(m); m = ObjectPtr(m)->Slots()[0]) {
      ObjHeader* object = ObjectPtr(m);
      if (!(RINT(object->objClass) & kMapSorted)) continue;
      Ref* own = object->Slots() + 1;
      // The array length counts the supermap slot as well: a length of 4 means three tags, and t
      // takes 0 and 1 to compare both neighbouring pairs.
      for (long t = 0; t + 2 < UnsafeArrayLength(object); ++t) {
        if (SymbolCompare(own[t], own[t + 1]) >= 0) return "a sorted map out of order";
      }
    }
    return "";
  }

  std::mt19937 fRandom;
  std::vector<std::string> fNames;
  RefVar fFrames;
  // Entry k describes the frame in slot k of fFrames; every step that replaces or changes one must
  // do the same to the other.
  std::vector<Model> fModels;
  // Raised before each write, so no two writes share a value and one left at the wrong offset
  // shows up.
  long fCounter = 0;
};

}  // namespace

using FrameMapsRandomTest = ObjectHeapTest;

TEST_F(FrameMapsRandomTest, FramesAgreeWithAPlainModelThroughRandomChanges) {
  for (unsigned seed : {1u, 2u, 3u}) {
    FrameWalk walk(seed);
    for (int step = 0; step < 3000; ++step) {
      // The first steps run with a collection at every allocation.
      gHeap->SetCollectOnEveryAllocation(step < 300);
      walk.Step();
      std::string problem = walk.Check();
      ASSERT_EQ(problem, "") << "seed " << seed << ", step " << step;
      if (step % 500 == 0) ExpectSoundHeap();
    }
    gHeap->SetCollectOnEveryAllocation(false);
    GC();
    ExpectSoundHeap(true);
    ASSERT_EQ(walk.Check(), "") << "seed " << seed << " after collecting";
  }
}
