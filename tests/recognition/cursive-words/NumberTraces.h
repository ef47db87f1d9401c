// Traces for the number recognizer's tests: strokes of lines and circle arcs, and the staff record of
// a trace with its approximation and chunks built (the low-object list made, everything freed after).
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/WordTraceApproximation.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"

namespace number_test {

using Points = std::vector<std::pair<int, int>>;

inline Points Line(int x0, int y0, int x1, int y1, int steps) {
  Points points;
  for (int k = 0; k <= steps; ++k)
    points.emplace_back(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
  return points;
}

// A stroke from its coordinates x0, y0, x1, y1, ...
inline Points Trace(std::initializer_list<int> xy) {
  Points points;
  for (auto it = xy.begin(); it != xy.end() && it + 1 != xy.end(); it += 2)
    points.emplace_back(*it, *(it + 1));
  return points;
}

inline Points Join(Points a, const Points& b) {
  a.insert(a.end(), b.begin() + 1, b.end());
  return a;
}

// An arc of the circle around (cx, cy) of radius r from angle a0 to a1 (degrees, counter-clockwise as
// in mathematics, so that on the screen, y downward, a growing angle turns clockwise).
inline Points Arc(int cx, int cy, int r, int a0, int a1, int steps) {
  Points points;
  for (int k = 0; k <= steps; ++k) {
    double a = (a0 + (a1 - a0) * k / static_cast<double>(steps)) * 3.14159265358979 / 180;
    points.emplace_back(static_cast<int>(std::lround(cx + r * std::cos(a))),
                        static_cast<int>(std::lround(cy + r * std::sin(a))));
  }
  return points;
}

// The staff record of a trace of strokes, its approximation and chunks built.
class TChunks {
 public:
  explicit TChunks(const std::vector<Points>& strokes) {
    fTrace.push_back({0, -1, 0});
    for (const Points& stroke : strokes) {
      for (auto [x, y] : stroke)
        fTrace.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), 0});
      fTrace.push_back({0, -1, 0});
    }
    Build();
  }
  // A pen trace as the pipeline copies it: a point with x or y at -1 is a pen lift.
  explicit TChunks(const std::vector<PS_point_type>& trace) {
    for (const PS_point_type& p : trace) {
      bool lift = p.x == -1 || p.y < 0;
      fTrace.push_back({static_cast<int16_t>(lift ? 0 : p.x), static_cast<int16_t>(lift ? -1 : p.y), 0});
    }
    Build();
  }
  ~TChunks() {
    ChunkDestroyData(&fStaff);
    HWRMemoryFree(fStaff.apx);
    LO_Destroy(fStaff.lo);
  }
  TChunks(const TChunks&) = delete;
  TChunks& operator=(const TChunks&) = delete;
  long result() const { return fResult; }
  const tag_CHUNK_STAFF& staff() const { return fStaff; }
  tag_CHUNK_STAFF* edit() { return &fStaff; }
  const tag_CHUNK& chunk(long k) const { return fStaff.chunks[k]; }
  // The drawn chunks' classes and subclasses in order.
  std::vector<std::pair<int, int>> Classes() const {
    std::vector<std::pair<int, int>> out;
    for (long k = 0; k < fStaff.nChunks; ++k)
      if (fStaff.chunks[k].type != kChunkPenUp)
        out.emplace_back(fStaff.chunks[k].cls, fStaff.chunks[k].subCls);
    return out;
  }

 private:
  void Build() {
    fStaff.lo = LO_Create();
    fStaff.trace = fTrace.data();
    fStaff.nTrace = static_cast<long>(fTrace.size());
    long h = 0;
    if (ExtrWordTrace_V(fTrace.data(), fStaff.nTrace, 7, &h) != 0) return;
    fStaff.nApx = GetLineApprox(fTrace.data(), fStaff.nTrace, 10, &fStaff.apx);
    if (fStaff.nApx > 0) fResult = ChunkConstruct(&fStaff);
  }
  std::vector<tag_WORD_TRACE> fTrace;
  tag_CHUNK_STAFF fStaff{};
  long fResult = -1;
};

// The box of all strokes of a staff, as the digits driver passes it to the searches.
inline tag_BOX StrokesBox(const tag_CHUNK_STAFF& staff) {
  tag_BOX box{32767, 32767, -32768, -32768};
  for (long k = 0; k < staff.nStrokes; ++k) {
    box.left = std::min(box.left, staff.strokes[k].left);
    box.top = std::min(box.top, staff.strokes[k].top);
    box.right = std::max(box.right, staff.strokes[k].right);
    box.bottom = std::max(box.bottom, staff.strokes[k].bottom);
  }
  return box;
}

// The live candidates (class 1300) of a word, each as its code x 10 + its parameter.
inline std::vector<int32_t> Candidates(TChunks* chunks) {
  std::vector<int32_t> codes;
  LOBlock* lo = chunks->edit()->lo;
  for (long k = 0; k < lo->count; ++k)
    if (lo->objects[k].cls == 1300 && lo->objects[k].code != kLowObjectDiscarded)
      codes.push_back(lo->objects[k].code * 10 + lo->objects[k].param);
  return codes;
}

// Calls check(text, chunks) for every trace of the named file of tools/cursive/'s number traces, its
// chunks built; false when there is no such file (no hershey-fonts-data).
template <typename Check>
bool ForEachNumberTrace(const std::string& directory, const char* name, Check check) {
  if (directory.empty()) return false;
  std::vector<WordTraces::Word> words = WordTraces::Read(directory + "/" + name);
  for (const WordTraces::Word& word : words) {
    TChunks chunks(word.trace);
    check(word.text, &chunks);
  }
  return !words.empty();
}

}  // namespace number_test
