// Writes the stroke journals that the booted world's handwriting cases and benchmark replay into the
// notepad: held-out writers of the print corpus (seeds 9000 + 100 f + w, never a training writer) write
// sentences of held-out words (never a word of the print network's training lists), digits and a date,
// a word followed by a circle and a triangle, a word crossed out by a scrub, and a word corrected.
// Cursive words come from the cursive prototype tool's trace mode (held-out seeds, held-out words),
// laid out on the notepad's lines as a hand writes them.
//
//   handwriting_journals --cases FONT_DIR OUT_DIR
//   handwriting_journals --sentences FONT_DIR OUT_DIR COUNT
//   handwriting_journals --shapes OUT_DIR COUNT
//   handwriting_journals --cursive-words WORD_LIST COUNT SEED
//   handwriting_journals --cursive-case TRACES OUT_FILE
//   handwriting_journals --cursive-sentences TRACES OUT_DIR
//   handwriting_journals --cursive-script TRACES OUT_FILE
//
// --cases writes world-handwriting-printed, -numbers, -shapes, -scrub and -correct.journal;
// --sentences writes sentence-NNN.journal for NNN from 000, sentences.txt, the text of each, one a
// line (the writer's font and seed, a tab, the text), and strokes.txt, the number of strokes of each
// word of each, one sentence a line; --shapes writes shape-NNN.journal, four figures
// each (circles, triangles, rectangles and lines drawn with a seeded hand's jitter), and shapes.txt,
// the figures of each, one journal a line. --cursive-words prints COUNT different words of the list
// (2 to 12 small letters, none of the cursive recognizer's tests' words) drawn by the seed, one a line,
// for the trace mode to write; --cursive-case writes the traces of a traces file (one word a line, as
// `cursive_prototypes --traces` writes them) as one journal, --cursive-sentences as one journal of five
// words each, cursive-NNN.journal, and cursive.txt ("cursive", a tab, the text; one a journal);
// --cursive-script writes the journal's strokes as a script file for worlds that read no files (the
// display without a task world), which builds the journal's bytes from them.
// Everything is deterministic: the same fonts and traces give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "tools/print/PrintCorpus.h"
#include "tools/print/PrintWordReading.h"
#include "tools/print/StrokeJournalWriter.h"

namespace {

const char* const kFonts[] = {"futural", "rowmans", "scripts"};
constexpr double kLeft = 30;
constexpr double kRight = 300;
constexpr double kFirstBaseline = 100;
constexpr double kLineSpacing = 70;
// The pen rests 1.5 seconds after each line and before each shape, so the notepad has recognized
// what came before it.
constexpr uint32_t kLineGapTicks = 90;

struct Fonts {
  print_corpus::Font font[3];
};

bool ReadFonts(const std::string& dir, Fonts* fonts) {
  for (int f = 0; f < 3; ++f)
    if (!print_corpus::ReadHersheyFont(dir + "/" + kFonts[f] + ".jhf", &fonts->font[f])) return false;
  return true;
}

// The writers write to the notepad's lines, as a user does: a capital or an ascender stays within a
// line's height. The notepad rules no lines of its own (its template sets neither a line pattern nor
// `viewLineSpacing`), so its line is the edit view's spacing for a new line without one, 20 pixels.
constexpr double kNotepadLineHeight = 20;

// The tallest ink above the baseline, in Hershey units, of the font's capitals, digits and
// ascenders (the baseline is at 9, y grows downward).
double TallestAboveBaseline(const print_corpus::Font& font) {
  static const char kTall[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789bdfhklt";
  double tallest = 0;
  for (const char* c = kTall; *c != 0; ++c)
    for (const print_corpus::Stroke& stroke :
         print_corpus::CharacterGlyph(font, static_cast<unsigned char>(*c)))
      for (const print_corpus::Point& p : stroke)
        tallest = std::max(tallest, 9.0 - p.y);
  return tallest;
}

// The writer of the seed, made smaller when its tallest letters would reach past a line's height
// above the baseline. A sample is drawn at up to 1.1 times the writer's size, its wobble moves a point
// by up to 1.5 times the writer's wobble, its turn lifts a wide letter's side by up to 0.8 units and
// the baseline wanders by 0.6 of the size, so the size is at most the line's height over
// (tallest + 1.5 wobble + 0.8) * 1.1 + 0.6. The held-out writers' sizes (pixels a Hershey unit, as
// drawn -> as written to the line) are 9000 futural 1.576 -> 0.786, 9001 futural 1.062 -> 0.775,
// 9100 rowmans 0.920 -> 0.784, 9101 rowmans 1.344 -> 0.766, 9200 scripts 1.451 -> 0.787 and
// 9201 scripts 1.630 -> 0.775: in 500 sentences their words reach 16.5 to 17.4 pixels above the
// baseline on average and 19.9 at most (as drawn, the largest writer's were twice as tall).
print_corpus::Writer LinedWriter(const print_corpus::Font& font, uint32_t seed) {
  print_corpus::Writer writer = print_corpus::MakeWriter(seed);
  const double largest =
      kNotepadLineHeight / ((TallestAboveBaseline(font) + 1.5 * writer.wobble + 0.8) * 1.1 + 0.6);
  writer.size = std::min(writer.size, largest);
  return writer;
}

// The held-out writer k of the three fonts: font k % 3, writer 9000 + 100 f + (k / 3) % 2.
print_corpus::Writer HeldOutWriter(const Fonts& fonts, size_t k, size_t* font) {
  *font = k % 3;
  return LinedWriter(fonts.font[*font], 9000 + static_cast<uint32_t>(*font * 100 + (k / 3) % 2));
}

// The words of the print network's training lists (print_corpus --word-segments, --word-heights and
// --word-cuts with their default sizes), in small letters.
std::set<std::string> TrainingWords() {
  std::set<std::string> words;
  const struct {
    size_t count;
    uint32_t seed;
  } lists[] = {{1440, 20261219}, {720, 20261221}, {720, 20261223}};
  for (const auto& list : lists)
    for (std::string w : print_corpus::DictionaryWords(list.count, list.seed)) {
      for (char& c : w)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      words.insert(w);
    }
  return words;
}

// Dictionary words drawn by the seed, leaving out the training words.
std::vector<std::string> HeldOutWords(size_t count, uint32_t seed) {
  const std::set<std::string> training = TrainingWords();
  std::vector<std::string> out;
  for (size_t asked = count; out.size() < count; asked *= 2) {
    out.clear();
    for (const std::string& w : print_corpus::DictionaryWords(asked, seed)) {
      std::string lower = w;
      for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (training.count(lower) == 0) out.push_back(w);
      if (out.size() == count) break;
    }
    if (asked > count * 64) break;
  }
  return out;
}

// The bounds of strokes (16.16 pairs) in pixels: left, top, right, bottom.
struct Box {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
};

void Widen(Box* box, const std::vector<int32_t>& xy) {
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    box->left = std::min(box->left, xy[i] / 65536.0);
    box->right = std::max(box->right, xy[i] / 65536.0);
    box->top = std::min(box->top, xy[i + 1] / 65536.0);
    box->bottom = std::max(box->bottom, xy[i + 1] / 65536.0);
  }
}

std::vector<int32_t> Points(const std::vector<print_corpus::Point>& points) {
  std::vector<int32_t> xy;
  for (const print_corpus::Point& p : points) {
    xy.push_back(static_cast<int32_t>(std::lround(p.x * 65536)));
    xy.push_back(static_cast<int32_t>(std::lround(p.y * 65536)));
  }
  return xy;
}

// A pen line from a to b at about 3 pixels a sample (80 samples a second), its end point included and
// held.
void AddLine(std::vector<print_corpus::Point>* points, print_corpus::Point a, print_corpus::Point b) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const int steps = std::max(1, static_cast<int>(length / 3));
  for (int i = points->empty() ? 0 : 1; i <= steps; ++i)
    points->push_back({a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps});
  // The pen slows down into a corner: three more samples at its end.
  for (int i = 0; i < 3; ++i)
    points->push_back(b);
}

// The hand's tempo. The corpus draws a letter at the writer's speed in pixels a second and slows the pen
// within three samples of every point of the font's path, a zone measured in pixels: at the notepad's line a
// small letter then lies almost wholly in slow zones: over 120 sentences the held-out writers' median letter
// took 0.46 to 1.05 seconds (37 to 84 samples, at most 217), long enough for the pen to be taken for a press
// and hold inside a word. A fluent hand prints a letter in about a fifth to two fifths of a second whatever
// its size, slowing where the path turns sharply. So each letter's strokes are drawn again along the same
// path: the pen slows to 40 % at a turn of more than 50 degrees (the turn measured over an eighth of the
// letter's size on each side) and at the stroke's ends, over a zone of 0.15 of the letter's size, and the
// letter lasts the writer's letter time, drawn per writer between 0.24 and 0.34 seconds, times the square
// root of its ink's length over a middling small letter's (40 font units), times up to 12 % of seeded jitter,
// held within 0.2 to 0.4 seconds (an i takes the least, an m or a W the most). A stroke keeps at least 4
// samples (a dot of the pen takes 50 ms). The pauses between strokes (12 ticks) and after a line stay the
// journal's. Samples keep the corpus's 80 a second and eighth-pixel quantization. Drawn so, over the same
// sentences the median letter takes 0.29 to 0.35 seconds and 25 to 30 samples, and no letter more than 39
// samples (a press and hold needs 45 at the least).
constexpr double kTempoSlowest = 0.4;
constexpr double kTempoTurnDegrees = 50;
constexpr double kTempoTurnReach = 0.125;
constexpr double kTempoSlowZone = 0.15;
constexpr double kTempoLetterUnits = 40;
constexpr double kTempoShortestLetter = 0.2;
constexpr double kTempoLongestLetter = 0.4;
constexpr size_t kTempoFewestSamples = 4;

// A writer's time for a middling small letter, in seconds, drawn from its seed.
double WriterLetterSeconds(uint32_t seed) {
  std::mt19937 rng(seed * 2654435761u + 4099);
  return 0.24 + 0.10 * static_cast<double>(rng() % 1001) / 1000.0;
}

struct TempoPath {
  std::vector<print_corpus::Point> points;
  std::vector<double> at;  // arc length at each point
};

TempoPath PathOf(const std::vector<int32_t>& xy) {
  TempoPath path;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    const print_corpus::Point p{xy[i] / 65536.0, xy[i + 1] / 65536.0};
    path.at.push_back(path.points.empty() ? 0
                                          : path.at.back() + std::hypot(p.x - path.points.back().x,
                                                                        p.y - path.points.back().y));
    path.points.push_back(p);
  }
  return path;
}

print_corpus::Point PointAlong(const TempoPath& path, double s) {
  if (s <= 0) return path.points.front();
  if (s >= path.at.back()) return path.points.back();
  const size_t k = static_cast<size_t>(std::upper_bound(path.at.begin(), path.at.end(), s) - path.at.begin());
  const double span = path.at[k] - path.at[k - 1];
  const double t = span > 0 ? (s - path.at[k - 1]) / span : 0;
  const print_corpus::Point& a = path.points[k - 1];
  const print_corpus::Point& b = path.points[k];
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// The arc lengths where the pen slows fully: the stroke's ends and its sharp turns.
std::vector<double> SlowPlaces(const TempoPath& path, double letterSize) {
  std::vector<double> places{0, path.at.back()};
  const double reach = kTempoTurnReach * letterSize;
  const double cosLimit = std::cos(kTempoTurnDegrees * M_PI / 180);
  for (size_t k = 1; k + 1 < path.points.size(); ++k) {
    const double s = path.at[k];
    if (s < reach || s > path.at.back() - reach) continue;
    const print_corpus::Point a = PointAlong(path, s - reach);
    const print_corpus::Point b = path.points[k];
    const print_corpus::Point c = PointAlong(path, s + reach);
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (lengths > 0 && (ux * vx + uy * vy) / lengths < cosLimit) places.push_back(s);
  }
  std::sort(places.begin(), places.end());
  return places;
}

// The pen's speed at an arc length, as a share of its full speed.
double SpeedShare(const std::vector<double>& slowPlaces, double s, double zone) {
  const auto next = std::lower_bound(slowPlaces.begin(), slowPlaces.end(), s);
  double nearest = 1e18;
  if (next != slowPlaces.end()) nearest = *next - s;
  if (next != slowPlaces.begin()) nearest = std::min(nearest, s - *(next - 1));
  return kTempoSlowest + (1 - kTempoSlowest) * std::min(1.0, nearest / zone);
}

// The strokes of `written` drawn again at the writer's tempo, letter by letter (a letter's strokes are
// those its character owns); the paths, their order and their owners stay as drawn.
print_corpus::Written AtHandTempo(const print_corpus::Written& written, const print_corpus::Writer& writer,
                                  uint32_t seed) {
  print_corpus::Written out = written;
  std::mt19937 jitter(seed * 2246822519u + writer.seed * 40503u + 4111);
  const double letterSeconds = WriterLetterSeconds(writer.seed);
  for (size_t first = 0; first < written.strokes.size();) {
    size_t end = first + 1;
    while (end < written.strokes.size() && written.owner[end] == written.owner[first])
      ++end;
    // The letter's size: the larger side of its ink's box.
    Box box;
    for (size_t k = first; k < end; ++k)
      Widen(&box, written.strokes[k]);
    const double letterSize = std::max(1.0, std::max(box.right - box.left, box.bottom - box.top));
    const double zone = kTempoSlowZone * letterSize;
    std::vector<TempoPath> paths;
    std::vector<std::vector<double>> slow;
    double length = 0;
    double unitTime = 0;  // seconds at one pixel a second
    constexpr int kSteps = 400;
    for (size_t k = first; k < end; ++k) {
      paths.push_back(PathOf(written.strokes[k]));
      slow.push_back(SlowPlaces(paths.back(), letterSize));
      const double total = paths.back().at.back();
      length += total;
      for (int i = 0; i < kSteps; ++i)
        unitTime += total / kSteps / SpeedShare(slow.back(), total * (i + 0.5) / kSteps, zone);
    }
    const double sizeUnits = length / std::max(writer.size, 1e-6) / kTempoLetterUnits;
    const double seconds = std::clamp(
        letterSeconds * std::sqrt(sizeUnits) * (0.88 + 0.24 * static_cast<double>(jitter() % 1001) / 1000),
        kTempoShortestLetter, kTempoLongestLetter);
    const double fullSpeed = unitTime / seconds;  // pixels a second
    const double dt = 1.0 / print_corpus::StrokeJournalWriter::kRate;
    for (size_t k = first; k < end; ++k) {
      const TempoPath& path = paths[k - first];
      const double total = path.at.back();
      std::vector<double> along{0};
      while (along.back() < total)
        along.push_back(along.back() + fullSpeed * dt * SpeedShare(slow[k - first], along.back(), zone));
      along.back() = total;
      if (along.size() < kTempoFewestSamples) {
        along.clear();
        for (size_t i = 0; i < kTempoFewestSamples; ++i)
          along.push_back(total * static_cast<double>(i) / (kTempoFewestSamples - 1));
      }
      std::vector<int32_t>& xy = out.strokes[k];
      xy.clear();
      for (double s : along) {
        const print_corpus::Point p = PointAlong(path, s);
        xy.push_back(static_cast<int32_t>(std::lround(p.x * 8)) * 8192);
        xy.push_back(static_cast<int32_t>(std::lround(p.y * 8)) * 8192);
      }
    }
    first = end;
  }
  return out;
}

// Writes the words on lines from the top of the notepad, breaking a line before a word that would
// reach past the right margin, each word labelled with its strokes; answers the box of each word and,
// when asked, adds the number of strokes of each word to `strokes`.
std::vector<Box> WriteWords(print_corpus::StrokeJournalWriter* journal, const print_corpus::Font& font,
                            const print_corpus::Writer& writer, const std::vector<std::string>& words,
                            uint32_t seed, double* baseline, std::vector<uint32_t>* strokes = nullptr) {
  std::vector<Box> boxes;
  size_t next = 0;
  while (next < words.size()) {
    // The longest run of words from `next` that fits the line (at least one word).
    size_t end = next + 1;
    print_corpus::Written written;
    for (;;) {
      std::string text;
      for (size_t w = next; w < end; ++w)
        text += (w > next ? " " : "") + words[w];
      written = print_corpus::DrawText(font, writer, text, seed, kLeft, *baseline);
      if (end == words.size()) break;
      std::string longer = text + " " + words[end];
      if (print_corpus::DrawText(font, writer, longer, seed, kLeft, *baseline).right > kRight) break;
      ++end;
    }
    written = AtHandTempo(written, writer, seed);
    // Character index -> word of the line.
    std::vector<size_t> wordOf;
    for (size_t w = next; w < end; ++w) {
      if (w > next) wordOf.push_back(w);
      wordOf.insert(wordOf.end(), words[w].size(), w);
    }
    std::vector<uint32_t> perWord(end - next, 0);
    std::vector<Box> lineBoxes(end - next);
    for (size_t k = 0; k < written.strokes.size(); ++k) {
      journal->AddPenStroke(written.strokes[k]);
      const size_t w = wordOf[written.owner[k]] - next;
      ++perWord[w];
      Widen(&lineBoxes[w], written.strokes[k]);
    }
    journal->Pause(kLineGapTicks);
    for (size_t w = next; w < end; ++w)
      journal->AddLabel(perWord[w - next], print_corpus::kWordLabelTag, words[w]);
    boxes.insert(boxes.end(), lineBoxes.begin(), lineBoxes.end());
    if (strokes != nullptr) strokes->insert(strokes->end(), perWord.begin(), perWord.end());
    *baseline += kLineSpacing;
    next = end;
  }
  return boxes;
}

// A circle drawn in one stroke, counterclockwise from its top, a little wider than high.
void WriteCircle(print_corpus::StrokeJournalWriter* journal, double cx, double cy, double r) {
  std::vector<print_corpus::Point> points;
  constexpr int kSamples = 60;
  for (int i = 0; i <= kSamples; ++i) {
    const double a = -M_PI / 2 - 2 * M_PI * i / kSamples;
    points.push_back({cx + 1.1 * r * std::cos(a), cy + r * std::sin(a)});
  }
  journal->AddPenStroke(Points(points));
  journal->AddLabel(1, print_corpus::kShapeLabelTag, "circle");
  journal->Pause(kLineGapTicks);
}

// A triangle drawn in one stroke from its apex.
void WriteTriangle(print_corpus::StrokeJournalWriter* journal, double cx, double top, double size) {
  std::vector<print_corpus::Point> points;
  const print_corpus::Point apex{cx, top};
  const print_corpus::Point right{cx + size * 0.6, top + size};
  const print_corpus::Point left{cx - size * 0.6, top + size};
  AddLine(&points, apex, right);
  AddLine(&points, right, left);
  AddLine(&points, left, apex);
  journal->AddPenStroke(Points(points));
  journal->AddLabel(1, print_corpus::kShapeLabelTag, "triangle");
  journal->Pause(kLineGapTicks);
}

// A scrub: a zigzag over the box from its top to its bottom, six strokes of the pen back and forth in
// one stroke.
void WriteScrub(print_corpus::StrokeJournalWriter* journal, const Box& box) {
  std::vector<print_corpus::Point> points;
  const double middle = (box.top + box.bottom) / 2;
  const double half = std::max(3.0, (box.bottom - box.top) / 2);
  print_corpus::Point at{box.left - 2, middle - half};
  for (int k = 0; k < 6; ++k) {
    const print_corpus::Point to{k % 2 == 0 ? box.right + 2 : box.left - 2,
                                 middle + (k % 2 == 0 ? half : -half)};
    AddLine(&points, at, to);
    at = to;
  }
  journal->AddPenStroke(Points(points));
  journal->AddLabel(1, 0x53435242, "scrub");  // 'SCRB'
  journal->Pause(kLineGapTicks);
}

bool WriteFile(const print_corpus::StrokeJournalWriter& journal, const std::string& path) {
  if (journal.Write(path)) return true;
  std::fprintf(stderr, "handwriting_journals: cannot write %s\n", path.c_str());
  return false;
}

// A closed polygon or an open line through the corners, in one stroke, each corner moved by up to
// `jitter` pixels by the seeded hand.
void WritePolyline(print_corpus::StrokeJournalWriter* journal, std::vector<print_corpus::Point> corners,
                   std::mt19937* hand, double jitter) {
  for (print_corpus::Point& p : corners) {
    p.x += jitter * (static_cast<double>((*hand)() % 2001) / 1000.0 - 1.0);
    p.y += jitter * (static_cast<double>((*hand)() % 2001) / 1000.0 - 1.0);
  }
  std::vector<print_corpus::Point> points;
  for (size_t k = 1; k < corners.size(); ++k)
    AddLine(&points, corners[k - 1], corners[k]);
  journal->AddPenStroke(Points(points));
}

// Four figures a journal, one in each quarter of the notepad below its top: figure k of journal j is
// kind (j + k) % 4 (circle, triangle, rectangle, line), 50 to 100 pixels across.
int WriteShapes(const std::string& outDir, long count) {
  if (count <= 0) return 1;
  static const char* const kKinds[] = {"circle", "triangle", "rectangle", "line"};
  FILE* list = std::fopen((outDir + "/shapes.txt").c_str(), "w");
  if (list == nullptr) return 1;
  bool ok = true;
  for (long j = 0; j < count && ok; ++j) {
    std::mt19937 hand(static_cast<uint32_t>(1663 + j));
    print_corpus::StrokeJournalWriter journal;
    std::string kinds;
    for (int k = 0; k < 4; ++k) {
      const int kind = static_cast<int>((j + k) % 4);
      const double size = 50 + static_cast<double>(hand() % 51);
      const double cx = 80 + 160 * (k % 2);
      const double cy = 120 + 160 * (k / 2);
      const double half = size / 2;
      switch (kind) {
        case 0:
          WriteCircle(&journal, cx, cy, half);
          break;
        case 1:
          WritePolyline(&journal,
                        {{cx, cy - half}, {cx + half, cy + half}, {cx - half, cy + half}, {cx, cy - half}},
                        &hand, 3);
          break;
        case 2:
          WritePolyline(&journal,
                        {{cx - half, cy - half * 0.7},
                         {cx + half, cy - half * 0.7},
                         {cx + half, cy + half * 0.7},
                         {cx - half, cy + half * 0.7},
                         {cx - half, cy - half * 0.7}},
                        &hand, 3);
          break;
        default:
          WritePolyline(&journal, {{cx - half, cy + half * 0.4}, {cx + half, cy - half * 0.4}}, &hand, 3);
          break;
      }
      if (kind != 0) {
        journal.AddLabel(1, print_corpus::kShapeLabelTag, kKinds[kind]);
        journal.Pause(kLineGapTicks);
      }
      kinds += (kinds.empty() ? "" : " ") + std::string(kKinds[kind]);
    }
    char name[48];
    std::snprintf(name, sizeof name, "/shape-%03ld.journal", j);
    ok = WriteFile(journal, outDir + name);
    std::fprintf(list, "%s\n", kinds.c_str());
  }
  return std::fclose(list) == 0 && ok ? 0 : 1;
}

int WriteCases(const std::string& fontDir, const std::string& outDir) {
  Fonts fonts;
  if (!ReadFonts(fontDir, &fonts)) return 1;
  const std::vector<std::string> words = HeldOutWords(9, 1661);
  if (words.size() < 9) return 1;
  bool ok = true;
  {
    // Printed words: a sentence of five held-out words by the futural writer 9001.
    print_corpus::StrokeJournalWriter journal;
    double baseline = kFirstBaseline;
    WriteWords(&journal, fonts.font[0], LinedWriter(fonts.font[0], 9001),
               {words[0], words[1], words[2], words[3], words[4]}, 1, &baseline);
    ok = ok && WriteFile(journal, outDir + "/world-handwriting-printed.journal");
  }
  {
    // Digits and a date by the rowmans writer 9100.
    print_corpus::StrokeJournalWriter journal;
    double baseline = kFirstBaseline;
    WriteWords(&journal, fonts.font[1], LinedWriter(fonts.font[1], 9100), {"2048", "12/19/96"}, 2, &baseline);
    ok = ok && WriteFile(journal, outDir + "/world-handwriting-numbers.journal");
  }
  {
    // A word, then a circle and a triangle below it.
    print_corpus::StrokeJournalWriter journal;
    double baseline = kFirstBaseline;
    WriteWords(&journal, fonts.font[0], LinedWriter(fonts.font[0], 9001), {words[5]}, 3, &baseline);
    WriteCircle(&journal, 100, 250, 40);
    WriteTriangle(&journal, 230, 210, 80);
    ok = ok && WriteFile(journal, outDir + "/world-handwriting-shapes.journal");
  }
  {
    // Three words, then a scrub over the first of them where the notepad shows it as text: from the
    // left of the writing, 20 to 8 pixels above the first baseline, about 6 pixels a character.
    print_corpus::StrokeJournalWriter journal;
    double baseline = kFirstBaseline;
    WriteWords(&journal, fonts.font[0], LinedWriter(fonts.font[0], 9001), {words[6], words[7], words[8]}, 4,
               &baseline);
    Box shown;
    shown.left = kLeft - 2;
    shown.right = shown.left + 6.0 * static_cast<double>(words[6].size()) - 2;
    shown.top = kFirstBaseline - 20;
    shown.bottom = kFirstBaseline - 8;
    WriteScrub(&journal, shown);
    ok = ok && WriteFile(journal, outDir + "/world-handwriting-scrub.journal");
  }
  {
    // Digits and a date as in the numbers case, then a double tap on the first word, which opens the
    // correction pop-up below it, and a tap on its third guess (the picker's items are 13 pixels
    // high from 2 below its top, which is 2 below the word's line: 20 to 8 above the baseline).
    print_corpus::StrokeJournalWriter journal;
    double baseline = kFirstBaseline;
    WriteWords(&journal, fonts.font[1], LinedWriter(fonts.font[1], 9100), {"2048", "12/19/96"}, 2, &baseline);
    journal.AddTap(kLeft + 8, kFirstBaseline - 14);
    journal.AddTap(kLeft + 8, kFirstBaseline - 14);
    journal.AddLabel(2, 0x434C494B, "double tap");  // 'CLIK'
    journal.Pause(kLineGapTicks);
    journal.AddTap(kLeft + 10, kFirstBaseline - 8 + 2 + 2 + 2 * 13 + 6);
    journal.AddLabel(1, 0x434C494B, "tap");
    journal.Pause(kLineGapTicks);
    ok = ok && WriteFile(journal, outDir + "/world-handwriting-correct.journal");
  }
  return ok ? 0 : 1;
}

int WriteSentences(const std::string& fontDir, const std::string& outDir, long count) {
  Fonts fonts;
  if (!ReadFonts(fontDir, &fonts) || count <= 0) return 1;
  constexpr size_t kWordsPerSentence = 5;
  const std::vector<std::string> words = HeldOutWords(static_cast<size_t>(count) * kWordsPerSentence, 1662);
  if (words.size() < static_cast<size_t>(count) * kWordsPerSentence) return 1;
  FILE* list = std::fopen((outDir + "/sentences.txt").c_str(), "w");
  if (list == nullptr) return 1;
  FILE* strokeList = std::fopen((outDir + "/strokes.txt").c_str(), "w");
  if (strokeList == nullptr) {
    std::fclose(list);
    return 1;
  }
  bool ok = true;
  for (long k = 0; k < count && ok; ++k) {
    size_t font = 0;
    const print_corpus::Writer writer = HeldOutWriter(fonts, static_cast<size_t>(k), &font);
    const std::vector<std::string> sentence(words.begin() + k * kWordsPerSentence,
                                            words.begin() + (k + 1) * kWordsPerSentence);
    print_corpus::StrokeJournalWriter journal;
    double baseline = kFirstBaseline;
    std::vector<uint32_t> strokes;
    WriteWords(&journal, fonts.font[font], writer, sentence, static_cast<uint32_t>(k), &baseline, &strokes);
    for (size_t w = 0; w < strokes.size(); ++w)
      std::fprintf(strokeList, "%s%u", w > 0 ? " " : "", strokes[w]);
    std::fprintf(strokeList, "\n");
    char name[48];
    std::snprintf(name, sizeof name, "/sentence-%03ld.journal", k);
    ok = WriteFile(journal, outDir + name);
    std::string text;
    for (const std::string& w : sentence)
      text += (text.empty() ? "" : " ") + w;
    std::fprintf(list, "%s %u\t%s\n", kFonts[font], writer.seed, text.c_str());
  }
  const bool strokesClosed = std::fclose(strokeList) == 0;
  return std::fclose(list) == 0 && strokesClosed && ok ? 0 : 1;
}

// Cursive words: a trace's units are the trace mode's tablet units (its core letters 28 to 48 units
// high, the base line at 214); on the notepad they are drawn at kCursiveScale pixels a unit, so the
// core letters come out 7 to 12 pixels high (the recognizer then sees 56 to 96 tablet units, eight a
// pixel). Larger writing is read worse: of 100 words of the benchmark's, 87 were read right at this
// scale and sample spacing, 84 at 0.3 and 75 at 0.35 (samples 1 pixel apart), 66 at 0.4.
constexpr double kCursiveScale = 0.25;
// Samples of a cursive stroke lie at least this many pixels apart. Fewer samples are read worse (51 of
// those 100 words at 2 pixels, 79 at 1); more leave a slowly drawn round letter inside the press and
// hold's distances for its sample counts (below).
constexpr double kCursiveSampleStep = 0.8;
constexpr int kCursiveBaseLine = 214;
// Words of a line lie this many pixels apart.
constexpr double kCursiveWordGap = 18;
constexpr size_t kCursiveWordsPerSentence = 5;

struct CursiveWord {
  std::string text;
  std::vector<std::vector<print_corpus::Point>> strokes;  // in trace units
  double left = 0, right = 0;
};

// The traces of a file as the trace mode writes it: the text, a tab, then points "x,y" and pen lifts
// "U". A line that does not read so is refused.
bool ReadCursiveTraces(const std::string& path, std::vector<CursiveWord>* words) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "handwriting_journals: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) return false;
    CursiveWord word;
    word.text = line.substr(0, tab);
    std::istringstream points(line.substr(tab + 1));
    std::string point;
    std::vector<print_corpus::Point> stroke;
    word.left = 1e9;
    word.right = -1e9;
    while (points >> point) {
      if (point == "U") {
        if (!stroke.empty()) word.strokes.push_back(stroke);
        stroke.clear();
        continue;
      }
      int x = 0, y = 0;
      if (std::sscanf(point.c_str(), "%d,%d", &x, &y) != 2) return false;
      stroke.push_back({static_cast<double>(x), static_cast<double>(y)});
      word.left = std::min(word.left, static_cast<double>(x));
      word.right = std::max(word.right, static_cast<double>(x));
    }
    if (!stroke.empty()) word.strokes.push_back(stroke);
    if (word.strokes.empty()) return false;
    words->push_back(word);
  }
  return !words->empty();
}

// Writes the words on lines from the top of the notepad as WriteWords does, each word's strokes in
// the order the hand wrote them (dots and bars after the word), a word labelled with its strokes.
void WriteCursiveWords(print_corpus::StrokeJournalWriter* journal, const std::vector<CursiveWord>& words) {
  double baseline = kFirstBaseline;
  double left = kLeft;
  size_t inLine = 0;
  auto endLine = [&]() {
    journal->Pause(kLineGapTicks);
    baseline += kLineSpacing;
    left = kLeft;
    inLine = 0;
  };
  for (const CursiveWord& word : words) {
    const double width = (word.right - word.left) * kCursiveScale;
    if (inLine > 0 && left + width > kRight) endLine();
    for (const std::vector<print_corpus::Point>& stroke : word.strokes) {
      // The trace's samples lie 0.5 to 1 pixel apart here; a pen moving so slowly would be taken for a
      // press and hold (a pen that has not yet gone 8 pixels from where it went down selects instead
      // of writing after 90 samples, or after 45 when it is back within 4 pixels: the o of "obeys"
      // was lost so), so only samples at least kCursiveSampleStep from the last one kept are
      // replayed, and the stroke's last.
      std::vector<print_corpus::Point> placed;
      for (size_t k = 0; k < stroke.size(); ++k) {
        const print_corpus::Point p{left + (stroke[k].x - word.left) * kCursiveScale,
                                    baseline + (stroke[k].y - kCursiveBaseLine) * kCursiveScale};
        if (placed.empty() || k + 1 == stroke.size() ||
            std::hypot(p.x - placed.back().x, p.y - placed.back().y) >= kCursiveSampleStep)
          placed.push_back(p);
      }
      journal->AddPenStroke(Points(placed));
    }
    journal->AddLabel(static_cast<uint32_t>(word.strokes.size()), 0x58525752, word.text);  // 'XRWR'
    left += width + kCursiveWordGap;
    ++inLine;
  }
  if (inLine > 0) endLine();
}

// Different words of the list, 2 to 12 small letters each, none of the words that the cursive
// recognizer's own tests write, drawn by the seed.
int PrintCursiveWords(const std::string& listPath, long count, uint32_t seed) {
  static const std::set<std::string> kTestWords = {"the", "and", "word", "line", "to", "be"};
  std::ifstream in(listPath);
  std::vector<std::string> list;
  std::string w;
  while (std::getline(in, w))
    if (w.size() >= 2 && w.size() <= 12 && kTestWords.count(w) == 0 &&
        std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      list.push_back(w);
  if (count <= 0 || list.size() < static_cast<size_t>(count)) return 1;
  std::mt19937 random(seed);
  std::set<std::string> taken;
  while (taken.size() < static_cast<size_t>(count)) {
    const std::string& pick = list[random() % list.size()];
    if (taken.insert(pick).second) std::printf("%s\n", pick.c_str());
  }
  return 0;
}

int WriteCursiveCase(const std::string& tracesPath, const std::string& outPath) {
  std::vector<CursiveWord> words;
  if (!ReadCursiveTraces(tracesPath, &words)) return 1;
  print_corpus::StrokeJournalWriter journal;
  WriteCursiveWords(&journal, words);
  return WriteFile(journal, outPath) ? 0 : 1;
}

int WriteCursiveSentences(const std::string& tracesPath, const std::string& outDir) {
  std::vector<CursiveWord> words;
  if (!ReadCursiveTraces(tracesPath, &words)) return 1;
  FILE* list = std::fopen((outDir + "/cursive.txt").c_str(), "w");
  if (list == nullptr) return 1;
  bool ok = true;
  for (size_t k = 0; (k + 1) * kCursiveWordsPerSentence <= words.size() && ok; ++k) {
    const std::vector<CursiveWord> sentence(
        words.begin() + static_cast<long>(k * kCursiveWordsPerSentence),
        words.begin() + static_cast<long>((k + 1) * kCursiveWordsPerSentence));
    print_corpus::StrokeJournalWriter journal;
    WriteCursiveWords(&journal, sentence);
    char name[48];
    std::snprintf(name, sizeof name, "/cursive-%03zu.journal", k);
    ok = WriteFile(journal, outDir + name);
    std::string text;
    for (const CursiveWord& w : sentence)
      text += (text.empty() ? "" : " ") + w.text;
    std::fprintf(list, "cursive\t%s\n", text.c_str());
  }
  return std::fclose(list) == 0 && ok ? 0 : 1;
}

// The strokes of a cursive case as a script file: `cursiveWords`, the words written, and
// `cursiveStrokes`, one array a stroke record: its start and end ticks, then x and y of every sample
// in eighths of a pixel. A script builds the journal from them as the file layout above
// StrokeJournalWriter draws it (each sample's coordinates shifted left 13 bits into 16.16 pixels).
int WriteCursiveScript(const std::string& tracesPath, const std::string& outPath) {
  std::vector<CursiveWord> words;
  if (!ReadCursiveTraces(tracesPath, &words)) return 1;
  print_corpus::StrokeJournalWriter journal;
  WriteCursiveWords(&journal, words);
  const std::vector<uint8_t> bytes = journal.Bytes();
  auto big32 = [&bytes](size_t at) {
    return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
           static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  FILE* out = std::fopen(outPath.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out,
               "// Cursive words as stroke records for a replay through the stroke journal, written by\n"
               "// tools/handwriting (handwriting_journals --cursive-script) from the cursive trace mode's\n"
               "// traces: per stroke its start and end ticks, then x and y of each sample in eighths of a\n"
               "// pixel.\ncursiveWords := [");
  for (size_t w = 0; w < words.size(); ++w)
    std::fprintf(out, "%s\"%s\"", w > 0 ? ", " : "", words[w].text.c_str());
  std::fprintf(out, "];\ncursiveStrokes := [");
  const uint32_t records = static_cast<uint32_t>(bytes[4]) << 8 | bytes[5];
  size_t at = 24;
  for (uint32_t r = 0; r < records && at + 16 <= bytes.size(); ++r) {
    const uint32_t length = big32(at);
    const uint32_t samples = big32(at + 4);
    std::fprintf(out, "%s\n  [%u, %u", r > 0 ? "," : "", big32(at + 8), big32(at + 12));
    for (uint32_t k = 0; k < samples; ++k) {
      const size_t sample = at + 16 + 12 * static_cast<size_t>(k);
      std::fprintf(out, "%s%u, %u", k % 12 == 11 ? ",\n   " : ", ", big32(sample) >> 13,
                   big32(sample + 4) >> 13);
    }
    std::fprintf(out, "]");
    at += length;
  }
  std::fprintf(out, "];\n");
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  if (argc == 4 && std::string(argv[1]) == "--cases") return WriteCases(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--shapes") return WriteShapes(argv[2], std::atol(argv[3]));
  if (argc == 5 && std::string(argv[1]) == "--sentences")
    return WriteSentences(argv[2], argv[3], std::atol(argv[4]));
  if (argc == 5 && std::string(argv[1]) == "--cursive-words")
    return PrintCursiveWords(argv[2], std::atol(argv[3]),
                             static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  if (argc == 4 && std::string(argv[1]) == "--cursive-case") return WriteCursiveCase(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--cursive-script") return WriteCursiveScript(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--cursive-sentences")
    return WriteCursiveSentences(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: handwriting_journals --cases FONT_DIR OUT_DIR\n"
               "       handwriting_journals --sentences FONT_DIR OUT_DIR COUNT\n"
               "       handwriting_journals --shapes OUT_DIR COUNT\n"
               "       handwriting_journals --cursive-words WORD_LIST COUNT SEED\n"
               "       handwriting_journals --cursive-case TRACES OUT_FILE\n"
               "       handwriting_journals --cursive-sentences TRACES OUT_DIR\n"
               "       handwriting_journals --cursive-script TRACES OUT_FILE\n");
  return 2;
}
