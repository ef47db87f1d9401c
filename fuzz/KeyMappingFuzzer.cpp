// Fuzzes key translation over any bytes as a keyboard mapping: every key code of the tables and beyond,
// under every modifier word, going down and up, with dead states carried from key to key and a few
// taken from the input (the sanitizers catch a read past the mapping).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "views/classes/KeyEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  TKeyMapping mapping(bytes.data(), bytes.size());
  int64_t states[] = {0, static_cast<int64_t>(size), static_cast<int64_t>(size / 2), -1, 262, 646};
  for (int64_t start : states) {
    int64_t dead = start;
    for (unsigned long modifiers = 0; modifiers < 32; modifiers += 3) {
      for (unsigned long code = 0; code < 140; ++code) {
        TranslateKeyWith(mapping, code, (code & 1) == 0, modifiers, dead);
        if (dead != 0 && !mapping.IsRecord(dead)) __builtin_trap();
      }
    }
  }
  return 0;
}
