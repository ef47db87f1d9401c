// What the letter-image, letter-shapes and word-recognizer tests share: letter-image data written from
// a list of letters, and a fixture with a controller holding both cursive domains over test prototypes
// in which letter a has variants in groups 0 (state 0) and 1 (state 7) and letter b one group.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "recognition/dictionaries/natives/StrXrDomain.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Controller.h"
#include "tests/recognition/dictionaries/CursiveDataTestSupport.h"

namespace letter_images_test_support {

using SPoint8 = std::pair<uint8_t, uint8_t>;

struct ImageVariant {
  uint8_t group;
  std::vector<std::vector<SPoint8>> strokes;
};

struct ImageLetter {
  uint8_t code;
  std::vector<ImageVariant> variants;
};

inline void Put16(std::vector<uint8_t>& out, size_t at, size_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

// The letter records one after another, then every variant record followed by its strokes.
inline std::vector<uint8_t> LetterImageData(const std::vector<ImageLetter>& letters) {
  std::vector<uint8_t> out(4, 0);
  out[3] = static_cast<uint8_t>(letters.size());
  std::vector<size_t> offsetFields;
  for (const ImageLetter& letter : letters) {
    out.push_back(letter.code);
    out.push_back(static_cast<uint8_t>(letter.variants.size()));
    for (size_t v = 0; v < letter.variants.size(); ++v) {
      offsetFields.push_back(out.size());
      out.push_back(0);
      out.push_back(0);
    }
  }
  size_t field = 0;
  for (const ImageLetter& letter : letters) {
    for (const ImageVariant& variant : letter.variants) {
      Put16(out, offsetFields[field++], out.size());
      size_t record = out.size();
      out.push_back(variant.group);
      out.push_back(static_cast<uint8_t>(variant.strokes.size()));
      out.resize(out.size() + 2 * variant.strokes.size());
      for (size_t s = 0; s < variant.strokes.size(); ++s) {
        Put16(out, record + 2 + 2 * s, out.size());
        out.push_back(static_cast<uint8_t>(variant.strokes[s].size()));
        for (const SPoint8& point : variant.strokes[s]) {
          out.push_back(point.first);
          out.push_back(point.second);
        }
      }
    }
  }
  return out;
}

inline CursiveDataTestSupport::SDescriptor Grouped(
    std::initializer_list<std::pair<uint8_t, uint8_t>> variants) {
  CursiveDataTestSupport::SDescriptor descriptor;
  for (const auto& [group, state] : variants) {
    CursiveDataTestSupport::SVariant variant;
    variant.state = state;
    variant.flags = static_cast<uint8_t>(0xF0 | group << 1);
    descriptor.variants.push_back(variant);
  }
  return descriptor;
}

class WordDomainFixture : public CursiveDataTestSupport::CursiveDataTest {
 protected:
  void SetUp() override {
    CursiveDataTest::SetUp();
    SetROMPrototypes({{'a', Grouped({{0, 0}, {1, 7}})}, {'b', Grouped({{0, 3}})}, {'t', Grouped({{0, 0}})}});
    gController = fController = TController::Make();
    TStrXrDomain::Make(fController);
    TXrWordDomain::Make(fController);
  }
  void TearDown() override {
    if (fController != nullptr) fController->Dispose();
    gController = nullptr;
    CursiveDataTest::TearDown();
  }
  TController* fController = nullptr;
};

}  // namespace letter_images_test_support
