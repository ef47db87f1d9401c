// Letter prototypes and xr elements made in the tests: a prototype table in the letter-prototype
// format (offsets by recognizer code, then each letter's record with its variants' elements) behind a
// prototype header, and xr arrays from their first eight bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/BigEndian.h"
#include "base/Memory.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/PostRules.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "tests/support/RomBugsSwitch.h"

namespace cursive_words_test {

// The cursive data that tools/cursive/ writes into the build, by file name; empty when not built.
#ifdef VELTOR_CURSIVE_RESOURCES_DIRECTORY
inline const std::string kCursiveResources = VELTOR_CURSIVE_RESOURCES_DIRECTORY;
#else
inline const std::string kCursiveResources;
#endif
inline std::vector<uint8_t> ReadCursiveResource(const std::string& name) {
  if (kCursiveResources.empty()) return {};
  std::ifstream in(kCursiveResources + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rules assembler (tools/cursive/rules.py); empty when the build does not name it.
#ifdef VELTOR_RULES_ASSEMBLER
inline const std::string kRulesAssembler = VELTOR_RULES_ASSEMBLER;
#else
inline const std::string kRulesAssembler;
#endif

// The assembler's binary for a rule source text; empty when it refuses the source or cannot run.
inline std::vector<uint8_t> AssembleRules(const std::string& source) {
  if (kRulesAssembler.empty()) return {};
  char sourceName[] = "/tmp/rules-source-XXXXXX";
  int fd = mkstemp(sourceName);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "w");
  std::fputs(source.c_str(), f);
  std::fclose(f);
  std::string output = std::string(sourceName) + ".bin";
  std::string command = "python3 -B '" + kRulesAssembler + "' '" + sourceName + "' '" + output + "'";
  int status = std::system(command.c_str());
  std::remove(sourceName);
  if (status != 0) return {};
  std::ifstream in(output, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(output.c_str());
  return bytes;
}

// The cursive data binaries of the build as the recognizer's ROM data (each after its 4-byte header),
// the rules binary replaced by `rulesBinary` when one is given. False, with nothing installed, when a
// binary is missing; `rom` points into the vectors, so the record stays where it was read.
struct SBuiltCursiveData {
  std::vector<uint8_t> header, main, trigrams, rules;
  SCursiveROMData rom{};
  bool Read(const std::vector<uint8_t>* rulesBinary = nullptr) {
    header = ReadCursiveResource("dte-header.bin");
    main = ReadCursiveResource("dte-main.bin");
    trigrams = ReadCursiveResource("dte-trigrams.bin");
    rules = rulesBinary != nullptr ? *rulesBinary : ReadCursiveResource("ppd-main.bin");
    if (main.size() <= static_cast<size_t>(kQuilDataHeaderSize) || header.size() < 4 ||
        rules.size() <= static_cast<size_t>(kQuilDataHeaderSize))
      return false;
    auto after = [](const std::vector<uint8_t>& v) { return v.data() + kQuilDataHeaderSize; };
    auto size = [](const std::vector<uint8_t>& v) {
      return static_cast<long>(v.size()) - kQuilDataHeaderSize;
    };
    rom = SCursiveROMData{after(header),   size(header),   after(main),  size(main),
                          after(trigrams), size(trigrams), after(rules), size(rules)};
    return true;
  }
};

// A dictionary built from a dictionary row file (the ROM's rows that tools/dictionaries/ writes); null
// when the file is missing or refused.
inline ZerithDictionary ReadDictionaryRow(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return nullptr;
  Handle handle = NewHandle(static_cast<long>(bytes.size()));
  if (handle == nullptr) return nullptr;
  std::memcpy(*handle, bytes.data(), bytes.size());
  ZerithDictionary dictionary = BuildDictionaryFromHandle(handle);
  if (dictionary == nullptr) DisposHandle(handle);
  return dictionary;
}

using ::TRomBugs;

// Fills the evaluation context's coordinate arrays with the points and the pen lift that ends every
// trace of the evaluation; the arrays stay the caller's.
inline void SetPostPoints(const std::vector<std::pair<int, int>>& points, std::vector<int16_t>* x,
                          std::vector<int16_t>* y, POST_PARAMS* pp) {
  x->clear();
  y->clear();
  for (auto [px, py] : points) {
    x->push_back(static_cast<int16_t>(px));
    y->push_back(static_cast<int16_t>(py));
  }
  x->push_back(0);
  y->push_back(-1);
  pp->x = x->data();
  pp->y = y->data();
  pp->n_points = static_cast<int16_t>(x->size());
}

using Element = std::array<uint8_t, kPrototypeElementSize>;
using XrBytes = std::array<uint8_t, 8>;

struct SVariant {
  std::vector<Element> elements;
  uint8_t state = 0;     // restriction level in bits 0-2
  uint8_t flags = 0xF0;  // every letter set
  uint32_t posSize = 0;  // 24 bits
};

// Sets the four-bit score at index k of the nibble table at `table`.
inline void SetNibble(uint8_t* table, int k, int value) {
  uint8_t& b = table[k >> 1];
  if ((k & 1) == 0) {
    b = static_cast<uint8_t>((b & 0x0F) | (value & 15) << 4);
  } else {
    b = static_cast<uint8_t>((b & 0xF0) | (value & 15));
  }
}

// An element that scores type `type` with `score` and the feature codes given (each scoring 15 at its
// own code); skip penalty `skip`.
inline Element MakeElement(int type, int score, int skip, int height = -1, int shift = -1, int orient = -1,
                           int link = -1) {
  Element e{};
  e[3] = static_cast<uint8_t>(skip);
  SetNibble(e.data() + 4, type, score);
  if (height >= 0) SetNibble(e.data() + 36, height, 15);
  if (shift >= 0) SetNibble(e.data() + 44, shift, 15);
  if (link >= 0) SetNibble(e.data() + 52, link, 15);
  if (orient >= 0) SetNibble(e.data() + 60, orient, 15);
  return e;
}

// A prototype table over letters (by recognizer code) and the header that points at it.
class TPrototypes {
 public:
  std::map<int, std::vector<SVariant>> letters;

  DTIHeader* Header() {
    Build();
    std::memset(&fHeader, 0, sizeof fHeader);
    fHeader.mainTable = fTable.data();
    fHeader.mainSize = static_cast<long>(fTable.size());
    return &fHeader;
  }

 private:
  void Build() {
    fTable.assign(4 * kPrototypeTableEntries, 0);
    for (const auto& [code, variants] : letters) {
      WriteBig32(fTable.data() + 4 * code, static_cast<uint32_t>(fTable.size()));
      std::vector<uint8_t> record(kPrototypeDescriptorSize, 0);
      record[0] = static_cast<uint8_t>(variants.size());
      for (size_t v = 0; v < variants.size(); ++v) {
        record[4 + v] = static_cast<uint8_t>(variants[v].elements.size());
        record[20 + v] = variants[v].state;
        record[36 + v] = variants[v].flags;
        record[52 + v] = static_cast<uint8_t>(variants[v].posSize);
        record[68 + v] = static_cast<uint8_t>(variants[v].posSize >> 8);
      }
      for (const SVariant& variant : variants)
        for (const Element& e : variant.elements)
          record.insert(record.end(), e.begin(), e.end());
      fTable.insert(fTable.end(), record.begin(), record.end());
    }
  }
  std::vector<uint8_t> fTable;
  DTIHeader fHeader{};
};

// An xr array of the given first eight bytes (element 0 opens the word), with a type-0 element after.
struct TXrs {
  explicit TXrs(const std::vector<XrBytes>& bytes) : elements(bytes.size() + 1) {
    for (size_t k = 0; k < bytes.size(); ++k)
      std::memcpy(&elements[k], bytes[k].data(), 8);
    data.len = static_cast<int64_t>(bytes.size());
    data.size = static_cast<int64_t>(elements.size());
    data.xrd = elements.data();
  }
  std::vector<xrd_el_type> elements;
  xrdata_type data{};
};

}  // namespace cursive_words_test
