// Writes the cursive recognizer's letter prototypes (the data of `charsetinforesources`' DTEMain) from
// the single-stroke script glyphs of Debian's hershey-fonts-data: every letter and digit is drawn many
// times with seeded jitter, sampled as a tablet samples a pen, run through the trajectory analysis,
// and its element sequences grouped into variants whose elements score the types and features seen.
// The same glyphs always give the same bytes.
//
// Usage: cursive_prototypes <scripts.jhf> <output file> [<clean letters file>]
//
// The clean letters file (for the tests) holds the elements of every letter drawn without jitter:
// per letter its code, its element count and the first eight bytes of each element.
//
// Output: a 4-byte header of zeros, then the prototype table: 256 big-endian 32-bit offsets by
// recognizer code (from the table's start, 0 for none), then each letter's record:
//   0      variant count          1  height band: lowest (high nibble) and highest height class
//   4-19   elements per variant   20-35  default states (0 the commonest variant, 1 the others)
//   36-51  flags (0xF0: every letter set)
//   52-67  zone bytes: the middle zone's top and bottom in sixteenths of the letter's box
//   68-83  size bytes: smallest and largest relative size (the letter's height in quarters of the
//          core band, so that an x-height letter is about 4 and a capital about 9)
//   84...  the elements, 76 bytes each: byte 3 the skip penalty, 4-35 the type scores, 36-43 the
//          height scores, 44-51 the shift scores, 52-59 the link scores, 60-67 the orientation scores.
//          A variant groups the samples whose elements have the same types in the same order; an
//          element scores 15 for every type and feature code seen at its place, 12 for a feature code
//          next to a seen one and 6 for any other feature code (a written hand varies its features far
//          more than its types), 0 for a type never seen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-trajectory/LowTypes.h"

namespace {

constexpr int kSamples = 40;
constexpr int kMaxVariantsWritten = 4;
constexpr int kMaxElements = 12;
constexpr int kElementSize = 76;
constexpr int kRecordHeader = 84;
constexpr double kCoreBand = 80;  // tablet units from the base line to the x-height
constexpr int kBaseLine = 214;
constexpr double kSpacing = 5;  // tablet units between samples
constexpr int kSkipPenalty = 30;
constexpr int kFeatureFloor = 6;  // any feature code not seen at an element

struct SPoint {
  double x;
  double y;
};
using Stroke = std::vector<SPoint>;

// A glyph's strokes in Hershey units (y down, the base line at 9 and the x-height at 0).
std::map<int, std::vector<Stroke>> ReadGlyphs(const char* path) {
  std::map<int, std::vector<Stroke>> glyphs;
  std::ifstream in(path);
  std::string line;
  int code = 32;
  while (std::getline(in, line)) {
    if (line.size() < 10) continue;
    std::vector<Stroke> strokes(1);
    for (size_t k = 10; k + 1 < line.size(); k += 2) {
      if (line[k] == ' ' && line[k + 1] == 'R') {
        strokes.emplace_back();
        continue;
      }
      strokes.back().push_back({static_cast<double>(line[k] - 'R'), static_cast<double>(line[k + 1] - 'R')});
    }
    strokes.erase(std::remove_if(strokes.begin(), strokes.end(), [](const Stroke& s) { return s.empty(); }),
                  strokes.end());
    glyphs[code++] = strokes;
  }
  return glyphs;
}

struct SJitter {
  double scale = 1;
  double aspect = 1;
  double slant = 0;
  double noise = 0;
  double spacing = kSpacing;
};

double Uniform(std::mt19937& random, double low, double high) {
  return low + (high - low) * static_cast<double>(random() % 100001) / 100000.0;
}

// The glyph as a tablet trace: each stroke resampled every `spacing` units along its path.
std::vector<PS_point_type> Trace(const std::vector<Stroke>& strokes, const SJitter& j, std::mt19937& random) {
  std::vector<PS_point_type> trace = {{0, -1}};
  const double unit = kCoreBand / 9 * j.scale;
  for (const Stroke& stroke : strokes) {
    std::vector<SPoint> points;
    for (const SPoint& p : stroke) {
      double y = (p.y - 9) * unit;
      double x = p.x * unit * j.aspect - y * j.slant;
      points.push_back({200 + x, kBaseLine + y});
    }
    std::vector<SPoint> sampled = {points[0]};
    double carried = 0;
    for (size_t k = 1; k < points.size(); ++k) {
      double dx = points[k].x - points[k - 1].x;
      double dy = points[k].y - points[k - 1].y;
      double length = std::hypot(dx, dy);
      double at = j.spacing - carried;
      while (at <= length) {
        sampled.push_back({points[k - 1].x + dx * at / length, points[k - 1].y + dy * at / length});
        at += j.spacing;
      }
      carried = length - (at - j.spacing);
    }
    if (sampled.size() == 1 ||
        std::hypot(sampled.back().x - points.back().x, sampled.back().y - points.back().y) > 1)
      sampled.push_back(points.back());
    for (const SPoint& p : sampled) {
      double nx = j.noise > 0 ? Uniform(random, -j.noise, j.noise) : 0;
      double ny = j.noise > 0 ? Uniform(random, -j.noise, j.noise) : 0;
      trace.push_back(
          {static_cast<int16_t>(std::lround(p.x + nx)), static_cast<int16_t>(std::lround(p.y + ny))});
    }
    trace.push_back({0, -1});
  }
  return trace;
}

// The letter's elements (between the opening and the closing break), or none when the analysis fails.
std::vector<xrd_el_type> Elements(std::vector<PS_point_type> trace) {
  rc_type rc{};
  std::vector<xrd_el_type> elements(kXrMaxElements);
  xrdata_type xrdata{0, kXrMaxElements, elements.data()};
  RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
  RCSetH(&rc, 144, 0x11);  // the line is given; text mode
  RCSetH(&rc, 226, static_cast<long>(kCoreBand));
  RCSetH(&rc, 228, kBaseLine);
  if (low_level(trace.data(), &xrdata, &rc) != 0 || xrdata.len < 3) return {};
  return std::vector<xrd_el_type>(elements.begin() + 1, elements.begin() + xrdata.len - 1);
}

void SetNibble(uint8_t* table, int k, int value) {
  uint8_t& b = table[k >> 1];
  b = (k & 1) == 0 ? static_cast<uint8_t>((b & 0x0F) | (value & 15) << 4)
                   : static_cast<uint8_t>((b & 0xF0) | (value & 15));
}

// A nibble table from counts: every value seen scores 15, a value one code away from a seen one
// (features only) 12, and for features any other value `floor`.
void ScoreTable(uint8_t* table, const std::vector<int>& counts, bool feature, int floor) {
  int most = *std::max_element(counts.begin(), counts.end());
  if (most == 0) return;
  for (size_t k = 0; k < counts.size(); ++k) {
    int score = 0;
    if (counts[k] > 0) {
      score = 15;
    } else if (feature && ((k > 0 && counts[k - 1] > 0) || (k + 1 < counts.size() && counts[k + 1] > 0))) {
      score = 12;
    } else if (feature) {
      score = floor;
    }
    SetNibble(table, static_cast<int>(k), score);
  }
}

struct SVariantData {
  std::vector<std::vector<xrd_el_type>> members;
};

std::string Signature(const std::vector<xrd_el_type>& e) {
  std::string s;
  for (const xrd_el_type& x : e)
    s += static_cast<char>(' ' + x.type);
  return s;
}

void WriteBig32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}

std::vector<uint8_t> LetterRecord(int code, const std::vector<Stroke>& glyph, std::vector<uint8_t>* clean) {
  std::mt19937 random(static_cast<uint32_t>(1000 + code));
  std::map<std::string, SVariantData> groups;
  std::vector<double> heights;
  std::vector<double> tops;
  std::vector<double> bottoms;
  for (int sample = 0; sample < kSamples; ++sample) {
    SJitter j;
    if (sample > 0) {
      j.scale = Uniform(random, 0.85, 1.15);
      j.aspect = Uniform(random, 0.85, 1.15);
      j.slant = Uniform(random, -0.1, 0.35);
      j.noise = Uniform(random, 0, 1.5);
      j.spacing = Uniform(random, 3.5, 7);
    }
    std::vector<PS_point_type> trace = Trace(glyph, j, random);
    double top = 1e9;
    double bottom = -1e9;
    for (const PS_point_type& p : trace) {
      if (p.y < 0) continue;
      top = std::min<double>(top, p.y);
      bottom = std::max<double>(bottom, p.y);
    }
    tops.push_back((top - kBaseLine) / (kCoreBand * j.scale));
    bottoms.push_back((bottom - kBaseLine) / (kCoreBand * j.scale));
    heights.push_back((bottom - top) / (kCoreBand * j.scale));
    std::vector<xrd_el_type> elements = Elements(trace);
    if (sample == 0 && !elements.empty()) {
      clean->push_back(static_cast<uint8_t>(code));
      clean->push_back(static_cast<uint8_t>(std::min<size_t>(elements.size(), kXrMaxElements - 2)));
      for (size_t k = 0; k < elements.size() && k < kXrMaxElements - 2; ++k) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&elements[k]);
        clean->insert(clean->end(), bytes, bytes + 8);
      }
    }
    if (elements.empty()) continue;
    if (elements.size() > kMaxElements) elements.resize(kMaxElements);
    groups[Signature(elements)].members.push_back(elements);
  }
  std::vector<const SVariantData*> order;
  for (const auto& [signature, group] : groups)
    order.push_back(&group);
  std::stable_sort(order.begin(), order.end(), [](const SVariantData* a, const SVariantData* b) {
    return a->members.size() > b->members.size();
  });
  if (order.size() > kMaxVariantsWritten) order.resize(kMaxVariantsWritten);
  // Variants seen once are kept only when nothing else was seen.
  while (order.size() > 1 && order.back()->members.size() < 2)
    order.pop_back();
  std::vector<uint8_t> record(kRecordHeader, 0);
  if (order.empty()) return {};
  record[0] = static_cast<uint8_t>(order.size());
  // Height classes of the box's middle against the line (y down, base line 0, core band 1): the
  // class is 10 + 5 x (middle - base line) / core band, as the search measures it.
  int lowClass = 15;
  int highClass = 0;
  double top = 0;
  double bottom = 0;
  for (size_t k = 0; k < tops.size(); ++k) {
    double middle = (tops[k] + bottoms[k]) / 2;
    int klass = static_cast<int>(std::floor(10 + 5 * middle));
    lowClass = std::min(lowClass, klass);
    highClass = std::max(highClass, klass);
    top += tops[k];
    bottom += bottoms[k];
  }
  top /= static_cast<double>(tops.size());
  bottom /= static_cast<double>(bottoms.size());
  lowClass = std::clamp(lowClass - 1, 1, 14);
  highClass = std::clamp(highClass + 1, lowClass, 14);
  record[1] = static_cast<uint8_t>(lowClass << 4 | highClass);
  double height = 0;
  for (double h : heights)
    height += h;
  height /= static_cast<double>(heights.size());
  int smallest = std::clamp(static_cast<int>(std::floor(height * 4 * 0.75)), 1, 13);
  int largest = std::clamp(static_cast<int>(std::ceil(height * 4 * 1.3)), smallest, 13);
  // The middle zone (x-height to base line) in sixteenths of the letter's box.
  double boxHeight = std::max(bottom - top, 0.05);
  int zoneTop = std::clamp(static_cast<int>(std::floor((-1.0 - top) / boxHeight * 16)), 0, 15);
  int zoneBottom = std::clamp(static_cast<int>(std::ceil((0.0 - top) / boxHeight * 16)) - 1, zoneTop, 15);
  std::vector<uint8_t> elements;
  for (size_t v = 0; v < order.size(); ++v) {
    const auto& members = order[v]->members;
    size_t count = members[0].size();
    record[4 + v] = static_cast<uint8_t>(count);
    record[20 + v] = v == 0 ? 0 : 1;
    record[36 + v] = 0xF0;
    record[52 + v] = static_cast<uint8_t>(zoneTop << 4 | zoneBottom);
    record[68 + v] = static_cast<uint8_t>(smallest << 4 | largest);
    for (size_t k = 0; k < count; ++k) {
      uint8_t e[kElementSize] = {};
      e[3] = kSkipPenalty;
      std::vector<int> types(64, 0);
      std::vector<int> height16(16, 0);
      std::vector<int> shift(16, 0);
      std::vector<int> orient(16, 0);
      std::vector<int> link(16, 0);
      for (const auto& m : members) {
        ++types[m[k].type & 63];
        ++height16[m[k].height & 15];
        ++shift[m[k].shift & 15];
        ++orient[m[k].orient & 15];
        ++link[m[k].link & 15];
      }
      ScoreTable(e + 4, types, false, 0);
      ScoreTable(e + 36, height16, true, kFeatureFloor);
      ScoreTable(e + 44, shift, true, kFeatureFloor);
      ScoreTable(e + 52, link, true, kFeatureFloor);
      ScoreTable(e + 60, orient, true, kFeatureFloor);
      elements.insert(elements.end(), e, e + kElementSize);
    }
  }
  record.insert(record.end(), elements.begin(), elements.end());
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: cursive_prototypes <scripts.jhf> <output file> [<clean letters file>]\n");
    return 2;
  }
  // The trajectory analysis allocates through the recognizer's memory layer over the host heap.
  InitHostStandaloneHeap(16 * 1024 * 1024);
  std::map<int, std::vector<Stroke>> glyphs = ReadGlyphs(argv[1]);
  std::vector<uint8_t> table(4 * 256, 0);
  std::vector<uint8_t> clean;
  int letters = 0;
  for (int code = 32; code < 127; ++code) {
    bool wanted =
        (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9');
    if (!wanted || glyphs.count(code) == 0 || glyphs[code].empty()) continue;
    std::vector<uint8_t> record = LetterRecord(code, glyphs[code], &clean);
    if (record.empty()) continue;
    WriteBig32(table.data() + 4 * code, static_cast<uint32_t>(table.size()));
    table.insert(table.end(), record.begin(), record.end());
    ++letters;
  }
  std::ofstream out(argv[2], std::ios::binary);
  const char header[4] = {};
  out.write(header, 4);
  out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  if (!out) {
    std::fprintf(stderr, "cursive_prototypes: cannot write %s\n", argv[2]);
    return 1;
  }
  if (argc == 4) {
    std::ofstream letterFile(argv[3], std::ios::binary);
    letterFile.write(reinterpret_cast<const char*>(clean.data()), static_cast<std::streamsize>(clean.size()));
    if (!letterFile) {
      std::fprintf(stderr, "cursive_prototypes: cannot write %s\n", argv[3]);
      return 1;
    }
  }
  return letters > 0 ? 0 : 1;
}
