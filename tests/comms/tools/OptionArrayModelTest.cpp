// A seeded random sequence of inserts (at random and out-of-range indexes, lengths 0 to 80), variable
// inserts, removals, merges and sub-arrays on one option array with several iterators attached at random
// bounds, each step checked against a plain model: every option's bytes, and each iterator's bounds,
// current index and current option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "comms/tools/OptionArray.h"

namespace option_array_model_test {

using Bytes = std::vector<unsigned char>;

// The packed bytes of an option: header, data and zero padding.
Bytes Packed(unsigned long label, unsigned long flags, const Bytes& data) {
  // Starting from zeroes supplies the padding: 9 data bytes take 40, of which 24 are header, and
  // bytes 33 to 39 stay zero.
  Bytes bytes(PackedOptionSize(data.size()), 0);
  unsigned long words[3] = {label, data.size(), flags};
  std::memcpy(bytes.data(), words, sizeof words);
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty()) std::memcpy(bytes.data() + kOptionHeaderSize, data.data(), data.size());
  return bytes;
}

// Indexes into the model's options; -1 means no position, as on an empty array.
struct ModelIterator {
  long first = -1, last = -1, current = -1;
};

struct Model {
  std::vector<Bytes> options;
  std::vector<ModelIterator> iterators;

  long Count() const { return static_cast<long>(options.size()); }
  // `last` is clamped before `first` because `first` is limited by the clamped `last`. With three
  // options, 2..1 becomes 1..1, and 0..-1 becomes 0..0.
  void Bounds(ModelIterator& it, long first, long last) const {
    long n = Count();
    if (n < 1) {
      it = {};
      return;
    }
    it.last = last < 0 ? 0 : std::min(last, n - 1);
    it.first = first < 0 ? 0 : std::min(first, it.last);
    it.current = it.first;
  }
  // Past `last` the position becomes -1, and a further step goes to index 0, not to `first`. With
  // `last` 2 the walk runs 1, 2, -1, 0. When `last` is itself -1, the position stays at -1.
  static void Step(ModelIterator& it) {
    if (it.current != -1 && it.current >= it.last)
      it.current = -1;
    else if (it.current != it.last)
      ++it.current;
  }
  // Positions at or after the insert move up with their options: bounds 1..2 become 2..3 for an
  // insert at 1 and stay for one at 3. The clamped index is at least 0, so a position of -1 never
  // moves.
  void Insert(long index, const Bytes& packed) {
    index = std::clamp(index, 0l, Count());
    options.insert(options.begin() + index, packed);
    for (ModelIterator& it : iterators) {
      if (it.first >= index) ++it.first;
      if (it.last >= index) ++it.last;
      if (it.current >= index) ++it.current;
    }
  }
  // `first` moves down for removals before it, while `last` and `current` also move when their own
  // option goes. With bounds 1..2 and current 1, removing index 1 gives 1..1 and current 0, so the
  // next step lands on the option that slid into the gap.
  void Remove(long index) {
    if (index < 0 || index >= Count()) return;
    options.erase(options.begin() + index);
    for (ModelIterator& it : iterators) {
      if (it.first > index) --it.first;
      if (it.last >= index) --it.last;
      if (it.current >= index) --it.current;
    }
  }
  // The search restarts at `first` and leaves the iterator on the match, or at -1 when there is
  // none.
  long Find(ModelIterator& it, unsigned long label) const {
    it.current = it.first;
    while (it.current != -1) {
      // Removals can leave `first` past the end: an iterator at 0..0 on a single option becomes
      // 0..-1 when that option goes. The index is then skipped, and the step that follows ends the
      // search.
      if (it.current < Count()) {
        unsigned long word = 0;
        std::memcpy(&word, options[it.current].data(), sizeof word);
        if (word == label) return it.current;
      }
      Step(it);
    }
    return -1;
  }
  Bytes Block() const {
    Bytes all;
    for (const Bytes& each : options)
      all.insert(all.end(), each.begin(), each.end());
    return all;
  }
};

const unsigned long kLabels[] = {OptionLabel("siop"), OptionLabel("sbps"), OptionLabel("mdo "),
                                 OptionLabel("sid ")};

// All choices come from one generator, so a seed replays its walk. An added or dropped draw
// changes all the steps after it.
class Walk {
 public:
  explicit Walk(unsigned seed) : fRandom(seed) {}

  long Between(long low, long high) { return std::uniform_int_distribution<long>(low, high)(fRandom); }
  Bytes Data(unsigned long length) {
    Bytes data(length);
    for (unsigned char& byte : data)
      byte = static_cast<unsigned char>(Between(0, 255));
    return data;
  }
  // The upper limit is the last index of kLabels and has to follow its size.
  unsigned long Label() { return kLabels[Between(0, 3)]; }
  // An option in storage of its own (words, so that it is aligned).
  std::vector<unsigned long> Storage(const Bytes& packed) {
    // One word more than the division gives, so the buffer is never too short: 32 packed bytes get
    // 5 words.
    std::vector<unsigned long> words(packed.size() / 8 + 1);
    std::memcpy(words.data(), packed.data(), packed.size());
    return words;
  }
  // A small array of random options and its model.
  void SmallArray(TOptionArray& array, Model& model) {
    // Zero is possible, so empty arrays are merged and nested too.
    long count = Between(0, 3);
    for (long i = 0; i < count; ++i) {
      Bytes packed = Packed(Label(), kPlainOption | kOptionOpSet, Data(Between(0, 20)));
      std::vector<unsigned long> storage = Storage(packed);
      ASSERT_EQ(array.InsertOptionAt(i, reinterpret_cast<TOption*>(storage.data())), 0);
      model.Insert(i, packed);
    }
  }

  std::mt19937 fRandom;
};

// Returns void because the ASSERT macros need it. Count and size are compared first, which keeps
// the memcmp inside both blocks.
void Check(TOptionArray& array, const Model& model,
           const std::vector<std::unique_ptr<TOptionIterator>>& iterators, int step) {
  ASSERT_EQ(array.GetArrayCount(), model.Count()) << "step " << step;
  Bytes block = model.Block();
  ASSERT_EQ(array.PackedSize(), block.size()) << "step " << step;
  if (!block.empty()) {
    ASSERT_EQ(std::memcmp(array.Block(), block.data(), block.size()), 0) << "step " << step;
  }
  for (size_t k = 0; k < iterators.size(); ++k) {
    const ModelIterator& want = model.iterators[k];
    const TOptionIterator& it = *iterators[k];
    ASSERT_EQ(it.FirstBound(), want.first) << "step " << step << ", iterator " << k;
    ASSERT_EQ(it.LastBound(), want.last) << "step " << step << ", iterator " << k;
    ASSERT_EQ(it.CurrentIndex(), want.current) << "step " << step << ", iterator " << k;
    // The -1 is handled here because OptionAt takes a negative index as 0 and would give the first
    // option instead of null.
    TOption* option = want.current >= 0 ? array.OptionAt(want.current) : nullptr;
    ASSERT_EQ(it.CurrentOption(), option) << "step " << step << ", iterator " << k;
  }
}

}  // namespace option_array_model_test

namespace {

using option_array_model_test::Bytes;
using option_array_model_test::Model;
using option_array_model_test::ModelIterator;
using option_array_model_test::Packed;
using option_array_model_test::Walk;

// Of the 14 equally likely kinds six insert one option and three remove one, so the array tends to
// grow during a walk. Each change is made on the array first and then on the model, and the two
// are compared after each step.
TEST(OptionArrayModelTest, RandomChangesKeepBytesAndIteratorsRight) {
  // The corrected behaviour whatever the environment says, the switch as it was afterwards.
  struct Corrected {
    // The member initializer reads the old value before the constructor body overwrites it, and
    // the destructor restores it even when an ASSERT leaves the test early.
    int32_t saved = RomBugFixedState();
    Corrected() { RomBugFixedState() = 1; }
    ~Corrected() { RomBugFixedState() = saved; }
  } corrected;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Walk walk(seed);
    TOptionArray array;
    Model model;
    // Declared after the array, so an early return destroys the iterators first. They are held by
    // pointer so that they keep their addresses while the vector grows.
    std::vector<std::unique_ptr<TOptionIterator>> iterators;
    for (int step = 0; step < 400; ++step) {
      long count = model.Count();
      long kind = walk.Between(0, 13);
      if (kind <= 3) {  // insert
        long index = walk.Between(-3, count + 3);
        Bytes packed = Packed(walk.Label(), kPlainOption | kOptionOpSet, walk.Data(walk.Between(0, 80)));
        std::vector<unsigned long> storage = walk.Storage(packed);
        ASSERT_EQ(array.InsertOptionAt(index, reinterpret_cast<TOption*>(storage.data())), 0);
        model.Insert(index, packed);
      } else if (kind == 4) {  // variable insert: the tail from elsewhere
        long index = walk.Between(-1, count + 1);
        Bytes data = walk.Data(walk.Between(0, 80));
        // Anything from no tail at all to the whole data; the header's length counts fixed part
        // and tail together.
        unsigned long tail = walk.Between(0, static_cast<long>(data.size()));
        Bytes packed = Packed(walk.Label(), kAddressOption | kOptionOpSet, data);
        // This is a copy, so the overwrite below leaves `packed` intact for the model.
        std::vector<unsigned long> storage = walk.Storage(packed);
        Bytes tailBytes(data.end() - tail, data.end());
        // What the header's storage holds past the fixed part must not matter.
        std::memset(reinterpret_cast<char*>(storage.data()) + kOptionHeaderSize + data.size() - tail, 0xEE,
                    tail);
        ASSERT_EQ(array.InsertVarOptionAt(index, reinterpret_cast<TOption*>(storage.data()), tailBytes.data(),
                                          tail),
                  0);
        model.Insert(index, packed);
      } else if (kind <= 7) {  // remove, sometimes out of range
        long index = walk.Between(-2, count + 1);
        ASSERT_EQ(array.RemoveOptionAt(index), 0);
        model.Remove(index);
      } else if (kind == 8) {  // merge
        TOptionArray other;
        Model otherModel;
        walk.SmallArray(other, otherModel);
        ASSERT_EQ(array.Merge(&other), 0);
        // Appended without Model::Insert, because a merge leaves the bounds alone. The two differ
        // when `first` equals the old count: an insert at the end would raise it.
        for (const Bytes& each : otherModel.options)
          model.options.push_back(each);
      } else if (kind == 9) {  // a sub-array, read back
        TOptionArray inner;
        Model innerModel;
        walk.SmallArray(inner, innerModel);
        long index = walk.Between(-1, count + 1);
        Bytes innerBlock = innerModel.Block();
        long innerCount = innerModel.Count();
        // A sub-array's data is a count word followed by the packed options, so two options of 32
        // bytes give 72 bytes of data.
        Bytes data(sizeof innerCount + innerBlock.size());
        std::memcpy(data.data(), &innerCount, sizeof innerCount);
        std::copy(innerBlock.begin(), innerBlock.end(), data.begin() + sizeof innerCount);
        ASSERT_EQ(array.InsertSubArrayAt(index, &inner), 0);
        model.Insert(index, Packed(kSubArrayLabel, kPlainOption | kOptionOpSet, data));
        TOptionArray back;
        // `count` dates from before the insert, as the clamping needs: with 2 options, index 3 is
        // placed at 2.
        long placed = std::clamp(index, 0l, count);
        ASSERT_EQ(back.Init(reinterpret_cast<TSubArrayOption*>(array.OptionAt(placed))), 0);
        ASSERT_EQ(back.GetArrayCount(), innerCount);
        ASSERT_EQ(Bytes(back.Block(), back.Block() + back.PackedSize()), innerBlock);
      } else if (kind == 10) {  // a new iterator at random bounds, or one fewer
        // Below five iterators a new one is made two times in three; at five, one is dropped.
        if (iterators.size() < 5 && walk.Between(0, 2) != 0) {
          long first = walk.Between(-2, count + 2), last = walk.Between(-2, count + 2);
          iterators.push_back(std::make_unique<TOptionIterator>(&array, first, last));
          model.iterators.emplace_back();
          model.Bounds(model.iterators.back(), first, last);
        } else if (!iterators.empty()) {
          size_t k = walk.Between(0, static_cast<long>(iterators.size()) - 1);
          // Both vectors lose the same index, which keeps each iterator paired with its model.
          iterators.erase(iterators.begin() + static_cast<long>(k));
          model.iterators.erase(model.iterators.begin() + static_cast<long>(k));
        }
      } else if (!iterators.empty()) {  // move an iterator
        size_t k = walk.Between(0, static_cast<long>(iterators.size()) - 1);
        TOptionIterator& it = *iterators[k];
        ModelIterator& want = model.iterators[k];
        long move = walk.Between(0, 3);
        if (move <= 1) {
          it.NextOption();
          Model::Step(want);
        } else if (move == 2) {
          it.Reset();
          want.current = want.first;
        } else {
          unsigned long label = walk.Label();
          TOption* found = it.FindOption(label);
          // Find also moves the model's position, so it has to run even when nothing is found.
          long index = model.Find(want, label);
          ASSERT_EQ(found, index >= 0 ? array.OptionAt(index) : nullptr) << "step " << step;
        }
      }
      // An ASSERT inside Check returns from Check alone; this macro stops the test as well and
      // adds the seed to the message.
      ASSERT_NO_FATAL_FAILURE(option_array_model_test::Check(array, model, iterators, step))
          << "seed " << seed;
    }
    iterators.clear();
  }
}

}  // namespace
