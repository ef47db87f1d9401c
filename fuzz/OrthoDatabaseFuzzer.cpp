// Fuzzes the letter-shape database and the orthographic learn array, both of which come back from the
// learning data that scripts can replace byte for byte. The first byte picks the reader: even bytes
// put the rest into a database block (cut or zero-padded to its 24,576 bytes) that is searched and
// trained; odd bytes hand the rest as a learn array to the training of a small written word. Nothing
// may read outside the block, the array or the trace, and a database must be sound after any use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/OrthoDatabase.h"
#include "recognition/cursive-words/OrthoLearning.h"

namespace {

bool gHeapReady = false;

// A word of two letters, each one stroke: a box-like loop and a slanted line.
std::vector<PS_point_type> WordTrace() {
  std::vector<PS_point_type> trace{{0, -1}};
  for (int i = 0; i < 24; ++i) {
    const int side = i / 6;
    const int t = (i % 6) * 20;
    const int x = side == 0 ? t : side == 1 ? 120 : side == 2 ? 120 - t : 0;
    const int y = side == 0 ? 0 : side == 1 ? t : side == 2 ? 120 : 120 - t;
    trace.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
  }
  trace.push_back({0, -1});
  for (int i = 0; i < 20; ++i)
    trace.push_back({static_cast<int16_t>(200 + 3 * i), static_cast<int16_t>(10 * i)});
  trace.push_back({0, -1});
  trace.push_back({0, -1});
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gHeapReady) {
    InitHostStandaloneHeap(16 * 1024 * 1024);
    gHeapReady = true;
  }
  if (size == 0) return 0;
  const std::vector<PS_point_type> trace = WordTrace();
  std::vector<uint8_t> database(kOrthoDatabaseSize);
  if ((data[0] & 1) == 0) {
    const size_t n = size - 1 < database.size() ? size - 1 : database.size();
    std::memcpy(database.data(), data + 1, n);
    const bool sound = OrthoDatabaseIsSound(database.data());
    std::vector<PS_point_type> letter(trace.begin(), trace.begin() + 26);
    letter.push_back({0, -1});
    SOrthoSample sample{};
    if (FillVltSample(letter.data(), &sample)) {
      ALIST* list = CreateAlist(kOrthoAnswerCapacity);
      if (list != nullptr) {
        SearchInDataBase(list, &sample, database.data(), reinterpret_cast<const unsigned char*>("aob"));
        SearchInDataBase(list, &sample, database.data(), nullptr);
        DestroyAlist(list);
      }
    }
    TrainTrajectory(letter.data(), database.data(), 'o');
    SOrthoSample made{};
    made.bytes[3] = 1;
    for (int i = 0; i < 4; ++i)
      AddToDataBase(database.data(), &made, 'a' + (data[0] >> 1) % 26);
    if (!OrthoDatabaseIsSound(database.data())) std::abort();
    (void)sound;
    return 0;
  }
  InitDataBase(database.data(), database.size());
  std::vector<uint8_t> array(data + 1, data + size);
  ORTraining(database.data(), trace.data(), static_cast<long>(trace.size()),
             reinterpret_cast<const unsigned char*>("ab"), array.data(), static_cast<long>(array.size()));
  ORTraining(database.data(), trace.data(), static_cast<long>(trace.size()),
             reinterpret_cast<const unsigned char*>("A-b"), array.data(), static_cast<long>(array.size()));
  if (!OrthoDatabaseIsSound(database.data())) std::abort();
  return 0;
}
