// Synthetic pen writing for the print network (see PrintCorpus.h). The glyphs are the Hershey fonts'
// (hershey-fonts-data); the characters the fonts lack are recipes of base glyphs and mark strokes.
//
// Hershey fonts: Dr. A. V. Hershey, U.S. National Bureau of Standards; the data is distributed freely
// with the request that this acknowledgement be kept.
#include "tools/print/PrintCorpus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintNetPatterns.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace print_corpus {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBaseline = 9.0;
constexpr double kCapTop = -12.0;

// Uniform in [0, 1) from 24 bits of the generator.
double Uniform(std::mt19937& rng) {
  return static_cast<double>(rng() >> 8) / 16777216.0;
}

double Between(std::mt19937& rng, double lo, double hi) {
  return lo + (hi - lo) * Uniform(rng);
}

double Gaussian(std::mt19937& rng) {
  double u1 = Uniform(rng);
  double u2 = Uniform(rng);
  return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(2.0 * kPi * u2);
}

struct Box {
  double left;
  double top;
  double right;
  double bottom;
};

Box Bounds(const Glyph& g) {
  Box b{1e9, 1e9, -1e9, -1e9};
  for (const Stroke& s : g)
    for (const Point& p : s) {
      b.left = std::min(b.left, p.x);
      b.right = std::max(b.right, p.x);
      b.top = std::min(b.top, p.y);
      b.bottom = std::max(b.bottom, p.y);
    }
  if (b.left > b.right) b = Box{0, 0, 0, 0};
  return b;
}

Glyph Transformed(const Glyph& g, double sx, double sy, double dx, double dy) {
  Glyph out = g;
  for (Stroke& s : out)
    for (Point& p : s)
      p = Point{p.x * sx + dx, p.y * sy + dy};
  return out;
}

void Append(Glyph* to, const Glyph& g) {
  to->insert(to->end(), g.begin(), g.end());
}

// Two glyphs side by side, the second moved to just right of the first.
Glyph Beside(const Glyph& a, const Glyph& b, double overlap) {
  Box ba = Bounds(a);
  Box bb = Bounds(b);
  Glyph out = a;
  Append(&out, Transformed(b, 1, 1, ba.right - bb.left - overlap, 0));
  return out;
}

// The dot of an i or j left out, for letters that carry a mark instead.
Glyph Dotless(const Glyph& g) {
  if (g.size() < 2) return g;
  Glyph out;
  for (const Stroke& s : g) {
    Box b = Bounds(Glyph{s});
    if (b.right - b.left > 2.5 || b.bottom - b.top > 2.5) out.push_back(s);
  }
  return out;
}

enum class Mark { kAcute, kDiaeresis, kCircumflex, kTilde, kGrave, kRing };

// A mark's strokes above a glyph, centred on it.
Glyph MarkAbove(const Glyph& g, Mark mark) {
  Box b = Bounds(g);
  double cx = (b.left + b.right) / 2;
  double y = b.top - 2.0;
  switch (mark) {
    case Mark::kAcute:
      return {{{cx - 1.5, y}, {cx + 1.5, y - 3.5}}};
    case Mark::kGrave:
      return {{{cx + 1.5, y}, {cx - 1.5, y - 3.5}}};
    case Mark::kCircumflex:
      return {{{cx - 3, y}, {cx, y - 3}, {cx + 3, y}}};
    case Mark::kTilde:
      return {{{cx - 3.5, y - 0.5},
               {cx - 2, y - 2.5},
               {cx - 0.5, y - 2},
               {cx + 1, y - 1},
               {cx + 2.5, y - 1.5},
               {cx + 3.5, y - 3}}};
    case Mark::kDiaeresis:
      return {{{cx - 2, y - 1}, {cx - 2, y - 1.6}}, {{cx + 2, y - 1}, {cx + 2, y - 1.6}}};
    case Mark::kRing: {
      Stroke ring;
      for (int i = 0; i <= 10; ++i)
        ring.push_back({cx + 1.7 * std::sin(2 * kPi * i / 10), y - 1.8 + 1.7 * std::cos(2 * kPi * i / 10)});
      return {ring};
    }
  }
  return {};
}

Glyph WithMark(const Glyph& g, Mark mark) {
  Glyph out = g;
  Append(&out, MarkAbove(g, mark));
  return out;
}

// The glyph turned a half turn about the middle of its box (keeping the box).
Glyph Inverted(const Glyph& g) {
  Box b = Bounds(g);
  Glyph out = g;
  for (Stroke& s : out) {
    std::reverse(s.begin(), s.end());
    for (Point& p : s)
      p = Point{b.left + b.right - p.x, b.top + b.bottom - p.y};
  }
  return out;
}

// The glyph at 60 % raised so that its bottom sits at the middle of the cap height.
Glyph Raised(const Glyph& g) {
  Box b = Bounds(g);
  Glyph small = Transformed(g, 0.6, 0.6, 0, 0);
  Box s = Bounds(small);
  return Transformed(small, 1, 1, -s.left + b.left, -s.bottom - 3.0);
}

// The same over a bar.
Glyph RaisedWithBar(const Glyph& g) {
  Glyph small = Raised(g);
  Box r = Bounds(small);
  small.push_back({{r.left, -1.0}, {r.right, -1.0}});
  return small;
}

const Glyph& FontGlyph(const Font& font, unsigned c) {
  static const Glyph kEmpty;
  if (c < 32 || c > 126) return kEmpty;
  return font.glyphs[c - 32];
}

Mark MarkOfOutput(unsigned mark) {
  switch (mark) {
    case 0xAB:
      return Mark::kAcute;
    case 0xAC:
      return Mark::kDiaeresis;
    case 0xF6:
      return Mark::kCircumflex;
    case 0xF7:
      return Mark::kTilde;
    case 0xFA:
      return Mark::kGrave;
    default:
      return Mark::kRing;
  }
}

// The letter under the base outputs of the compounds.
char BaseLetter(unsigned base) {
  switch (base) {
    case 0x8C:
      return 'a';
    case 0x91:
      return 'e';
    case 0x95:
      return 'i';
    case 0x9B:
      return 'o';
    case 0x9F:
      return 'u';
    case 0xE7:
      return 'A';
    case 0xE9:
      return 'E';
    case 0xED:
      return 'I';
    case 0xF1:
      return 'O';
    case 0xF4:
      return 'U';
    case 0x84:
      return 'N';
    case 0x96:
      return 'n';
    case 0xD8:
      return 'y';
    case 0xD9:
      return 'Y';
    default:
      return 0;
  }
}

Glyph Line(double x1, double y1, double x2, double y2) {
  return {{{x1, y1}, {x2, y2}}};
}

// How close (in Hershey units) every part of a stroke lies to the glyph's earlier strokes when it
// only retraces them.
constexpr double kRetraceDistance = 1.6;

// How near (in Hershey units) a pen path starts to where the glyph's last one ended when the pen runs on.
constexpr double kRunOnDistance = 3.5;

// The squared distance of p from the segment a-b (squares, so that no library root decides it).
double PointSegmentSquare(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double l = dx * dx + dy * dy;
  const double t = std::clamp(l == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / l, 0.0, 1.0);
  const double ex = p.x - a.x - t * dx;
  const double ey = p.y - a.y - t * dy;
  return ex * ex + ey * ey;
}

// Whether every point of the stroke, and the middle of every step, lies within d of a kept stroke.
bool RetracesKept(const Stroke& s, const Glyph& kept, double d) {
  auto near = [&](Point p) {
    for (const Stroke& k : kept) {
      if (k.size() == 1 && PointSegmentSquare(p, k[0], k[0]) <= d * d) return true;
      for (size_t i = 0; i + 1 < k.size(); ++i)
        if (PointSegmentSquare(p, k[i], k[i + 1]) <= d * d) return true;
    }
    return false;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (!near(s[i])) return false;
    if (i + 1 < s.size() && !near(Point{(s[i].x + s[i + 1].x) / 2, (s[i].y + s[i + 1].y) / 2})) return false;
  }
  return true;
}

}  // namespace

bool ReadHersheyFont(const std::string& path, Font* font) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  font->glyphs.clear();
  font->margins.clear();
  font->name = path;
  size_t at = 0;
  auto skipNewlines = [&] {
    while (at < text.size() && (text[at] == '\n' || text[at] == '\r'))
      ++at;
  };
  while (true) {
    skipNewlines();
    if (at + 8 > text.size()) break;
    int count = std::atoi(text.substr(at + 5, 3).c_str());
    at += 8;
    std::string pairs;
    while (static_cast<long>(pairs.size()) < 2L * count && at < text.size()) {
      if (text[at] != '\n' && text[at] != '\r') pairs.push_back(text[at]);
      ++at;
    }
    while (at < text.size() && text[at] != '\n')
      ++at;
    if (pairs.size() >= 2)
      font->margins.push_back(
          Point{static_cast<double>(pairs[0] - 'R'), static_cast<double>(pairs[1] - 'R')});
    else
      font->margins.push_back(Point{0, 0});
    Glyph glyph;
    Stroke stroke;
    for (int i = 1; i < count && 2 * i + 1 < static_cast<int>(pairs.size()); ++i) {
      char cx = pairs[static_cast<size_t>(2 * i)];
      char cy = pairs[static_cast<size_t>(2 * i + 1)];
      if (cx == ' ' && cy == 'R') {
        if (!stroke.empty()) glyph.push_back(stroke);
        stroke.clear();
        continue;
      }
      stroke.push_back(Point{static_cast<double>(cx - 'R'), static_cast<double>(cy - 'R')});
    }
    if (!stroke.empty()) glyph.push_back(stroke);
    // Some glyphs draw a line twice, a second pen path alongside the first (the shading of the
    // script digits): a writer draws it once, so a stroke that retraces the glyph's earlier strokes
    // is left out.
    Glyph drawn;
    for (const Stroke& s : glyph)
      if (drawn.empty() || !RetracesKept(s, drawn, kRetraceDistance)) drawn.push_back(s);
    // A pen path that starts where the last one ended goes on from it: the font lifts the pen there
    // (the humps of a script m, each drawn from the stem it returns up), a writer does not.
    Glyph joined;
    for (const Stroke& s : drawn) {
      if (!joined.empty()) {
        const Point end = joined.back().back();
        const double dx = s.front().x - end.x;
        const double dy = s.front().y - end.y;
        if (dx * dx + dy * dy <= kRunOnDistance * kRunOnDistance) {
          joined.back().insert(joined.back().end(), s.begin(), s.end());
          continue;
        }
      }
      joined.push_back(s);
    }
    glyph = joined;
    font->glyphs.push_back(glyph);
  }
  return font->glyphs.size() >= 95;
}

Glyph CharacterGlyph(const Font& font, unsigned code) {
  if (code >= 0x21 && code <= 0x7E) return FontGlyph(font, code);
  if (tesCharCompoundPart1[code] != 0 && tesCharCompoundPart1[code] != tesCharCompoundPart2[code]) {
    char base = BaseLetter(tesCharCompoundPart1[code]);
    if (base == 0) return {};
    Glyph g = FontGlyph(font, static_cast<unsigned>(base));
    if (base == 'i') g = Dotless(g);
    return WithMark(g, MarkOfOutput(tesCharCompoundPart2[code]));
  }
  const Glyph& o = FontGlyph(font, 'o');
  switch (code) {
    case 0xA1:  // degree sign: drawn as a raised small o
      return Raised(o);
    case 0xA3: {  // pound: L with a bar
      Glyph g = FontGlyph(font, 'L');
      Box b = Bounds(g);
      Append(&g, Line(b.left - 2, -2, b.left + 6, -2));
      return g;
    }
    case 0xB4: {  // yen: Y with two bars
      Glyph g = FontGlyph(font, 'Y');
      Box b = Bounds(g);
      double cx = (b.left + b.right) / 2;
      Append(&g, Line(cx - 5, 0, cx + 5, 0));
      Append(&g, Line(cx - 5, 3.5, cx + 5, 3.5));
      return g;
    }
    case 0xA2: {  // cent: c with a stroke through
      Glyph g = FontGlyph(font, 'c');
      Box b = Bounds(g);
      double cx = (b.left + b.right) / 2 + 1;
      Append(&g, Line(cx, b.top - 3, cx, b.bottom + 3));
      return g;
    }
    case 0xBB:  // feminine ordinal
      return RaisedWithBar(FontGlyph(font, 'a'));
    case 0xBC:  // masculine ordinal
      return RaisedWithBar(o);
    case 0xA7: {  // sharp s: a B whose stem runs below the baseline
      Glyph g = FontGlyph(font, 'B');
      Box b = Bounds(g);
      Append(&g, Line(b.left, kBaseline, b.left, kBaseline + 5));
      return g;
    }
    case 0xA4: {  // section: two small s stacked
      Glyph s = Transformed(FontGlyph(font, 'S'), 0.65, 0.6, 0, 0);
      Box b = Bounds(s);
      Glyph g = Transformed(s, 1, 1, -b.left, kCapTop - b.top);
      Append(&g, Transformed(s, 1, 1, -b.left, kCapTop - b.top + (b.bottom - b.top) * 0.85));
      return g;
    }
    case 0xA6: {  // pilcrow: P with a second stem
      Glyph g = FontGlyph(font, 'P');
      Box b = Bounds(g);
      double x = (b.left + b.right) / 2 + 1;
      Append(&g, Line(x, b.top, x, kBaseline));
      return g;
    }
    case 0xC7:  // left guillemet
    case 0xC8: {
      Glyph one = Transformed(FontGlyph(font, code == 0xC7 ? '<' : '>'), 0.5, 0.5, 0, 3);
      return Beside(one, one, 1.5);
    }
    case 0xC0:  // inverted question mark
      return Inverted(FontGlyph(font, '?'));
    case 0xC1:  // inverted exclamation mark
      return Inverted(FontGlyph(font, '!'));
    case 0x8D:  // c cedilla
    case 0x82: {
      Glyph g = FontGlyph(font, code == 0x8D ? 'c' : 'C');
      Box b = Bounds(g);
      double cx = (b.left + b.right) / 2;
      g.push_back(
          {{cx, kBaseline}, {cx + 1.5, kBaseline + 2}, {cx, kBaseline + 3.5}, {cx - 1.5, kBaseline + 3.5}});
      return g;
    }
    case 0xCE:  // OE
      return Beside(FontGlyph(font, 'O'), FontGlyph(font, 'E'), 5);
    case 0xCF:
      return Beside(FontGlyph(font, 'o'), FontGlyph(font, 'e'), 3);
    case 0xAE:  // AE
      return Beside(FontGlyph(font, 'A'), FontGlyph(font, 'E'), 5);
    case 0xBE:
      return Beside(FontGlyph(font, 'a'), FontGlyph(font, 'e'), 3);
    case 0xAF:  // O slash
    case 0xBF: {
      Glyph g = FontGlyph(font, code == 0xAF ? 'O' : 'o');
      Box b = Bounds(g);
      Append(&g, Line(b.left - 1, b.bottom + 1, b.right + 1, b.top - 1));
      return g;
    }
    case 0xE3: {  // low double quote
      Glyph comma = FontGlyph(font, ',');
      return Beside(comma, comma, -1.5);
    }
    default:
      return {};
  }
}

Point CharacterMargins(const Font& font, unsigned code) {
  if (code >= 0x21 && code <= 0x7E) return font.margins[code - 32];
  Box b = Bounds(CharacterGlyph(font, code));
  return Point{b.left - 3, b.right + 3};
}

Writer MakeWriter(uint32_t seed) {
  std::mt19937 rng(seed * 2654435761u + 17);
  Writer w{};
  w.seed = seed;
  w.slant = Between(rng, -0.15, 0.35);
  w.width = Between(rng, 0.8, 1.2);
  w.size = Between(rng, 0.9, 1.7);
  w.speed = Between(rng, 70, 200);
  w.reverse = Between(rng, 0.0, 0.3);
  // Writers seldom change a letter's stroke order: at most one letter in ten has its strokes in another
  // order (a p's bowl before its stem, which starts the letter right of where the word goes on).
  w.reorder = Between(rng, 0.0, 0.1);
  w.wobble = Between(rng, 0.2, 1.0);
  w.noise = Between(rng, 0.05, 0.3);
  // Drawn last, so that the habits above stay those the network was trained with.
  w.letter_gap = Between(rng, 2.5, 6.0);
  w.word_gap = Between(rng, 15.0, 24.0);
  w.ligature = 0;
  return w;
}

Writer MakeLigatureWriter(uint32_t seed) {
  Writer w = MakeWriter(seed);
  std::mt19937 rng(seed * 2654435761u + 31);
  w.ligature = Between(rng, 0.5, 0.9);
  return w;
}

Sample DrawSample(const Glyph& source, const Writer& writer, unsigned code, uint32_t sampleSeed) {
  // Habits fixed per writer and character: stroke direction and order.
  std::mt19937 habit(writer.seed * 7919u + code * 104729u);
  Glyph g = source;
  for (Stroke& s : g)
    if (Uniform(habit) < writer.reverse) std::reverse(s.begin(), s.end());
  if (g.size() > 1 && Uniform(habit) < writer.reorder) std::rotate(g.begin(), g.begin() + 1, g.end());

  std::mt19937 rng(sampleSeed * 2246822519u + writer.seed * 3266489917u + code);
  // Affine jitter and elastic distortion in Hershey units, then the writer's slant and size.
  double angle = Between(rng, -0.08, 0.08);
  double scale = Between(rng, 0.9, 1.1);
  double shear = Between(rng, -0.1, 0.1);
  double ax = Between(rng, 0, 2 * kPi);
  double ay = Between(rng, 0, 2 * kPi);
  double fx = Between(rng, 0.1, 0.3);
  double fy = Between(rng, 0.1, 0.3);
  double wobble = writer.wobble * Between(rng, 0.5, 1.5);
  double px = writer.size * scale;
  auto place = [&](Point p) {
    double y = p.y - kBaseline;
    double x = p.x * writer.width;
    double ex = x + wobble * std::sin(fy * y + ax);
    double ey = y + wobble * std::sin(fx * x + ay);
    double rx = ex * std::cos(angle) - ey * std::sin(angle);
    double ry = ex * std::sin(angle) + ey * std::cos(angle);
    rx += (shear - writer.slant) * ry;
    return Point{rx * px, ry * px};
  };
  // The pen moves at the writer's speed, slowing to 40 % at the corners; 80 samples a second.
  double step = writer.speed / 80.0;
  std::vector<std::vector<Point>> drawn;
  for (const Stroke& s : g) {
    std::vector<Point> pts;
    for (const Point& p : s)
      pts.push_back(place(p));
    std::vector<Point> out;
    out.push_back(pts[0]);
    double carry = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
      double dx = pts[i].x - pts[i - 1].x;
      double dy = pts[i].y - pts[i - 1].y;
      double len = std::sqrt(dx * dx + dy * dy);
      double along = carry;
      while (len > 0) {
        double nearCorner = std::min(along, len - along);
        double local = step * (0.4 + 0.6 * std::min(1.0, nearCorner / (3 * step)));
        along += std::max(local, 0.3);
        if (along >= len) break;
        out.push_back(Point{pts[i - 1].x + dx * along / len, pts[i - 1].y + dy * along / len});
      }
      carry = 0;
      out.push_back(pts[i]);
    }
    drawn.push_back(out);
  }
  Box b{1e9, 1e9, -1e9, -1e9};
  for (auto& s : drawn)
    for (Point& p : s) {
      p.x += writer.noise * Gaussian(rng);
      p.y += writer.noise * Gaussian(rng);
      b.left = std::min(b.left, p.x);
      b.right = std::max(b.right, p.x);
      b.top = std::min(b.top, p.y);
      b.bottom = std::max(b.bottom, p.y);
    }
  // The cell: the cap height about three quarters of it, the baseline a little above its bottom.
  double cap = 21.0 * px;
  double cellH = cap / Between(rng, 0.65, 0.85);
  double cellW = cellH * Between(rng, 0.7, 1.0);
  double originX = 200 + Between(rng, -20, 20);
  double originY = 300 + Between(rng, -20, 20);
  double baseAbove = cellH * Between(rng, 0.08, 0.22);
  double cx = (b.left + b.right) / 2;
  Sample sample{};
  sample.cell_left = static_cast<int32_t>(std::lround((originX - cellW / 2) * 65536));
  sample.cell_right = static_cast<int32_t>(std::lround((originX + cellW / 2) * 65536));
  sample.cell_bottom = static_cast<int32_t>(std::lround((originY + baseAbove) * 65536));
  sample.cell_top = static_cast<int32_t>(std::lround((originY + baseAbove - cellH) * 65536));
  double shiftX = originX - cx + Between(rng, -0.1, 0.1) * cellW;
  sample.baseline = originY;
  sample.unit = px;
  sample.shift = shiftX;
  for (const auto& s : drawn) {
    std::vector<int32_t> q;
    for (const Point& p : s) {
      // Eighth-pixel quantization.
      q.push_back(static_cast<int32_t>(std::lround((p.x + shiftX) * 8)) * 8192);
      q.push_back(static_cast<int32_t>(std::lround((p.y + originY) * 8)) * 8192);
    }
    sample.strokes.push_back(q);
  }
  return sample;
}

namespace {

// The shift (16.16, a whole number of eighth pixels) that brings the span lo..hi of stroke centres
// inside low..high; the span is never the wider (the letter is made smaller first).
int32_t ShiftIntoRange(double lo, double hi, double low, double high) {
  double shift = 0;
  if (lo < low)
    shift = low - lo;
  else if (hi > high)
    shift = high - hi;
  constexpr double kEighth = 8192;
  const double steps = shift > 0 ? std::ceil(shift / kEighth) : std::floor(shift / kEighth);
  return static_cast<int32_t>(steps) * 8192;
}

struct CentreSpan {
  double left = 1e18, right = -1e18, top = 1e18, bottom = -1e18;
};

CentreSpan StrokeCentres(const Sample& sample) {
  CentreSpan span;
  for (const auto& stroke : sample.strokes) {
    const size_t n = stroke.size() / 2;
    if (n == 0) continue;
    double cx = 0, cy = 0;
    for (size_t i = 0; i < n; ++i) {
      cx += stroke[2 * i];
      cy += stroke[2 * i + 1];
    }
    cx /= static_cast<double>(n);
    cy /= static_cast<double>(n);
    span.left = std::min(span.left, cx);
    span.right = std::max(span.right, cx);
    span.top = std::min(span.top, cy);
    span.bottom = std::max(span.bottom, cy);
  }
  return span;
}

}  // namespace

void PlaceStrokesInCell(Sample* sample) {
  CentreSpan span = StrokeCentres(*sample);
  if (span.left > span.right) return;
  const double mx = (static_cast<double>(sample->cell_right) - sample->cell_left) / 20;
  const double my = (static_cast<double>(sample->cell_bottom) - sample->cell_top) / 20;
  const double low_x = sample->cell_left + mx, high_x = sample->cell_right - mx;
  const double low_y = sample->cell_top + my, high_y = sample->cell_bottom - my;
  // A letter whose stroke centres spread wider or taller than the cell's room (a bracket's bars) is
  // written smaller about the middle of its centres, both ways alike, until they fit.
  const double fit = std::min({1.0, (high_x - low_x) / std::max(span.right - span.left, 1.0),
                               (high_y - low_y) / std::max(span.bottom - span.top, 1.0)});
  if (fit < 1.0) {
    const double ox = (span.left + span.right) / 2;
    const double oy = (span.top + span.bottom) / 2;
    for (auto& stroke : sample->strokes)
      for (size_t i = 0; i + 1 < stroke.size(); i += 2) {
        stroke[i] = static_cast<int32_t>(std::lround((ox + (stroke[i] - ox) * fit) / 8192)) * 8192;
        stroke[i + 1] = static_cast<int32_t>(std::lround((oy + (stroke[i + 1] - oy) * fit) / 8192)) * 8192;
      }
    span = StrokeCentres(*sample);
  }
  const int32_t dx = ShiftIntoRange(span.left, span.right, low_x, high_x);
  const int32_t dy = ShiftIntoRange(span.top, span.bottom, low_y, high_y);
  for (auto& stroke : sample->strokes)
    for (size_t i = 0; i + 1 < stroke.size(); i += 2) {
      stroke[i] += dx;
      stroke[i + 1] += dy;
    }
  sample->shift += dx / 65536.0;
  sample->baseline += dy / 65536.0;
}

namespace {

bool IsSmallLetter(unsigned code) {
  return code >= 'a' && code <= 'z';
}

// The bounds' middle x of a character's strokes, in 16.16.
double MiddleX(const std::vector<std::vector<int32_t>>& strokes) {
  double left = 1e18;
  double right = -1e18;
  for (const auto& stroke : strokes)
    for (size_t k = 0; k + 1 < stroke.size(); k += 2) {
      left = std::min(left, static_cast<double>(stroke[k]));
      right = std::max(right, static_cast<double>(stroke[k]));
    }
  return (left + right) / 2;
}

}  // namespace

Written DrawText(const Font& font, const Writer& writer, const std::string& text, uint32_t seed, double x,
                 double baseline) {
  Written out{};
  std::mt19937 rng(seed * 40503u + writer.seed * 2654435761u + 99);
  // Ligatures draw from a generator of their own, so that writers without them write as before.
  std::mt19937 joins(seed * 69069u + writer.seed * 1103515245u + 7);
  double right = x;
  bool first = true;
  // The stroke the last small letter ended with, when the next letter may run on from it.
  long joinable = -1;
  double joinableMiddle = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned code = static_cast<unsigned char>(text[i]);
    if (code == ' ') {
      right += writer.word_gap * writer.size * Between(rng, 0.8, 1.25) - writer.letter_gap * writer.size;
      joinable = -1;
      continue;
    }
    const Sample s = DrawSample(CharacterGlyph(font, code), writer, code, seed + static_cast<uint32_t>(i));
    if (s.strokes.empty()) continue;
    double left = 1e18;
    double inkRight = -1e18;
    for (const auto& stroke : s.strokes)
      for (size_t k = 0; k + 1 < stroke.size(); k += 2) {
        left = std::min(left, stroke[k] / 65536.0);
        inkRight = std::max(inkRight, stroke[k] / 65536.0);
      }
    const double gap = first ? 0 : writer.letter_gap * writer.size * Between(rng, 0.75, 1.25);
    const double dx = right + gap - left;
    // The baseline wanders a little from letter to letter.
    const double dy = baseline - s.baseline + writer.size * Between(rng, -0.6, 0.6);
    std::vector<std::vector<int32_t>> placedStrokes;
    for (const auto& stroke : s.strokes) {
      std::vector<int32_t> placed;
      for (size_t k = 0; k + 1 < stroke.size(); k += 2) {
        placed.push_back(stroke[k] + static_cast<int32_t>(std::lround(dx * 8)) * 8192);
        placed.push_back(stroke[k + 1] + static_cast<int32_t>(std::lround(dy * 8)) * 8192);
      }
      placedStrokes.push_back(placed);
    }
    // A ligature: the pen runs on from the last letter's end to this letter's start.
    bool joined = false;
    if (writer.ligature > 0 && joinable >= 0 && IsSmallLetter(code) && !placedStrokes.empty()) {
      const auto& before = out.strokes[static_cast<size_t>(joinable)];
      const auto& start = placedStrokes.front();
      const bool endsRight = before[before.size() - 2] >= joinableMiddle;
      const bool startsLeft = start[0] <= MiddleX(placedStrokes);
      joined = endsRight && startsLeft && Uniform(joins) < writer.ligature;
    }
    for (size_t k = 0; k < placedStrokes.size(); ++k) {
      const auto& placed = placedStrokes[k];
      if (k == 0 && joined) {
        auto& before = out.strokes[static_cast<size_t>(joinable)];
        auto& owners = out.point_owner[static_cast<size_t>(joinable)];
        const double x0 = before[before.size() - 2] / 65536.0;
        const double y0 = before[before.size() - 1] / 65536.0;
        const double x1 = placed[0] / 65536.0;
        const double y1 = placed[1] / 65536.0;
        // Sampled at 80 Hz at the writer's speed, whole eighths of a pixel.
        const double step = std::max(0.5, writer.speed / 80);
        const long steps = static_cast<long>(std::ceil(std::hypot(x1 - x0, y1 - y0) / step));
        for (long j = 1; j < steps; ++j) {
          const double t = static_cast<double>(j) / static_cast<double>(steps);
          before.push_back(static_cast<int32_t>(std::lround((x0 + (x1 - x0) * t) * 8)) * 8192);
          before.push_back(static_cast<int32_t>(std::lround((y0 + (y1 - y0) * t) * 8)) * 8192);
          owners.push_back(owners.back());
        }
        before.insert(before.end(), placed.begin(), placed.end());
        owners.insert(owners.end(), placed.size() / 2, i);
        continue;
      }
      out.strokes.push_back(placed);
      out.owner.push_back(i);
      out.point_owner.emplace_back(placed.size() / 2, i);
    }
    joinable = IsSmallLetter(code) ? static_cast<long>(out.strokes.size()) - 1 : -1;
    if (joinable >= 0) joinableMiddle = MiddleX(placedStrokes);
    right = inkRight + dx;
    first = false;
  }
  out.right = right;
  return out;
}

std::vector<uint8_t> SampleInputs(const Sample& sample) {
  static BPNet* net = [] {
    BPNet* n = BPNetCreateNumOut(kTesNetOutputs);
    BPNetLoad(n, nullptr);
    return n;
  }();
  static NetPatternizer* patternizer = NetPatternizerCreateFromBP(net);
  static NetPattern* pattern = NetPatternCreate(patternizer);
  std::vector<TesStroke*> strokes;
  for (const auto& s : sample.strokes) {
    std::vector<FPoint> pts;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
      pts.push_back(FPoint{s[i], s[i + 1]});
    strokes.push_back(StrokeCreate(static_cast<int16_t>(pts.size()), pts.data()));
  }
  TesStrokeList* list = SLCreate(static_cast<int16_t>(strokes.size()), strokes.data());
  SLCalcBounds(list);
  // The cell's metrics as the boxed-character path passes them: the baseline at the cell's bottom,
  // 75 % of its height and 80 % of its width as the references, the whole height for capitals.
  int32_t w = sample.cell_right - sample.cell_left;
  int32_t h = sample.cell_bottom - sample.cell_top;
  NetPatternMetrics m{};
  m.base_y = sample.cell_bottom;
  m.ref_h = static_cast<int32_t>(0.75 * h);
  m.ref_w = static_cast<int32_t>(0.8 * w);
  m.alt_base_y = sample.cell_bottom;
  m.alt_ref_h = h;
  m.alt_ref_w = w;
  m.unused1 = m.ref_h;
  m.unused2 = h;
  m.cap_ref_h = h;
  NetPatternStrokesToPattern(net, list, pattern, &m);
  NetPatternSetInput(pattern);
  SLDestroy(list, 1);
  return std::vector<uint8_t>(net->act, net->act + net->num_inputs);
}

unsigned ReadSample(BPNet* net, const Sample& sample, Fixed* scores) {
  const std::vector<uint8_t> inputs = SampleInputs(sample);
  std::copy(inputs.begin(), inputs.end(), net->act);
  BPNetEvaluate(net);
  BPNetCharScores(net, &tesCI, scores);
  unsigned best = 0;
  for (unsigned c = 1; c < 256; ++c)
    if (scores[c] > scores[best]) best = c;
  return best;
}

std::vector<unsigned> LegalCodes() {
  std::vector<unsigned> codes;
  for (unsigned c = 0; c < 256; ++c)
    if (TesCharSetHas(&tesCharLegalUse, c)) codes.push_back(c);
  return codes;
}

void CodeOutputs(unsigned code, uint8_t* first, uint8_t* second) {
  *first = 255;
  *second = 255;
  if (tesCharCompoundPart1[code] != 0) {
    *first = tesCharToNetNode[tesCharCompoundPart1[code]];
    if (tesCharCompoundPart2[code] != tesCharCompoundPart1[code])
      *second = tesCharToNetNode[tesCharCompoundPart2[code]];
  } else if (TesCharSetHas(&tesCharLegalNet, code)) {
    *first = tesCharToNetNode[code];
  }
}

bool SameOutputs(unsigned a, unsigned b) {
  uint8_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  CodeOutputs(a, &a1, &a2);
  CodeOutputs(b, &b1, &b2);
  return a == b || (a1 == b1 && a2 == b2);
}

bool DrawnAlike(unsigned a, unsigned b) {
  static const char* const kAlike[] = {"lI|", ",'", "-_"};
  if (SameOutputs(a, b)) return true;
  for (const char* set : kAlike)
    if (std::strchr(set, static_cast<int>(a)) != nullptr &&
        std::strchr(set, static_cast<int>(b)) != nullptr && a != 0 && b != 0)
      return true;
  return false;
}

}  // namespace print_corpus
