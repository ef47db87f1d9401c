// The print engine's entry points. Calling order: TessalyInitialize once; per word TessalyClassify
// for each stroke and TessalyClassify(0, null, 0, 0) at its end; TessalySetArea when the area changes;
// TessalySleep and TessalyAwaken as the recognizer is put aside and taken up again. The engine keeps
// its settings in the word recognizer, which exists only while the engine is awake.
#include "recognition/shapes-print/TessalyEngine.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "graphics/Rectangles.h"
#include "recognition/shapes-print/PrintCharBox.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintGeoContext.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintSearch.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/PrintWordGaps.h"
#include "recognition/shapes-print/TessalyTrace.h"

// Turns pen strokes into scored words or single letters with one word recognizer, shared by every
// function here through gWordRecog. A stroke passes from TessalyClassify through setup, analysis
// and cleanup; analysis sends it either to the word recognizer or to a box that reads one letter.
// Words come back through TessalyCheckWords and letters through TessalyCharBoxFinish, and both
// hand their scores to gTesCallBack. TessalySetArea chooses the grammar, dictionaries, boxes and
// legal characters used by later strokes. Since sleeping destroys the recognizer, an area has to
// be set again after waking.
WordRecog* gWordRecog = nullptr;
// Both resolutions are 16.16 values. They are kept outside the recognizer so that TessalyAwaken
// can give their whole parts to each new one.
Fixed gTesResX = 0;
Fixed gTesResY = 0;
TesResultsCallback gTesCallBack = nullptr;
// The score of the first word of the last result, where a higher score means more doubt.
// TessalyCheckWords writes it and TessalyInitializeValues reads it; letters read from a box leave
// it alone.
int16_t gTesLastConfidence = 0;

const uint8_t* (*gTesROMDictionaryDataHook)(long id) = nullptr;
Handle (*gTesDictionaryHandleHook)(long id) = nullptr;
long (*gTesCountCustomDictionariesHook)(const RefVar& configuration) = nullptr;
long (*gTesGetCustomDictionaryHook)(const RefVar& configuration, long index) = nullptr;

namespace {

// The ROM dictionary ids a slice may name.
constexpr long kEngineLargestROMDictionary = 128;
// A dictionary handle shorter than this holds no dictionary.
constexpr Size kEngineSmallestDictionary = 3;
// The user slices of a context grammar: the single-letter dictionary, then the five custom ones.
constexpr long kEngineFirstUserSlice = 7;
// The slices every context holds.
constexpr uint32_t kEngineAlwaysSlices = (1u << 23) | (1u << 24);
// Bits 0 to 22 of a slice mask are optional; TessalySliceList appends slices 23 and 24 itself.
constexpr long kEngineSliceBits = 23;
// A confidence from which the last result is doubtful and teaches the writer statistics nothing.
constexpr int16_t kEngineDoubtfulConfidence = 900;
// Choices of a letter box.
constexpr long kEngineBoxChoices = 5;

// The area dictionaries bound to the context grammar's user slices for one classification: each a
// block of a 4-byte length (host order) followed by a copy of the handle's bytes, as the ROM
// dictionaries are laid out. The length is the handle's own size, so a walk of the dictionary never
// reads beyond it.
uint8_t* gEngineBoundDicts[kTesAreaDicts];

// Pairs the masked flags of an area with the position of a ready-made grammar in the loaded set.
struct EngineWholeGrammar {
  uint32_t key;
  long index;
};
// A key must equal the masked flags exactly. An area for phone numbers alone (0x4) finds its
// grammar, while phone numbers with dates (0xC) match no row and get a context built from slices.
constexpr EngineWholeGrammar kEngineWholeGrammars[] = {
    {kTesAreaTimes, kGrammarTime},
    {kTesAreaNumbersMoney, kGrammarNumbersAndMoney},
    {kTesAreaPhone, kGrammarPhone},
    {kTesAreaDates, kGrammarDate},
    {kTesAreaMoney, kGrammarMoney},
    {kTesAreaNumbers, kGrammarNumbers},
    {kTesAreaPostalCodes, kGrammarPostalCode},
};

// A negative grammar_index marks a grammar that TessalySetArea made for this recognizer, which
// must be destroyed here. Resetting the index to 0 with the pointer keeps a second call from
// destroying it again.
void EngineDestroyPrivateGrammar(WordRecog* wr) {
  if (wr->grammar_index < 0 && wr->grammar != nullptr) BiGrammarDestroy(wr->grammar);
  wr->grammar = nullptr;
  wr->grammar_index = 0;
}

// With the pointer cleared, the next stroke of a single-letter area starts a new box.
void EngineDestroyCharBox(WordRecog* wr) {
  CharBoxDestroy(static_cast<CharBox*>(wr->char_box));
  wr->char_box = nullptr;
}

// A new char box for the current character box.
void EngineMakeCharBox(WordRecog* wr) {
  CharBox* made = nullptr;
  // Height and base line are whole pixels and are passed as 16.16, so a height of 20 becomes
  // 0x140000. The caller must have filled char_rect with TesICBX first.
  CharBoxIntialize(&made, static_cast<long>(wr->box_height) << 16, &wr->char_rect,
                   static_cast<long>(wr->box_base) * 65536, static_cast<BPNet*>(wr->net));
  wr->char_box = made;
}

// The engine's network, made when it wakes and destroyed when it sleeps.
BPNet* EngineMakeNet(long outputs) {
  BPNet* net = BPNetCreateNumOut(outputs);
  TExceptionHandler handler;
  if (handler.Run([&] {
        BPNetLearnEnable(net, 0);
        BPNetLoad(net, nullptr);
      }) != nullptr) {
    // Run answers non-null when its body threw. The net has no other owner yet, so it is destroyed
    // before the exception goes on.
    BPNetDestroy(net);
    handler.PassOn();
  }
  return net;
}

// Copies a dictionary handle into a block of its own: 10 bytes of data give a 14-byte block that
// begins with the length 10. A null or emptied handle, or one of unusable size, gives null, which
// leaves the slice without a dictionary.
uint8_t* EngineBindHandle(Handle handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  Size size = GetHandleSize(handle);
  // The upper limit keeps the size plus the 4 length bytes within a signed 32-bit number.
  if (size < kEngineSmallestDictionary || size > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<uint8_t*>(TesAllocate(static_cast<long>(size) + 4));
  uint32_t length = static_cast<uint32_t>(size);
  std::memcpy(block, &length, 4);
  // The handle is dereferenced after the allocation, so the copy does not depend on an address
  // taken before memory may have moved.
  std::memcpy(block + 4, *handle, size);
  return block;
}

// Runs from both setup and cleanup, so each entry is nulled to keep a block from being freed
// twice.
void EngineFreeBoundDicts() {
  for (uint8_t*& block : gEngineBoundDicts) {
    TesFree(block);
    block = nullptr;
  }
}

// The score 0..1000 of a search cost over 2L.
unsigned short EngineWordScore(long cost, long twiceLongest) {
  // Spreads the cost over the length, so that long words are not marked down for being long. With
  // a longest length of 6 the divisor is 12, and a cost of 240 becomes 20, which reads table entry
  // 20 >> 3 = 2.
  long c = twiceLongest > 0 ? cost / twiceLongest : cost;
  // The table is read only for costs from 1 to below kTesLargestDecodedCost, which keeps the index
  // in range. Lower costs count as certain and score 0; higher ones have probability 0 and get the
  // worst score.
  long p = c >= kTesLargestDecodedCost ? 0 : c < 1 ? kTesCertain : static_cast<long>(ArProbDecodeLu[c >> 3]);
  return static_cast<unsigned short>(((kTesCertain - p) * 1000) >> 16);
}

}  // namespace

long TessalyEngineIsReconstructed() {
  return 1;
}

// The resolutions are 16.16. Clearing gWordRecog first matters because TessalyAwaken does nothing
// while a recognizer is set.
long TessalyInitialize(long resX, long resY, TesResultsCallback callback) {
  gWordRecog = nullptr;
  gTesResX = static_cast<Fixed>(resX);
  gTesResY = static_cast<Fixed>(resY);
  gTesCallBack = callback;
  return TessalyAwaken();
}

// Builds the net and the recognizer, and answers 0 at once when already awake. The new recognizer
// has no grammar until TessalySetArea gives it one.
long TessalyAwaken() {
  if (gWordRecog != nullptr) return 0;
  BPNet* net = EngineMakeNet(CharInitialize(0));
  WordRecog* wr = nullptr;
  TExceptionHandler handler;
  if (handler.Run([&] {
        wr = WordRecogCreate2(nullptr, nullptr, TessalyCheckWords, 10,
                              BiGrammarsLoad(reinterpret_cast<const BiGrammars*>(1)), net, 1);
      }) != nullptr) {
    // The net is still held only by this function when making the recognizer fails, so it is
    // destroyed here.
    BPNetDestroy(net);
    handler.PassOn();
  }
  wr->final_callback = gTesCallBack;
  wr->char_box = nullptr;
  wr->res_x = static_cast<int16_t>(gTesResX >> 16);
  wr->res_y = static_cast<int16_t>(gTesResY >> 16);
  wr->classify_mode = kTesReadWords;
  // A top of -1 means that no cell has been chosen; TessalyClassifyAnalyze tests for it before
  // using the rectangle.
  wr->char_rect.top = -1;
  for (Handle& h : wr->area_dicts)
    h = nullptr;
  wr->grammar_index = 0;
  wr->grammar = nullptr;
  // The spacing runs opposite to the letter spacing: the default of 5 gives 9 - 5 = 4.
  wr->word_spacing = kTesLetterSpacingLargest - kTesLetterSpacingDefault;
  // Must come before TessalyInitializeValues, which works through the global and returns early
  // while it is null.
  gWordRecog = wr;
  TessalyInitializeValues();
  return 0;
}

// Returns to reading words and drops any unfinished letter box without reporting it. The grammar,
// area flags and box geometry stay, so the next word is read with the same area.
long TessalyInitializeValues() {
  WordRecog* wr = gWordRecog;
  if (wr == nullptr) return 0;
  wr->classify_mode = kTesReadWords;
  SegmentIntegrated(1);
  // The word recognizer forgets what it learned of the writer since the last save when the last
  // result was doubtful (a confidence of 900 or more).
  WordRecogClear(wr, gTesLastConfidence >= kEngineDoubtfulConfidence ? 1 : 0);
  SearchDeallocateGlobals();
  wr->char_rect.top = -1;
  wr->char_box_strokes = 0;
  EngineDestroyCharBox(wr);
  return 0;
}

// Besides releasing working memory, this puts the classify mode back to reading words, so a mode
// set by TessalyDontClassify lasts until the next word end. The recognizer suspended here is
// resumed by TessalyClassifySetup.
long TessalyQuiesce() {
  TessalyInitializeValues();
  if (gWordRecog != nullptr) WordRecogSuspend(gWordRecog);
  LEquiesant();
  GeoCQuiesence();
  return 0;
}

long TessalySleep() {
  WordRecog* wr = gWordRecog;
  if (wr == nullptr) return 0;
  TessalyQuiesce();
  EngineDestroyPrivateGrammar(wr);
  RSfRcl();
  // The net's pointer is kept in the recognizer, so it is fetched before the recognizer is
  // destroyed. The net itself goes last, after its user.
  BPNet* net = static_cast<BPNet*>(wr->net);
  WordRecogDestroy(wr);
  BPNetDestroy(net);
  gWordRecog = nullptr;
  return 0;
}

void TessalyClearSentence() {
  SearchDeallocateGlobals();
}

// Mode 0 turns integrated segmentation on and any other value turns it off.
void TessalyDontClassify(unsigned long mode) {
  WordRecog* wr = gWordRecog;
  if (wr == nullptr) return;
  wr->classify_mode = static_cast<long>(mode);
  SegmentIntegrated(mode == 0 ? 1 : 0);
  // Without these flags strokes take the plain word path. They stay cleared until TessalySetArea
  // writes the flags again, even after the mode itself has been reset.
  wr->area_flags &= ~(kTesAreaSingleLetters | kTesAreaBoxed | kTesAreaNoWordBreaks | kTesAreaClearedByModes);
}

// The recognizer calls this with its words, whose scores arrive as costs. With no words the
// callback still runs, with null scores, so that it learns how many strokes were used up.
long TessalyCheckWords(char** words, unsigned short* scores, long*, unsigned long strokes,
                       unsigned long count) {
  WordRecog* wr = gWordRecog;
  // When only segmenting, the callback is not called and the last confidence keeps its value.
  if (wr != nullptr && wr->classify_mode == kTesSegmentOnly) return 0;
  unsigned short* converted = nullptr;
  TesOwnedBlock guard(nullptr);
  if (count >= 1) {
    long longest = 0;
    for (unsigned long i = 0; i < count; ++i) {
      // Three is added to each length, so "cat" counts as 6. The longest length serves all the
      // words, so dividing by it cannot reverse their order by cost.
      long length = static_cast<long>(std::strlen(words[i])) + 3;
      if (length > longest) longest = length;
    }
    converted = static_cast<unsigned short*>(TesAllocate(static_cast<long>(count * sizeof(unsigned short))));
    TesOwnedBlock owned(converted);
    for (unsigned long i = 0; i < count; ++i)
      converted[i] = EngineWordScore(scores[i], 2 * longest);
    gTesLastConfidence = static_cast<int16_t>(converted[0]);
    // Ownership passes to convertedGuard below, which holds the scores while the callback runs.
    owned.Release();
  } else {
    gTesLastConfidence = kTesNoWordConfidence;
  }
  TesOwnedBlock convertedGuard(converted);
  if (gTesCallBack == nullptr) return 0;
  return gTesCallBack(words, converted, strokes, count);
}

// Answers 1 when every character is in the current legal set, and so also for an empty word.
// Reading the characters as unsigned keeps codes above 127 from becoming negative.
long TessalyVerifyWordSymbols(const char* word) {
  const TesCharSet* legal = TesCI != nullptr ? TesCI->legal_use : &tesCharLegalUse;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(word); *c != 0; ++c)
    if (!TesCharSetHas(legal, *c)) return 0;
  return 1;
}

// Needs room for two points, the top left and the bottom right of the word line, in whole pixels.
// While asleep both are zero.
long TessalyGetBaseLine(Point* result) {
  WordRecog* wr = gWordRecog;
  FRect r = wr != nullptr ? wr->word_line_rect : FRect{0, 0, 0, 0};
  result[0].v = static_cast<int16_t>(r.top >> 16);
  result[0].h = static_cast<int16_t>(r.left >> 16);
  result[1].v = static_cast<int16_t>(r.bottom >> 16);
  result[1].h = static_cast<int16_t>(r.right >> 16);
  return 0;
}

// Finds the cell a stroke belongs to, judging by its centroid. The recognizer must be awake and
// the box fields set by a boxed area.
void TesICBX(const TesStroke* stroke, FRect* box) {
  const WordRecog* wr = gWordRecog;
  const long h = wr->box_height;
  const Fixed hFixed = static_cast<Fixed>(h << 16);
  const Fixed b = static_cast<Fixed>(wr->box_base) << 16;
  FPoint centre{0, 0};
  StrokeCentroid(stroke, &centre);
  // Without pitches there is a single cell around the middle of the box. A height of 20, a base
  // line of 100 and sides at 0 and 60 give about 8 to 52 across and 50 to 130 down.
  if (wr->box_x_space == 0 && wr->box_y_space == 0) {
    int64_t mid = (static_cast<int64_t>(wr->box_left) + wr->box_right) * 65536 / 2;
    int64_t half = FixedMultiply(72089, hFixed);  // 1.1 h
    box->left = Wrap32(mid - half);
    box->right = Wrap32(mid + half);
    box->top = Wrap32(b - static_cast<int64_t>(FixedMultiply(5 * kFixedOne / 2, hFixed)));
    box->bottom = Wrap32(b + static_cast<int64_t>(FixedMultiply(3 * kFixedOne / 2, hFixed)));
  } else {
    box->left = static_cast<Fixed>(wr->box_left) << 16;
    box->right = static_cast<Fixed>(wr->box_right) << 16;
    box->top = static_cast<Fixed>(wr->box_top) << 16;
    box->bottom = static_cast<Fixed>(wr->box_bottom) << 16;
    // A top or bottom of 0 counts as not given, so both are worked out from the base line. A
    // height of 15 reaches 30 + 8 = 38 pixels above it and 15 + 8 = 23 below, with the halves
    // rounded up.
    if (wr->box_top == 0 || wr->box_bottom == 0) {
      box->top = Wrap32(b - (static_cast<int64_t>(2 * h + (h + 1) / 2) << 16));
      box->bottom = Wrap32(b + (static_cast<int64_t>(h + (h + 1) / 2) << 16));
    }
  }
  // Whole pitches to the right, then down, until the box reaches the centroid; never left or up.
  if (wr->box_x_space != 0 && box->right < centre.x) {
    int64_t pitch = static_cast<int64_t>(wr->box_x_space) << 16;
    // Rounds the number of pitches up. With the right edge at 40, a pitch of 30 and the centroid
    // at 95, two steps bring the edge to 100.
    int64_t steps = (static_cast<int64_t>(centre.x) - box->right + pitch - 1) / pitch;
    box->left = Wrap32(static_cast<int64_t>(box->left) + steps * pitch);
    box->right = Wrap32(static_cast<int64_t>(box->right) + steps * pitch);
  }
  if (wr->box_y_space != 0 && box->bottom < centre.y) {
    int64_t pitch = static_cast<int64_t>(wr->box_y_space) << 16;
    int64_t steps = (static_cast<int64_t>(centre.y) - box->bottom + pitch - 1) / pitch;
    box->top = Wrap32(static_cast<int64_t>(box->top) + steps * pitch);
    box->bottom = Wrap32(static_cast<int64_t>(box->bottom) + steps * pitch);
  }
}

void TessalyClassifySetup() {
  WordRecog* wr = gWordRecog;
  WordRecogResume(wr);
  // An index of -1 is what TessalySetArea gives a context grammar, the kind whose user slices take
  // the area's dictionaries.
  if (wr->grammar_index != -1 || wr->grammar == nullptr) return;
  EngineFreeBoundDicts();
  for (long i = 0; i < kTesAreaDicts; ++i) {
    long slice = kEngineFirstUserSlice + i;
    if (slice >= wr->grammar->count) break;
    // Each copy is recorded as soon as it is made, so if a later one fails, cleanup still finds
    // and frees the earlier ones.
    gEngineBoundDicts[i] = EngineBindHandle(wr->area_dicts[i]);
    wr->grammar->slices[slice]->dict = reinterpret_cast<uintptr_t>(gEngineBoundDicts[i]);
  }
}

void TessalyClassifyCleanup() {
  // The user slices point at the bound copies only for the classification that bound them.
  WordRecog* wr = gWordRecog;
  // The slices are cleared before the copies are freed, so none is left pointing at freed memory.
  if (wr != nullptr && wr->grammar_index == -1 && wr->grammar != nullptr)
    for (long i = 0; i < kTesAreaDicts && kEngineFirstUserSlice + i < wr->grammar->count; ++i)
      wr->grammar->slices[kEngineFirstUserSlice + i]->dict = 0;
  EngineFreeBoundDicts();
}

// A null stroke ends the word or letter. The caller keeps the stroke and destroys it afterwards,
// so the word path hands the recognizer strokes from a preprocessed list instead.
void TessalyClassifyAnalyze(TesStroke* stroke) {
  WordRecog* wr = gWordRecog;
  const bool boxed = (wr->area_flags & kTesAreaBoxed) != 0;
  const long mode = (wr->area_flags & kTesAreaNoWordBreaks) != 0 ? 1 : 0;
  if (stroke == nullptr) {
    if (boxed && wr->char_box != nullptr) {
      TessalyCharBoxFinish();
    } else {
      WordRecogAddStroke(wr, nullptr, (wr->area_flags & kTesAreaNoWordBreaks) != 0 ? 2 : 0, 0);
    }
    return;
  }
  // Single letters are read cell by cell only where the area gives the cells.
  const bool letters = boxed && (wr->area_flags & kTesAreaSingleLetters) != 0;
  if (letters) {
    if (wr->char_box == nullptr) {
      TesICBX(stroke, &wr->char_rect);
      EngineMakeCharBox(wr);
    }
    auto* cb = static_cast<CharBox*>(wr->char_box);
    // A box without strokes takes its first one untested. A later stroke outside the box ends the
    // letter, which is reported at once, and opens a new box around the new stroke.
    if (cb->count > 0 && CharBoxStrokeInBox(cb, stroke) == 0) {
      TessalyCharBoxFinish();
      TesICBX(stroke, &wr->char_rect);
      EngineMakeCharBox(wr);
      cb = static_cast<CharBox*>(wr->char_box);
    }
    // A stroke beyond the cell's room is counted for the framework but not read.
    CharBoxAddStroke(cb, stroke);
    ++wr->char_box_strokes;
    return;
  }
  if (boxed) {
    // In a boxed area read as words, the cell of the first stroke is kept until a stroke falls
    // outside it.
    if (wr->char_rect.top == -1) TesICBX(stroke, &wr->char_rect);
    FPoint centre{0, 0};
    StrokeCentroid(stroke, &centre);
    // A direction without a pitch has no neighbouring cell, so leaving the cell that way does not
    // end the word.
    bool outsideX = wr->box_x_space != 0 && (centre.x < wr->char_rect.left || centre.x > wr->char_rect.right);
    bool outsideY = wr->box_y_space != 0 && (centre.y < wr->char_rect.top || centre.y > wr->char_rect.bottom);
    if (outsideX || outsideY) {
      // The null stroke ends the word of the old cell before this stroke starts the next one.
      WordRecogAddStroke(wr, nullptr, 0, 0);
      TesICBX(stroke, &wr->char_rect);
    }
  }
  // The net's preprocessing values make this a plain copy.
  TesStrokeList* list = StrokePreprocess(stroke, 0, 0, 0, 0);
  struct ListGuard {
    TesStrokeList* list;
    ~ListGuard() { SLDestroy(list, 1); }
  } guard{list};
  for (long i = 0; i < list->count; ++i) {
    TesStroke* taken = list->strokes[i];
    // The entry is cleared before the recognizer takes the stroke; otherwise ListGuard would
    // destroy it a second time.
    list->strokes[i] = nullptr;
    WordRecogAddStroke(wr, taken, mode, 0);
  }
}

// Reports the letter in the box as up to five one-character words, and leaves gTesLastConfidence
// alone. Without a box the callback still gets the stroke count, with no choices.
void TessalyCharBoxFinish() {
  WordRecog* wr = gWordRecog;
  char letters[kEngineBoxChoices][2] = {};
  char* words[kEngineBoxChoices] = {};
  unsigned short scores[kEngineBoxChoices] = {};
  CharBoxChoice choices[kEngineBoxChoices] = {};
  // Goes in as the room in choices and comes back as the number found.
  short count = kEngineBoxChoices;
  if (wr->char_box != nullptr) {
    CharBoxGetChars(static_cast<CharBox*>(wr->char_box), choices, &count);
  } else {
    count = 0;
  }
  for (long i = 0; i < count; ++i) {
    letters[i][0] = static_cast<char>(choices[i].ch);
    words[i] = letters[i];
    // The score of a letter runs from 0 to 125: an eighth of the word scale.
    const long cost = choices[i].cost;
    // Decodes as EngineWordScore does, but a single letter has no length to divide by.
    const long p = cost >= kTesLargestDecodedCost ? 0
                   : cost < 1                     ? kTesCertain
                                                  : static_cast<long>(ArProbDecodeLu[cost >> 3]);
    scores[i] = static_cast<unsigned short>((((kTesCertain - p) * 1000) >> 16) / 8);
  }
  // The count is saved, and the box and counter are cleared, before the callback runs, so the next
  // letter starts empty even if the callback throws.
  unsigned long strokes = static_cast<unsigned long>(wr->char_box_strokes);
  EngineDestroyCharBox(wr);
  wr->char_box_strokes = 0;
  if (gTesCallBack != nullptr) gTesCallBack(words, scores, strokes, static_cast<unsigned long>(count));
}

long TessalyClassify(unsigned long count, FPoint* points, unsigned long startTime, unsigned long endTime) {
  if (gWordRecog == nullptr) {
    TesFree(points);
    return 0;
  }
  TExceptionHandler outer;
  // Failures unwind in two steps: the inner handler frees the points, the stroke and the bound
  // dictionaries, then the outer one quiesces the engine and passes the exception on.
  if (outer.Run([&] {
        TesStroke* stroke = nullptr;
        TExceptionHandler inner;
        if (inner.Run([&] {
              TessalyClassifySetup();
              if (count != 0 && points != nullptr) {
                // A stroke longer than the count's 16 bits keeps its first 32,767 points.
                unsigned long taken = count > kTesLargestStroke ? kTesLargestStroke : count;
                // Points from outside the tablet are brought to its edge region.
                for (unsigned long i = 0; i < taken; ++i) {
                  points[i].x = std::clamp(points[i].x, -kTesFarthestPoint, kTesFarthestPoint);
                  points[i].y = std::clamp(points[i].y, -kTesFarthestPoint, kTesFarthestPoint);
                }
                stroke = StrokeCreate(static_cast<int16_t>(taken), points);
                stroke->start_time = static_cast<int64_t>(startTime);
                stroke->end_time = static_cast<int64_t>(endTime);
                TesFree(points);
                // Nulled after freeing, as the stroke is below, so that the handler does not free
                // it again if a later step throws.
                points = nullptr;
              }
              TessalyClassifyAnalyze(stroke);
              StrokeDestroy(stroke);
              stroke = nullptr;
              TessalyClassifyCleanup();
            }) != nullptr) {
          TesFree(points);
          points = nullptr;
          StrokeDestroy(stroke);
          TessalyClassifyCleanup();
          inner.PassOn();
        }
        // A count of 0 is the end of a word, so the engine lets go of its working state here;
        // between strokes of a word that state must survive.
        if (count == 0) TessalyQuiesce();
      }) != nullptr) {
    TessalyQuiesce();
    outer.PassOn();
  }
  return 0;
}

// The list needs room for up to 26 entries: 23 optional slices, the two fixed ones and the end
// mark. A mask of 0x21 gives 0, 5, 23, 24, -1 and answers 4.
long TessalySliceList(uint32_t mask, long* list) {
  long n = 0;
  for (long k = 0; k < kEngineSliceBits; ++k)
    if ((mask >> k) & 1) list[n++] = k;
  list[n++] = 23;
  list[n++] = 24;
  list[n] = -1;
  return n;
}

// Each kind of content adds its slices, and each custom dictionary, up to five, adds one of bits 8
// to 12. A phone area with two custom dictionaries gives 0x1840300, which is slices 8, 9, 18, 23
// and 24.
uint32_t TessalySliceMask(uint32_t flags, long customDictCount) {
  uint32_t m = (flags & kTesAreaNumbersMoney) != 0 ? 0x190A000 : 0x1800000;
  if ((flags & kTesAreaPhone) != 0) m |= 0x40000;
  if ((flags & kTesAreaDates) != 0) m |= 0x20021;
  if ((flags & kTesAreaTimes) != 0) m |= 0x10000;
  // This value holds every slice except 8 to 12, so assigning it loses nothing set above. The
  // custom slices are added at the end.
  if ((flags & kTesAreaSlices20) != 0) m = 0x1FFE0FF;
  if ((flags & (kTesAreaWords | kTesAreaSlices400)) != 0) m |= 0x4040F1;
  if ((flags & kTesAreaSlices100) != 0) m |= 0x180A000;
  if ((flags & kTesAreaSlices200) != 0) m |= 0x20000E;
  if ((flags & kTesAreaSlices400) != 0) m |= 0x1802000;
  for (long i = 0; i < customDictCount && i < 5; ++i)
    m |= 0x100u << i;
  return m | kEngineAlwaysSlices;
}

// While asleep nothing is applied or remembered, although the answer is still 0.
long TessalySetArea(const TessalyAreaInfo* info) {
  WordRecog* wr = gWordRecog;
  if (wr == nullptr) return 0;
  // Spacings above 9 count as 9, so the difference cannot go negative: 7 gives a word spacing of
  // 2, and 12 gives 0.
  long spacing =
      info->letter_spacing > kTesLetterSpacingLargest ? kTesLetterSpacingLargest : info->letter_spacing;
  wr->word_spacing = kTesLetterSpacingLargest - spacing;
  SegmentSetWordSpacing(wr->word_spacing);
  wr->area_flags = info->flags;
  EngineDestroyPrivateGrammar(wr);

  const BiGrammars* set = BiGrammarsLoad(reinterpret_cast<const BiGrammars*>(1));
  // Custom dictionaries need a context grammar to hold them, so their presence sets the key to 0,
  // which no row has. Flags outside the mask do not matter: a boxed phone area, 0x804, still has
  // the key 0x4.
  uint32_t key = info->custom_dict_count == 0 ? (info->flags & kTesGrammarKeyMask) : 0;
  long whole = -1;
  for (const EngineWholeGrammar& g : kEngineWholeGrammars)
    if (g.key == key) whole = g.index;
  if (whole >= 0) {
    // Cloned because the loop below writes dictionary pointers into the slices, which must not
    // change the shared set.
    wr->grammar = BiGrammarClone(set->list[whole]);
    wr->grammar_index = -1 - whole;
    for (Handle& h : wr->area_dicts)
      h = nullptr;
  } else {
    long slices[32];
    long n = TessalySliceList(TessalySliceMask(info->flags, info->custom_dict_count), slices);
    wr->grammar = BiGrammarModifyContext(set->list[kGrammarGeneral], n, slices, kTesContextWeight);
    wr->grammar_index = -1;
    // Only the handles are kept here. Setup copies their data for each classification, so they
    // must stay valid as long as the area is in use.
    wr->area_dicts[0] = info->single_letter_dict;
    for (long i = 0; i < 5; ++i)
      wr->area_dicts[i + 1] = i < info->custom_dict_count ? info->custom_dicts[i] : nullptr;
  }

  // Each slice's dictionary id, mapped by the area, becomes the ROM dictionary's data.
  for (long i = 0; i < wr->grammar->count; ++i) {
    BiGSlice* slice = wr->grammar->slices[i];
    // In a fresh grammar this field holds a dictionary id, and after this loop a data pointer, so
    // the loop may run only once on each grammar.
    long id = static_cast<long>(slice->dict);
    for (const auto& pair : info->dict_map)
      if (pair[0] != -1 && pair[0] == id) {
        // The first matching pair wins and the result is not mapped again: with {3, 5} and {5, 7},
        // id 3 becomes 5.
        id = pair[1];
        break;
      }
    const uint8_t* data = nullptr;
    if (id >= 0 && id <= kEngineLargestROMDictionary && gTesROMDictionaryDataHook != nullptr)
      data = gTesROMDictionaryDataHook(id);
    slice->dict = reinterpret_cast<uintptr_t>(data);
  }

  if ((info->flags & kTesAreaBoxed) != 0) {
    wr->box_base = info->base_line;
    long smallHeight = info->small_height;
    // Raises small heights: 4 becomes 7 and 8 becomes 9, while from 10 upwards the height stays as
    // given.
    long height = (smallHeight + 11) / 2;
    wr->box_height = static_cast<uint8_t>(height > smallHeight ? height : smallHeight);
    wr->box_left = info->box_left;
    wr->box_right = info->box_right;
    wr->box_top = info->box_top;
    wr->box_bottom = info->box_bottom;
    wr->box_x_space = info->x_space;
    wr->box_y_space = info->y_space;
  }
  // Forgets the old cell, so the next stroke is placed with the new geometry. An unfinished letter
  // is dropped without reaching the callback.
  wr->char_rect.top = -1;
  EngineDestroyCharBox(wr);

  TesCISetLegalUse(nullptr);
  if ((info->flags & kTesAreaSymbols) != 0) {
    // The area's set is combined with the built-in legal set by AND, so it can remove characters
    // but not add any. Character 65 is bit 1 of word 2.
    auto* set8 = static_cast<TesCharSet*>(TesAllocate(sizeof(TesCharSet)));
    for (long i = 0; i < 8; ++i)
      set8->words[i] = tesCharLegalUse.words[i] & info->symbol_set[i];
    TesCISetLegalUse(set8);
  }
  return 0;
}
