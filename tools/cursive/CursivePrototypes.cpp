// Writes the cursive recognizer's letter prototypes (the data of `charsetinforesources`' DTEMain) from
// the single-stroke script glyphs of Debian's hershey-fonts-data: every letter and digit is drawn many
// times with seeded jitter, alone and joined to neighbouring letters as words are written (the letter
// before it ends where it begins; dots and bars are written after the word), sampled as a tablet
// samples a pen, run through the trajectory analysis, and the elements that fall on the letter's own
// points grouped into variants whose elements score the types and features seen. The same glyphs
// always give the same bytes.
//
// Usage: cursive_prototypes <scripts.jhf> <output file> [<clean letters file> [<letter images file>
//                           [<figures.jhf>]]]
//        cursive_prototypes --traces [--hand-ones] <glyphs.jhf> <output file> <seed> <samples> <text>...
//
// The script glyphs' digits are shaded figures, their thick parts drawn again beside the stroke (a 5 of
// five strokes), which no hand writes. With a figures file (the simplex glyphs, whose digits are one or
// two strokes each) the digits and the signs of numbers, dates, times and amounts ("/", ":", "$", "%")
// are drawn from it, beside digits of the same glyphs, every "1" among them but the clean glyph written
// as a hand writes it (SHandOne); without one the digits come from the script glyphs and the signs
// have no prototype.
//
// The second form writes jittered traces of the texts for the tests (one a line: the text, a tab,
// then the points "x,y" and pen lifts "U"), with the words' layout and the letters' jitter; with
// --hand-ones its writers write the "1" as a hand does (see SHandOne), not as the glyphs draw it.
//
// The letter images file holds a drawing of every variant written (the data of `charsetinforesources`'
// letterimages): the letter as the first sample of the variant wrote it, scaled into a 256-unit box.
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
//          A variant's centre is a type sequence common among the samples (at most four centres, each
//          more than one type edit from the others); every sample within a third of its length in type
//          edits is aligned with its nearest centre, and each element scores 15 for every type aligned
//          with it, 14 for every feature code aligned with it and 6 for any other feature code (a
//          written hand varies its features far more than its types), 0 for a type never seen; its
//          skip penalty falls from 30 towards 10 with the share of samples lacking it.
//          The scores were chosen on words written with seeds of their own (7401 and 7402), not the
//          word benchmark's: a seen feature worth a type, or a feature code next to a seen one worth
//          nearly as much (12), let the search with free letters read a long letter as two short ones
//          that cover the same elements ("m" as "nn").
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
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
constexpr int kSkipFloor = 10;         // the skip penalty of an element that most samples lack
constexpr int kNearVariant = 1;        // type edits within which two sequences are one variant
constexpr double kJoinDistance = 1.5;  // Hershey units between stroke ends that a hand joins
constexpr int kTypeSeen = 15;          // a type seen at an element
constexpr int kFeatureSeen = 14;       // a feature code seen at an element
constexpr int kFeatureFloor = 6;       // any feature code not seen at an element

struct SPoint {
  double x;
  double y;
};
using Stroke = std::vector<SPoint>;

// A glyph: its left and right bearings and its strokes in Hershey units (y down, the base line at 9
// and the x-height at 0).
struct SGlyph {
  int left = 0;
  int right = 0;
  std::vector<Stroke> strokes;
};

std::map<int, SGlyph> ReadGlyphs(const char* path) {
  std::map<int, SGlyph> glyphs;
  std::ifstream in(path);
  std::string line;
  int code = 32;
  while (std::getline(in, line)) {
    if (line.size() < 10) continue;
    SGlyph& glyph = glyphs[code++];
    glyph.left = line[8] - 'R';
    glyph.right = line[9] - 'R';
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
    glyph.strokes = strokes;
  }
  return glyphs;
}

struct SJitter {
  double scale = 1;
  double aspect = 1;
  double slant = 0;
  double drift = 0;  // the base line's rise per unit of x
  double noise = 0;
  double spacing = kSpacing;
};

double Uniform(std::mt19937& random, double low, double high) {
  return low + (high - low) * static_cast<double>(random() % 100001) / 100000.0;
}

// A stroke laid out in a word: its points and, per point, the place of the letter it belongs to.
struct STaggedStroke {
  Stroke points;
  std::vector<int> places;
};

// Whether stroke `index` of a glyph is written after the whole word, as a hand writes the dots over i
// and j and the bar of t.
bool Delayed(int code, size_t index, const std::vector<Stroke>& strokes) {
  if ((code == 'i' || code == 'j') && strokes.size() > 1) return index == 0;
  if (code == 't' && strokes.size() > 1 && index == strokes.size() - 1) {
    double low = 1e9;
    double high = -1e9;
    for (const SPoint& p : strokes[index]) {
      low = std::min(low, p.y);
      high = std::max(high, p.y);
    }
    return high - low <= 1;
  }
  return false;
}

// The strokes of a letter sequence laid out as a word is written: each glyph placed after the one
// before by its bearings, strokes whose ends meet joined into one, the delayed strokes last.
std::vector<STaggedStroke> LayOut(const std::vector<int>& codes, const std::map<int, SGlyph>& glyphs) {
  std::vector<STaggedStroke> main;
  std::vector<STaggedStroke> late;
  double cursor = 0;
  for (size_t place = 0; place < codes.size(); ++place) {
    const SGlyph& glyph = glyphs.at(codes[place]);
    for (size_t k = 0; k < glyph.strokes.size(); ++k) {
      STaggedStroke placed;
      for (const SPoint& p : glyph.strokes[k]) {
        placed.points.push_back({cursor - glyph.left + p.x, p.y});
        placed.places.push_back(static_cast<int>(place));
      }
      if (Delayed(codes[place], k, glyph.strokes)) {
        late.push_back(placed);
      } else if (!main.empty() &&
                 std::hypot(main.back().points.back().x - placed.points[0].x,
                            main.back().points.back().y - placed.points[0].y) <= kJoinDistance) {
        main.back().points.insert(main.back().points.end(), placed.points.begin() + 1, placed.points.end());
        main.back().places.insert(main.back().places.end(), placed.places.begin() + 1, placed.places.end());
      } else {
        main.push_back(placed);
      }
    }
    cursor += glyph.right - glyph.left;
  }
  main.insert(main.end(), late.begin(), late.end());
  return main;
}

// The strokes as a tablet trace: each stroke resampled every `spacing` units along its path, with the
// place of every point (-1 for the pen lifts).
std::vector<PS_point_type> Trace(const std::vector<STaggedStroke>& strokes, const SJitter& j,
                                 std::mt19937& random, std::vector<int>* places) {
  std::vector<PS_point_type> trace = {{0, -1}};
  places->assign(1, -1);
  const double unit = kCoreBand / 9 * j.scale;
  for (const STaggedStroke& stroke : strokes) {
    std::vector<SPoint> points;
    for (const SPoint& p : stroke.points) {
      double y = (p.y - 9) * unit;
      double x = p.x * unit * j.aspect - y * j.slant;
      points.push_back({200 + x, kBaseLine + y + x * j.drift});
    }
    std::vector<SPoint> sampled = {points[0]};
    std::vector<int> sampledPlaces = {stroke.places[0]};
    double carried = 0;
    for (size_t k = 1; k < points.size(); ++k) {
      double dx = points[k].x - points[k - 1].x;
      double dy = points[k].y - points[k - 1].y;
      double length = std::hypot(dx, dy);
      double at = j.spacing - carried;
      while (at <= length) {
        sampled.push_back({points[k - 1].x + dx * at / length, points[k - 1].y + dy * at / length});
        sampledPlaces.push_back(stroke.places[k]);
        at += j.spacing;
      }
      carried = length - (at - j.spacing);
    }
    if (sampled.size() == 1 ||
        std::hypot(sampled.back().x - points.back().x, sampled.back().y - points.back().y) > 1) {
      sampled.push_back(points.back());
      sampledPlaces.push_back(stroke.places.back());
    }
    for (size_t k = 0; k < sampled.size(); ++k) {
      double nx = j.noise > 0 ? Uniform(random, -j.noise, j.noise) : 0;
      double ny = j.noise > 0 ? Uniform(random, -j.noise, j.noise) : 0;
      trace.push_back({static_cast<int16_t>(std::lround(sampled[k].x + nx)),
                       static_cast<int16_t>(std::lround(sampled[k].y + ny))});
      places->push_back(sampledPlaces[k]);
    }
    trace.push_back({0, -1});
    places->push_back(-1);
  }
  return trace;
}

int Big16(const uint8_t* at) {
  return static_cast<int16_t>(at[0] << 8 | at[1]);
}

bool IsBreakType(int type) {
  return type >= 1 && type <= 4;
}

// The elements of the letter at `place` of a traced letter sequence, in the order of the word's
// elements: an element belongs to the letter whose point lies in the middle of its point range; a pen
// lift between two of the letter's elements belongs to it too. None when the analysis fails.
std::vector<xrd_el_type> Elements(std::vector<PS_point_type> trace, const std::vector<int>& places,
                                  int place) {
  rc_type rc{};
  std::vector<xrd_el_type> elements(kXrMaxElements);
  xrdata_type xrdata{0, kXrMaxElements, elements.data()};
  RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
  RCSetH(&rc, 144, 0x11);  // the line is given; text mode
  RCSetH(&rc, 226, static_cast<long>(kCoreBand));
  RCSetH(&rc, 228, kBaseLine);
  if (low_level(trace.data(), &xrdata, &rc) != 0 || xrdata.len < 3) return {};
  auto owner = [&](const xrd_el_type& e) {
    long first = Big16(e.ibeg);
    long last = Big16(e.iend);
    long middle = (first + last) / 2;
    auto placeOf = [&](long k) { return k >= 0 && k < static_cast<long>(places.size()) ? places[k] : -1; };
    int at = placeOf(middle);
    return at >= 0 ? at : placeOf(first) >= 0 ? placeOf(first) : placeOf(last);
  };
  long count = xrdata.len - 1;
  std::vector<int> owners(static_cast<size_t>(count), -1);
  for (long k = 1; k < count; ++k)
    if (!IsBreakType(elements[k].type)) owners[k] = owner(elements[k]);
  std::vector<xrd_el_type> own;
  for (long k = 1; k < count; ++k) {
    if (IsBreakType(elements[k].type)) {
      long before = k - 1;
      while (before >= 1 && owners[before] < 0)
        --before;
      long after = k + 1;
      while (after < count && owners[after] < 0)
        ++after;
      if (before >= 1 && after < count && owners[before] == place && owners[after] == place)
        own.push_back(elements[k]);
    } else if (owners[k] == place) {
      own.push_back(elements[k]);
    }
  }
  return own;
}

void SetNibble(uint8_t* table, int k, int value) {
  uint8_t& b = table[k >> 1];
  b = (k & 1) == 0 ? static_cast<uint8_t>((b & 0x0F) | (value & 15) << 4)
                   : static_cast<uint8_t>((b & 0xF0) | (value & 15));
}

// A nibble table from counts: every type seen scores kTypeSeen and every other type 0; every feature
// code seen kFeatureSeen and every other kFeatureFloor.
void ScoreTable(uint8_t* table, const std::vector<int>& counts, bool feature) {
  int most = *std::max_element(counts.begin(), counts.end());
  if (most == 0) return;
  for (size_t k = 0; k < counts.size(); ++k) {
    int score = 0;
    if (counts[k] > 0) {
      score = feature ? kFeatureSeen : kTypeSeen;
    } else if (feature) {
      score = kFeatureFloor;
    }
    SetNibble(table, static_cast<int>(k), score);
  }
}

// A drawing of a letter as one sample wrote it: strokes of points in the letter-image box (y 0 at the
// top, the x-height line at 85 and the base line at 170).
using SImage = std::vector<std::vector<std::pair<uint8_t, uint8_t>>>;

struct SVariantData {
  std::vector<std::vector<xrd_el_type>> members;
  SImage image;  // the first member's letter
};

// A variant as written: the element sequence at its centre and, per element, the samples' elements
// aligned with it and the number of samples that lack it.
struct SVariant {
  std::vector<xrd_el_type> centre;
  std::vector<std::vector<xrd_el_type>> aligned;
  std::vector<int> missing;
  int samples = 0;
  SImage image;
};

// The edit distance of two element sequences by their types, and with `pairs` the alignment: for
// every element of `b` the index of the element of `a` matched with it, or -1 when `a` lacks it.
int Alignment(const std::vector<xrd_el_type>& a, const std::vector<xrd_el_type>& b,
              std::vector<long>* pairs) {
  size_t n = a.size();
  size_t m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = 0; i <= n; ++i)
    d[i][0] = static_cast<int>(i);
  for (size_t k = 0; k <= m; ++k)
    d[0][k] = static_cast<int>(k);
  for (size_t i = 1; i <= n; ++i)
    for (size_t k = 1; k <= m; ++k)
      d[i][k] = std::min(
          {d[i - 1][k] + 1, d[i][k - 1] + 1, d[i - 1][k - 1] + (a[i - 1].type == b[k - 1].type ? 0 : 1)});
  if (pairs != nullptr) {
    pairs->assign(m, -1);
    size_t i = n;
    size_t k = m;
    while (i > 0 && k > 0) {
      if (d[i][k] == d[i - 1][k - 1] + (a[i - 1].type == b[k - 1].type ? 0 : 1)) {
        (*pairs)[k - 1] = static_cast<long>(i - 1);
        --i;
        --k;
      } else if (d[i][k] == d[i][k - 1] + 1) {
        --k;
      } else {
        --i;
      }
    }
  }
  return d[n][m];
}

// The variants of a letter from its samples grouped by their type sequences: the commonest sequences
// (seen at least twice, unless nothing else was) become the variants' centres, and every sample is
// aligned with the nearest centre, when it lies near enough, so that the elements a hand adds, drops
// or writes otherwise still teach the variant.
std::vector<SVariant> Variants(const std::map<std::string, SVariantData>& groups) {
  std::vector<const SVariantData*> order;
  for (const auto& [signature, group] : groups)
    order.push_back(&group);
  std::stable_sort(order.begin(), order.end(), [](const SVariantData* a, const SVariantData* b) {
    return a->members.size() > b->members.size();
  });
  std::vector<SVariant> variants;
  for (const SVariantData* group : order) {
    if (variants.size() == kMaxVariantsWritten) break;
    if (!variants.empty() && group->members.size() < 2) break;
    const std::vector<xrd_el_type>& centre = group->members[0];
    bool near = false;
    for (const SVariant& v : variants)
      near = near || Alignment(centre, v.centre, nullptr) <= kNearVariant;
    if (near) continue;
    SVariant v;
    v.centre = centre;
    v.image = group->image;
    v.aligned.resize(centre.size());
    v.missing.assign(centre.size(), 0);
    variants.push_back(v);
  }
  for (const SVariantData* group : order) {
    const std::vector<xrd_el_type>& sequence = group->members[0];
    int best = -1;
    int distance = 0;
    for (size_t v = 0; v < variants.size(); ++v) {
      int d = Alignment(sequence, variants[v].centre, nullptr);
      if (best < 0 || d < distance) {
        best = static_cast<int>(v);
        distance = d;
      }
    }
    SVariant& v = variants[static_cast<size_t>(best)];
    if (distance > std::max<int>(kNearVariant, static_cast<int>(v.centre.size()) / 3)) continue;
    std::vector<long> pairs;
    Alignment(sequence, v.centre, &pairs);
    for (const std::vector<xrd_el_type>& member : group->members) {
      ++v.samples;
      for (size_t k = 0; k < v.centre.size(); ++k) {
        if (pairs[k] < 0) {
          ++v.missing[k];
        } else {
          v.aligned[k].push_back(member[static_cast<size_t>(pairs[k])]);
        }
      }
    }
  }
  std::stable_sort(variants.begin(), variants.end(),
                   [](const SVariant& a, const SVariant& b) { return a.samples > b.samples; });
  return variants;
}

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

// A neighbour drawn for a letter in training: a lowercase letter by its frequency in English text, or
// a digit beside a digit.
int Neighbour(std::mt19937& random, bool digit) {
  if (digit) return '0' + static_cast<int>(random() % 10);
  // Letter frequencies per thousand letters of English text, a to z.
  static constexpr int kFrequencies[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8, 40, 24,
                                           67, 75, 19, 1,  60,  63, 91, 28, 10, 24, 2, 20, 1};
  int total = 0;
  for (int f : kFrequencies)
    total += f;
  int pick = static_cast<int>(random() % static_cast<uint32_t>(total));
  for (int k = 0; k < 26; ++k) {
    if (pick < kFrequencies[k]) return 'a' + k;
    pick -= kFrequencies[k];
  }
  return 'e';
}

// The signs written among digits, drawn from the figures file with the digits.
constexpr char kNumberSigns[] = "/:$%";

bool IsNumberSign(int code) {
  return code != 0 && std::string(kNumberSigns).find(static_cast<char>(code)) != std::string::npos;
}

// The letter's own points of a trace in the letter-image box, split into strokes at pen lifts and
// where the hand passes to a neighbour; points closer than kImageStep to the last one kept are left
// out, so that a stroke stays short.
constexpr double kImageStep = 6;
constexpr size_t kImagePointsMost = 255;
SImage LetterImage(const std::vector<PS_point_type>& trace, const std::vector<int>& places, int place,
                   double scale) {
  double band = kCoreBand * scale;
  double left = 1e9;
  for (size_t k = 0; k < trace.size(); ++k)
    if (trace[k].y >= 0 && places[k] == place) left = std::min<double>(left, trace[k].x);
  SImage image;
  bool open = false;
  double lastX = 0;
  double lastY = 0;
  for (size_t k = 0; k < trace.size(); ++k) {
    if (trace[k].y < 0 || places[k] != place) {
      open = false;
      continue;
    }
    double x = std::clamp((trace[k].x - left) * 85 / band, 0.0, 255.0);
    double y = std::clamp(170 + (trace[k].y - kBaseLine) * 85 / band, 0.0, 255.0);
    if (!open) {
      image.emplace_back();
      open = true;
    } else if (std::hypot(x - lastX, y - lastY) < kImageStep || image.back().size() == kImagePointsMost) {
      continue;
    }
    image.back().push_back({static_cast<uint8_t>(std::lround(x)), static_cast<uint8_t>(std::lround(y))});
    lastX = x;
    lastY = y;
  }
  return image;
}

// How a writer writes a "1" (in the prototypes' digits and signs, and in the trace mode with
// --hand-ones): a hand writes it as one down stroke, and some writers begin it with a short lead-in, an up
// stroke that reaches the stem's top from below on the left. The glyphs' own "1" carries a typeface's serif
// instead, a hooked lead-in rising about 39 degrees above the horizontal, 51 degrees from the stem: that is
// the angle of a seven's bar more than of a hand's lead-in, and a typeface's serif is not a stroke a hand
// writes.
//   The share of writers who write the lead-in: half. School hands teach the 1 as a plain down stroke
// and many adults add the lead-in; no count of the two is at hand, so both are written alike often.
//   The lead-in's angle from the stem: 10 to 45 degrees, drawn evenly per writer. Below 10 degrees
// the lead-in runs along the stem and a pen retraces it; beyond 45 it lies nearer the horizontal than
// the stem, where a hand writes the bar of a 7 (what tells a written 1 from a 7 is that angle and the
// bar's length), so a writer meaning a 1 keeps it nearer the stem. A lead-in far from the stem may
// therefore be read as a 7, as a reader of such a hand would.
//   Its length: a fifth to a third of the stem, drawn per writer (the serif's is 0.3).
//   The writer's choice is drawn from a generator of its own, so that the jitter of everything else
// written (every letter's prototypes, and in the trace mode every text) is the same whatever it is.
struct SHandOne {
  bool leadIn = false;
  double angle = 0;   // degrees between the lead-in and the stem
  double length = 0;  // the lead-in's length over the stem's
};
constexpr double kLeadInShare = 0.5;
constexpr double kLeadInLeastAngle = 10;
constexpr double kLeadInMostAngle = 45;
constexpr double kLeadInShortest = 0.2;
constexpr double kLeadInLongest = 1.0 / 3;
constexpr uint32_t kHandOneSeed = 0x6F6E65;  // mixed into the seeds of the writers' other jitter

SHandOne DrawHandOne(std::mt19937& random) {
  SHandOne one;
  one.leadIn = Uniform(random, 0, 1) < kLeadInShare;
  one.angle = Uniform(random, kLeadInLeastAngle, kLeadInMostAngle);
  one.length = Uniform(random, kLeadInShortest, kLeadInLongest);
  return one;
}

// The glyph `glyph`'s "1" as the writer `one` writes it: its stem runs down from its top at the
// glyph's rightmost point of its highest y to the glyph's lowest point; the bearings stay the glyph's.
SGlyph HandOne(const SGlyph& glyph, const SHandOne& one) {
  SPoint top = glyph.strokes[0][0];
  SPoint bottom = top;
  for (const Stroke& stroke : glyph.strokes)
    for (const SPoint& p : stroke) {
      if (p.y < top.y || (p.y == top.y && p.x > top.x)) top = p;
      if (p.y > bottom.y) bottom = p;
    }
  SGlyph hand = glyph;
  Stroke stem;
  if (one.leadIn) {
    double radians = one.angle * std::numbers::pi / 180;
    double length = one.length * (bottom.y - top.y);
    stem.push_back({top.x - length * std::sin(radians), top.y + length * std::cos(radians)});
  }
  stem.push_back({top.x, top.y});
  stem.push_back({top.x, bottom.y});
  hand.strokes = {stem};
  return hand;
}

// The record of `code` drawn from `glyphs`; a digit or a sign is drawn beside digits. The clean glyph's
// elements go to `clean` when it is given, the drawing of each variant to `images`.
std::vector<uint8_t> LetterRecord(int code, const std::map<int, SGlyph>& glyphs, std::vector<uint8_t>* clean,
                                  std::vector<SImage>* images) {
  std::mt19937 random(static_cast<uint32_t>(1000 + code));
  std::map<std::string, SVariantData> groups;
  std::vector<double> heights;
  std::vector<double> tops;
  std::vector<double> bottoms;
  bool digit = (code >= '0' && code <= '9') || IsNumberSign(code);
  bool capital = code >= 'A' && code <= 'Z';
  // Digits and signs are written beside digits, so a "1" among them is a writer's (the clean glyph,
  // the first sample, stays the glyphs' own).
  std::map<int, SGlyph> written = glyphs;
  const bool handOnes = digit && glyphs.count('1') != 0 && !glyphs.at('1').strokes.empty();
  std::mt19937 writers(static_cast<uint32_t>(1000 + code) ^ kHandOneSeed);
  for (int sample = 0; sample < kSamples; ++sample) {
    if (handOnes && sample > 0) written['1'] = HandOne(glyphs.at('1'), DrawHandOne(writers));
    SJitter j;
    // The letter alone first (the clean glyph), then in words: joined to a letter before it (never for
    // a capital, which begins a word) and after it, or standing at a word's end.
    std::vector<int> codes = {code};
    int place = 0;
    if (sample > 0) {
      j.scale = Uniform(random, 0.85, 1.15);
      j.aspect = Uniform(random, 0.85, 1.15);
      j.slant = Uniform(random, -0.25, 0.35);
      j.drift = Uniform(random, -0.05, 0.05);
      j.noise = Uniform(random, 0, 1.5);
      j.spacing = Uniform(random, 3.5, 7);
      int context = sample % 4;
      bool before = !capital && (context == 1 || context == 2);
      bool after = context == 2 || context == 3;
      if (before) {
        codes.insert(codes.begin(), Neighbour(random, digit));
        place = 1;
      }
      if (after) codes.push_back(Neighbour(random, digit));
    }
    std::vector<int> places;
    std::vector<PS_point_type> trace = Trace(LayOut(codes, written), j, random, &places);
    double top = 1e9;
    double bottom = -1e9;
    for (size_t k = 0; k < trace.size(); ++k) {
      if (trace[k].y < 0 || places[k] != place) continue;
      top = std::min<double>(top, trace[k].y);
      bottom = std::max<double>(bottom, trace[k].y);
    }
    tops.push_back((top - kBaseLine) / (kCoreBand * j.scale));
    bottoms.push_back((bottom - kBaseLine) / (kCoreBand * j.scale));
    heights.push_back((bottom - top) / (kCoreBand * j.scale));
    std::vector<xrd_el_type> elements = Elements(trace, places, place);
    if (sample == 0 && !elements.empty() && clean != nullptr) {
      clean->push_back(static_cast<uint8_t>(code));
      clean->push_back(static_cast<uint8_t>(std::min<size_t>(elements.size(), kXrMaxElements - 2)));
      for (size_t k = 0; k < elements.size() && k < kXrMaxElements - 2; ++k) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&elements[k]);
        clean->insert(clean->end(), bytes, bytes + 8);
      }
    }
    if (elements.empty()) continue;
    if (elements.size() > kMaxElements) elements.resize(kMaxElements);
    SVariantData& group = groups[Signature(elements)];
    if (group.members.empty()) group.image = LetterImage(trace, places, place, j.scale);
    group.members.push_back(elements);
  }
  std::vector<SVariant> order = Variants(groups);
  for (const SVariant& variant : order)
    images->push_back(variant.image);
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
    const SVariant& variant = order[v];
    size_t count = variant.centre.size();
    record[4 + v] = static_cast<uint8_t>(count);
    record[20 + v] = v == 0 ? 0 : 1;
    record[36 + v] = 0xF0;
    record[52 + v] = static_cast<uint8_t>(zoneTop << 4 | zoneBottom);
    record[68 + v] = static_cast<uint8_t>(smallest << 4 | largest);
    for (size_t k = 0; k < count; ++k) {
      uint8_t e[kElementSize] = {};
      // An element that samples lack costs less to skip.
      e[3] = static_cast<uint8_t>(std::max(
          kSkipPenalty - kSkipPenalty * variant.missing[k] / std::max(variant.samples, 1), kSkipFloor));
      std::vector<int> types(64, 0);
      std::vector<int> height16(16, 0);
      std::vector<int> shift(16, 0);
      std::vector<int> orient(16, 0);
      std::vector<int> link(16, 0);
      for (const xrd_el_type& m : variant.aligned[k]) {
        ++types[m.type & 63];
        ++height16[m.height & 15];
        ++shift[m.shift & 15];
        ++orient[m.orient & 15];
        ++link[m.link & 15];
      }
      ScoreTable(e + 4, types, false);
      ScoreTable(e + 36, height16, true);
      ScoreTable(e + 44, shift, true);
      ScoreTable(e + 52, link, true);
      ScoreTable(e + 60, orient, true);
      elements.insert(elements.end(), e, e + kElementSize);
    }
  }
  record.insert(record.end(), elements.begin(), elements.end());
  return record;
}

// The letter-image data: a big-endian letter count, the letter records (code, variant count, the
// variants' 2-byte offsets), then each variant record (group, stroke count, the strokes' offsets)
// followed by its strokes (point count, then x and y bytes). The variants are the prototypes' own, in
// their order and all in group 0 as the prototypes have them. Empty when the offsets do not fit in
// 16 bits.
std::vector<uint8_t> LetterImageData(const std::vector<std::pair<int, std::vector<SImage>>>& letters) {
  std::vector<uint8_t> out(4, 0);
  WriteBig32(out.data(), static_cast<uint32_t>(letters.size()));
  std::vector<size_t> fields;
  for (const auto& [code, variants] : letters) {
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(variants.size()));
    for (size_t v = 0; v < variants.size(); ++v) {
      fields.push_back(out.size());
      out.insert(out.end(), 2, 0);
    }
  }
  auto put16 = [&out](size_t at, size_t value) {
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
  };
  size_t field = 0;
  for (const auto& [code, variants] : letters) {
    for (const SImage& image : variants) {
      if (out.size() > 0xFFFF) return {};
      put16(fields[field++], out.size());
      size_t record = out.size();
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(image.size()));
      out.insert(out.end(), 2 * image.size(), 0);
      for (size_t s = 0; s < image.size(); ++s) {
        if (out.size() > 0xFFFF) return {};
        put16(record + 2 + 2 * s, out.size());
        out.push_back(static_cast<uint8_t>(image[s].size()));
        for (const auto& [x, y] : image[s]) {
          out.push_back(x);
          out.push_back(y);
        }
      }
    }
  }
  return out;
}

// The trace mode: every text written `samples` times with jitter seeded by `seed`, one trace a line
// (the text, a tab, then the points "x,y" with a pen lift "U"). Characters without a glyph are left
// out of the writing. With `handOnes` each writer writes its "1" as SHandOne says.
int WriteTraces(const char* glyphPath, const char* outputPath, uint32_t seed, int samples, int count,
                char** texts, bool handOnes) {
  std::map<int, SGlyph> glyphs = ReadGlyphs(glyphPath);
  const bool hasOne = glyphs.count('1') != 0 && !glyphs.at('1').strokes.empty();
  const SGlyph typeOne = hasOne ? glyphs.at('1') : SGlyph{};
  std::mt19937 random(seed);
  std::mt19937 writers(seed ^ kHandOneSeed);
  std::ostringstream out;
  for (int t = 0; t < count; ++t) {
    std::vector<int> codes;
    for (const char* c = texts[t]; *c != 0; ++c)
      if (glyphs.count(static_cast<unsigned char>(*c)) != 0) codes.push_back(static_cast<unsigned char>(*c));
    if (codes.empty()) continue;
    for (int sample = 0; sample < samples; ++sample) {
      SHandOne one = DrawHandOne(writers);
      if (handOnes && hasOne) glyphs['1'] = HandOne(typeOne, one);
      SJitter j;
      j.scale = Uniform(random, 0.35, 0.6);
      j.aspect = Uniform(random, 0.85, 1.15);
      j.slant = Uniform(random, -0.2, 0.3);
      j.drift = Uniform(random, -0.04, 0.04);
      j.noise = Uniform(random, 0, 1);
      j.spacing = Uniform(random, 2, 4);
      std::vector<int> places;
      std::vector<PS_point_type> trace = Trace(LayOut(codes, glyphs), j, random, &places);
      out << texts[t] << '\t';
      for (size_t k = 0; k < trace.size(); ++k) {
        if (k > 0) out << ' ';
        if (trace[k].y < 0) {
          out << 'U';
        } else {
          out << trace[k].x << ',' << trace[k].y;
        }
      }
      out << '\n';
    }
  }
  std::ofstream file(outputPath);
  file << out.str();
  if (!file) {
    std::fprintf(stderr, "cursive_prototypes: cannot write %s\n", outputPath);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool traces = argc >= 2 && std::string(argv[1]) == "--traces";
  const bool handOnes = traces && argc >= 3 && std::string(argv[2]) == "--hand-ones";
  const int traceArguments = handOnes ? 3 : 2;  // the arguments before the glyphs file
  if (traces && argc >= traceArguments + 5) {
    char** at = argv + traceArguments;
    return WriteTraces(at[0], at[1], static_cast<uint32_t>(std::stoul(at[2])), std::stoi(at[3]),
                       argc - traceArguments - 4, at + 4, handOnes);
  }
  if (traces || argc < 3 || argc > 6) {
    std::fprintf(
        stderr,
        "usage: cursive_prototypes <scripts.jhf> <output file> [<clean letters file> [<letter images file> "
        "[<figures.jhf>]]]\n"
        "       cursive_prototypes --traces [--hand-ones] <glyphs.jhf> <output file> <seed> <samples> "
        "<text>...\n");
    return 2;
  }
  // The trajectory analysis allocates through the recognizer's memory layer over the host heap.
  InitHostStandaloneHeap(16 * 1024 * 1024);
  std::map<int, SGlyph> glyphs = ReadGlyphs(argv[1]);
  std::map<int, SGlyph> figures;
  if (argc == 6) {
    figures = ReadGlyphs(argv[5]);
    for (int code = '0'; code <= '9'; ++code)
      if (figures.count(code) == 0 || figures[code].strokes.empty()) {
        std::fprintf(stderr, "cursive_prototypes: %s has no digit %c\n", argv[5], code);
        return 1;
      }
  }
  std::vector<uint8_t> table(4 * 256, 0);
  std::vector<uint8_t> clean;
  std::vector<std::pair<int, std::vector<SImage>>> imageLetters;
  int letters = 0;
  for (int code = 32; code < 127; ++code) {
    bool digit = code >= '0' && code <= '9';
    bool fromFigures = !figures.empty() && (digit || IsNumberSign(code));
    const std::map<int, SGlyph>& source = fromFigures ? figures : glyphs;
    bool wanted = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || digit || fromFigures;
    if (!wanted || source.count(code) == 0 || source.at(code).strokes.empty()) continue;
    // The clean letters are the letters and digits; the signs are not among them.
    std::vector<SImage> variantImages;
    std::vector<uint8_t> record =
        LetterRecord(code, source, IsNumberSign(code) ? nullptr : &clean, &variantImages);
    if (record.empty()) continue;
    WriteBig32(table.data() + 4 * code, static_cast<uint32_t>(table.size()));
    table.insert(table.end(), record.begin(), record.end());
    imageLetters.push_back({code, variantImages});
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
  if (argc >= 5) {
    std::vector<uint8_t> images = LetterImageData(imageLetters);
    std::ofstream imageFile(argv[4], std::ios::binary);
    imageFile.write(reinterpret_cast<const char*>(images.data()),
                    static_cast<std::streamsize>(images.size()));
    if (images.empty() || !imageFile) {
      std::fprintf(stderr, "cursive_prototypes: cannot write %s\n", argv[4]);
      return 1;
    }
  }
  if (argc >= 4) {
    std::ofstream letterFile(argv[3], std::ios::binary);
    letterFile.write(reinterpret_cast<const char*>(clean.data()), static_cast<std::streamsize>(clean.size()));
    if (!letterFile) {
      std::fprintf(stderr, "cursive_prototypes: cannot write %s\n", argv[3]);
      return 1;
    }
  }
  return letters > 0 ? 0 : 1;
}
