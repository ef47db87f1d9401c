// The print engine's word recognizer: the pending word's strokes and its end (see the header for
// what a word end reports until the word search lands).
#include "recognition/shapes-print/PrintWordRecog.h"

#include <cstring>

#include "recognition/shapes-print/PrintLists.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace {

void WordRecogMeasureLine(WordRecog* wr) {
  FRect bounds{0, 0, 0, 0};
  int64_t heights = 0;
  for (long i = 0; i < wr->stroke_count; ++i) {
    const FRect& b = wr->strokes[i]->bounds;
    if (i == 0) {
      bounds = b;
    } else {
      OrFixedRect(&bounds, &b);
    }
    heights += static_cast<int64_t>(b.bottom) - b.top;
  }
  // Differences are taken in 64 bits and kept to the low 32, as the engine's 16.16 sums wrap.
  Fixed meanHeight = wr->stroke_count > 0 ? Wrap32(heights / wr->stroke_count) : 0;
  Fixed base = Wrap32(static_cast<int64_t>(bounds.bottom) - bounds.top);
  wr->word_line_rect = FRect{0, Wrap32(static_cast<int64_t>(base) - meanHeight),
                             Wrap32(static_cast<int64_t>(bounds.right) - bounds.left), base};
}

}  // namespace

WordRecog* WordRecogCreate2(void*, WordRecogCallback callback, long maxChoices, const BiGrammars* grammars,
                            void* net, uint8_t ownsStrokes) {
  auto* wr = static_cast<WordRecog*>(TesAllocate(sizeof(WordRecog)));
  std::memset(wr, 0, sizeof(WordRecog));
  wr->callback = callback;
  wr->max_choices = maxChoices;
  wr->grammars = grammars;
  wr->net = net;
  wr->owns_strokes = ownsStrokes;
  wr->char_rect.top = -1;
  return wr;
}

void WordRecogDestroy(WordRecog* wr) {
  if (wr == nullptr) return;
  SegmentQuiesce();
  WordRecogClear(wr);
  ListZap();
  TesFree(wr->strokes);
  TesFree(wr);
}

void WordRecogClear(WordRecog* wr) {
  for (long i = 0; i < wr->stroke_count; ++i)
    StrokeDestroy(wr->strokes[i]);
  wr->stroke_count = 0;
}

// The list pools are given back while the recognizer sleeps; no list lives across a word.
void WordRecogSuspend(WordRecog* wr) {
  if (wr == nullptr) return;
  ListZap();
}

void WordRecogResume(WordRecog*) {}

void WordRecogAddStroke(WordRecog* wr, TesStroke* stroke, long, long) {
  if (stroke != nullptr) {
    if (wr->stroke_count == wr->stroke_capacity) {
      long capacity = wr->stroke_capacity > 0 ? 2 * wr->stroke_capacity : 16;
      auto* grown = static_cast<TesStroke**>(TesAllocate(capacity * static_cast<long>(sizeof(TesStroke*))));
      if (wr->stroke_count > 0)
        std::memcpy(grown, wr->strokes, static_cast<size_t>(wr->stroke_count) * sizeof(TesStroke*));
      TesFree(wr->strokes);
      wr->strokes = grown;
      wr->stroke_capacity = capacity;
    }
    wr->strokes[wr->stroke_count++] = stroke;
    return;
  }
  const unsigned long strokes = static_cast<unsigned long>(wr->stroke_count);
  if (strokes == 0) return;
  WordRecogMeasureLine(wr);
  // The strokes are forgotten before the callback runs: it may start the next word.
  WordRecogClear(wr);
  if (wr->classify_mode == kTesSegmentOnly) return;
  char word[8];
  std::strcpy(word, kTesUnreadWord);
  char* words[] = {word};
  unsigned short costs[] = {kTesUnreadCost};
  long data[] = {0};
  unsigned long count = wr->classify_mode == kTesSegmentWordsOnly ? 0 : 1;
  if (wr->callback != nullptr) wr->callback(words, costs, data, strokes, count);
}
