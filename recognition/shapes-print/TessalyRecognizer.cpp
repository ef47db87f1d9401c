// The print recognizer's binding: strokes to the engine, areas to settings blocks, the engine's word
// choices to word interpretations, and ink strokes grouped into ink words by the engine's word breaks.
#include "recognition/shapes-print/TessalyRecognizer.h"

#include <cstring>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/UnicodeText.h"
#include "graphics/Rectangles.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "kernel/NameServer.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WordUnits.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "recognition/shapes-print/TessalyTrace.h"

// Strokes go to the engine through TessalyClassify, and results come back through the
// TesRecCheckWords callback, which has no object argument and finds the recognizer through this
// pointer. A call with 0 points marks a word end, so strokes without samples are held back from
// the engine. TessalyInitializeValues resets the engine between words. fInkMode decides whether
// CheckWords treats a result as word choices or as a break between ink words, so it must be set
// before the engine is called.
TTesRecognizer* gTesRecognizer = nullptr;

// constinit fixes the record at compile time, so RegisterTessalyWRec does not depend on the order
// of static initialization.
constinit const TClassInfo TTesRecognizer::kClassInfo =
    MakeClassInfo<TTesRecognizer>("TTesRecognizer", "TWRecognizer", kNoCapabilities, kClassVersion1);

namespace {

constexpr uint32_t kBindingPointsTag = 0x54505453;  // 'TPTS'
// Looked up only for areas that do not ask for single letters.
constexpr long kBindingSingleLetterDict = 31;
// Stands in as first_dict_id when a single-letter area has no first dictionary id, and so becomes
// the label of its interpretations.
constexpr uint8_t kBindingSingleLetterLabel = 40;
constexpr long kBindingCustomDicts = 5;

// Dictionary ids that stand for a kind of input instead of a word list.
struct BindingDictKind {
  long id;
  uint32_t flag;
};
// An id found here only sets its flag; its data is never fetched or held. Each id occurs once, so
// the order of the rows has no effect.
constexpr BindingDictKind kBindingDictKinds[] = {
    {0, kTesAreaWords},          {3, kTesAreaWords},         {6, kTesAreaWords},
    {7, kTesAreaWords},          {9, kTesAreaWords},         {10, kTesAreaWords},
    {20, kTesAreaWords},         {25, kTesAreaWords},        {27, kTesAreaWords},
    {28, kTesAreaWords},         {29, kTesAreaWords},        {42, kTesAreaWords},
    {45, kTesAreaWords},         {48, kTesAreaWords},        {49, kTesAreaWords},
    {1, kTesAreaSlices20},       {8, kTesAreaSlices400},     {11, kTesAreaSlices400},
    {12, kTesAreaSlices400},     {13, kTesAreaSlices400},    {14, kTesAreaSlices400},
    {19, kTesAreaSlices400},     {22, kTesAreaSlices400},    {23, kTesAreaSlices400},
    {24, kTesAreaSlices400},     {26, kTesAreaSlices400},    {41, kTesAreaSlices400},
    {43, kTesAreaSlices400},     {44, kTesAreaSlices400},    {34, kTesAreaDates},
    {101, kTesAreaDates},        {110, kTesAreaDates},       {100, kTesAreaTimes},
    {111, kTesAreaTimes},        {102, kTesAreaPhone},       {112, kTesAreaPhone},
    {114, kTesAreaPhone},        {115, kTesAreaPhone},       {103, kTesAreaNumbersMoney},
    {113, kTesAreaNumbersMoney}, {116, kTesAreaPostalCodes}, {117, kTesAreaNumbers},
    {118, kTesAreaMoney},
};

// Input mask bits and the flags they set (only for areas that do not read single letters).
struct BindingMaskBit {
  // A bit number, not a mask: 12 is tested as 1L << 12.
  long bit;
  uint32_t flag;
};
// Several bits may be set at once and their flags add up: a mask with bits 12 and 19 gives both
// kTesAreaSlices20 and kTesAreaDates.
constexpr BindingMaskBit kBindingMaskBits[] = {
    {13, kTesAreaNumbersMoney}, {18, kTesAreaPhone},    {19, kTesAreaDates},     {20, kTesAreaTimes},
    {23, kTesAreaMask23},       {12, kTesAreaSlices20}, {14, kTesAreaMask14},    {15, kTesAreaSlices200},
    {17, kTesAreaSlices100},    {22, kTesAreaWords},    {21, kTesAreaSlices400},
};
// Kept out of the table because it also counts for areas that read single letters.
constexpr long kBindingNoWordBreaksBit = 8;

// Turns any engine result other than 0 into exAbort; the particular code is not passed on.
void BindingFail(long result) {
  if (result != 0) Throw(exAbort, nullptr, nullptr);
}

// Anything but a frame yields NILREF, so callers treat a missing configuration or locale like a
// missing slot. protoOnly selects GetProtoVariable instead of GetVariable.
Ref BindingLookup(const RefVar& frame, const char* name, bool protoOnly) {
  if (!IsFrame(frame.Get())) return NILREF;
  RefVar symbol(Intern(name));
  return protoOnly ? GetProtoVariable(frame, symbol, nullptr) : GetVariable(frame, symbol, nullptr, false);
}

// A value that is not an integer goes to _RINTError before RINT can misread it; there is no
// conversion from other types.
long BindingInteger(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// The characters of a script string in the system encoding, at most 256.
void BindingSymbols(const RefVar& string, unsigned char out[257]) {
  // The 257th byte stays 0 even when 256 characters are converted, so callers can walk the buffer
  // up to the terminator.
  std::memset(out, 0, 257);
  ConvertFromUnicode(GetCString(string), out, kSystemEncoding, 256);
}

// A list that is nil or not an array excludes nothing, and elements that are not integers are
// passed over without an error.
bool BindingIgnored(const RefVar& ignore, long id) {
  if (!IsArray(ignore.Get())) return false;
  long n = Length(ignore);
  for (long i = 0; i < n; ++i) {
    Ref element = GetArraySlotRef(ignore.Get(), i);
    if (ISINT(element) && RINT(element) == id) return true;
  }
  return false;
}

// The type of a dictionary's data: the low three bits of its second byte; -1 when it has none.
long BindingDictType(Handle data) {
  // The size is tested before the second byte is read. The answer -1 differs from the types the
  // caller rejects, so the caller tests for a null handle itself.
  if (data == nullptr || *data == nullptr || GetHandleSize(data) < 2) return -1;
  // A second byte of 0x0D gives 5, one of the two types AreaInfoConfigure leaves out.
  return static_cast<uint8_t>((*data)[1]) & 7;
}

// Clears the held ink strokes and switches classification back on when an exception passes.
struct BindingInkGuard {
  TTesRecognizer* recognizer;
  // Cleared on the normal ways out. A return that keeps strokes for the next call must clear it,
  // or the destructor would forget them.
  bool armed = true;
  ~BindingInkGuard() {
    if (!armed) return;
    recognizer->fInkCount = 0;
    TessalyDontClassify(kTesReadWords);
  }
};

}  // namespace

// The newest instance becomes the one that receives the engine's results.
TTesRecognizer* TTesRecognizer::New() {
  gTesRecognizer = this;
  fInkMode = 0;
  fInkCount = 0;
  return this;
}

void TTesRecognizer::Delete() {
  // A newer instance may have taken the pointer over; then it must stay.
  if (gTesRecognizer == this) gTesRecognizer = nullptr;
}

void RegisterTessalyWRec() {
  if (gProtocolRegistry == nullptr) return;
  TTesRecognizer::kClassInfo.Register();
}

// A plain function, because the engine is given a bare function pointer in Initialize. Results
// that arrive while no recognizer lives are dropped and answered with 0.
long TesRecCheckWords(char** words, unsigned short* scores, unsigned long strokes, unsigned long count) {
  if (gTesRecognizer == nullptr) return 0;
  return gTesRecognizer->CheckWords(words, scores, strokes, count);
}

// The block is allocated here and handed by the callers to TessalyClassify; they neither read nor
// free it afterwards. A stroke without samples allocates nothing, so callers that see a count of 0
// can simply leave.
unsigned long TTesRecognizer::AllocateAndConvertStrokeForTessaly(TStroke* stroke, FPoint** points) {
  *points = nullptr;
  long n = StrokeSize(stroke);
  if (n <= 0) return 0;
  auto* block =
      reinterpret_cast<FPoint*>(NewNamedPtr(static_cast<Size>(n) * sizeof(FPoint), kBindingPointsTag));
  if (block == nullptr) Throw(exAbort, nullptr, nullptr);
  for (long i = 0; i < n; ++i) {
    SamplePt* sample = GetSamplePtAddress(stroke, i);
    block[i] = FPoint{StrokeSampleX(sample), StrokeSampleY(sample)};
  }
  *points = block;
  return static_cast<unsigned long>(n);
}

unsigned long TTesRecognizer::AllocateAndConvertStrokeForTessaly(TStrokeUnit* stroke, FPoint** points) {
  return AllocateAndConvertStrokeForTessaly(StrokeUnitStroke(stroke), points);
}

void TTesRecognizer::ClassifyStroke(TStroke* stroke, unsigned long start, unsigned long end) {
  FPoint* points = nullptr;
  unsigned long n = AllocateAndConvertStrokeForTessaly(stroke, &points);
  if (n == 0) return;
  BindingFail(TessalyClassify(n, points, start, end));
}

void TTesRecognizer::Initialize() {
  fReclassifyUnit = nullptr;
  // The system information record: fourteen words, the ninth the screen's resolution with the
  // vertical value in its low half and the horizontal in its high half.
  unsigned long info[14] = {};
  // Both resolutions stay 0 when the gestalt call fails, and the engine is still initialized with
  // them.
  Fixed resX = 0;
  Fixed resY = 0;
  TUGestalt gestalt;
  if (gestalt.Gestalt(kTesSystemInfoSelector, info, sizeof(info)) == 0) {
    // For example, 0x00AA0055 splits into a horizontal value of 170 and a vertical value of 85.
    int32_t horizontal = static_cast<int32_t>((info[8] >> 16) & 0xFFFF);
    int32_t vertical = static_cast<int32_t>(info[8] & 0xFFFF);
    // The shift is done in 64 bits because a 16-bit value moved up by 16 can exceed a signed
    // 32-bit number. The result is 16.16: 85 becomes 64.0 and 170 becomes 128.0.
    resX = static_cast<Fixed>(((static_cast<int64_t>(horizontal) << 16) / 85) << 6);
    resY = static_cast<Fixed>(((static_cast<int64_t>(vertical) << 16) / 85) << 6);
  }
  BindingFail(TessalyInitialize(resX, resY, TesRecCheckWords));
}

// Adds one stroke to the open word, or starts a word when none is open. The stroke joins the unit
// before the engine gets it, so that a result delivered during TessalyClassify finds it among the
// sub-units.
void TTesRecognizer::Group(TStrokeUnit* stroke) {
  unsigned char found = 0;
  TWRecUnit* partial = GetPartialGroup(&found);
  // Results from here on are word choices; left at 1, CheckWords would hand on ink strokes
  // instead.
  fInkMode = 0;
  bool newWord = found == 0;
  if (newWord) {
    // Only a new word resets the engine; a reset in the middle would lose the strokes it already
    // has for this word.
    BindingFail(TessalyInitializeValues());
    MakeNewGroupFromStroke(stroke);
  } else {
    AddSub(partial, stroke);
  }
  FPoint* points = nullptr;
  unsigned long n = AllocateAndConvertStrokeForTessaly(stroke, &points);
  unsigned long start = GetStartTime(stroke);
  unsigned long end = GetEndTime(stroke);
  TraceTessaly("tessaly: stroke of %lu points%s\n", n, newWord ? ", a new word" : "");
  // A stroke without samples joins the word but not the engine, which would take it for a word end.
  if (n == 0) return;
  BindingFail(TessalyClassify(n, points, start, end));
}

// Sends the word end, upon which the engine reports its choices through CheckWords, then resets
// the engine for the next word. A unit that already has interpretations is left alone.
void TTesRecognizer::Classify(TWRecUnit* unit) {
  if (InterpretationCount(unit) > 0) return;
  BindingFail(TessalyClassify(0, nullptr, 0, 0));
  BindingFail(TessalyInitializeValues());
}

// Replays the unit's strokes to a freshly reset engine and then ends the word through Classify.
void TTesRecognizer::Reclassify(TWRecUnit* unit) {
  BindingFail(TessalyInitializeValues());
  // CheckWords puts the choices here when no word is being grouped.
  fReclassifyUnit = unit;
  long n = SubCount(unit);
  for (long i = 0; i < n; ++i) {
    auto* sub = static_cast<TStrokeUnit*>(GetSub(unit, i));
    FPoint* points = nullptr;
    unsigned long count = AllocateAndConvertStrokeForTessaly(sub, &points);
    // A count of 0 passed on would end the word in the middle of the replay.
    if (count == 0) continue;
    if (TessalyClassify(count, points, GetStartTime(sub), GetEndTime(sub)) != 0) {
      // Cleared by hand, since the Clear object below does not exist yet at this point.
      fReclassifyUnit = nullptr;
      Throw(exAbort, nullptr, nullptr);
    }
  }
  // Forgets the unit whether Classify returns or throws, so a later result cannot be written to
  // it.
  struct Clear {
    TTesRecognizer* self;
    ~Clear() { self->fReclassifyUnit = nullptr; }
  } clear{this};
  Classify(unit);
}

// Outside ink mode the given strokes are first fed to a reset engine. In ink mode the engine
// already holds the strokes being collected, so the baseline is asked for directly and the
// engine's state is left untouched.
void TTesRecognizer::FindBaseline(TStroke** strokes, Point* points) {
  if (fInkMode == 0) {
    BindingFail(TessalyInitializeValues());
    // Only the segmentation is needed for a baseline, not a reading.
    TessalyDontClassify(kTesSegmentOnly);
    for (TStroke** s = strokes; s != nullptr && *s != nullptr; ++s)
      ClassifyStroke(*s, GetStartTime(*s), GetEndTime(*s));
    if (TessalyClassify(0, nullptr, 0, 0) != 0) {
      // Resets the engine before leaving, so the strokes of the failed run do not mix with the
      // next word.
      TessalyInitializeValues();
      Throw(exAbort, nullptr, nullptr);
    }
  }
  Point line[2] = {};
  // The result is kept and raised only at the end, so the engine is reset first even when there is
  // no baseline; points is then left unwritten.
  long result = TessalyGetBaseLine(line);
  if (result == 0) {
    // t, l, b, r written as t, l, t, b, l, b, l, t.
    const int16_t t = line[0].v;
    const int16_t l = line[0].h;
    const int16_t b = line[1].v;
    points[0] = Point{t, l};
    points[1] = Point{t, b};
    points[2] = Point{l, b};
    points[3] = Point{l, t};
  }
  if (fInkMode == 0) BindingFail(TessalyInitializeValues());
  BindingFail(result);
}

// Feeds one stroke to the engine in word-break mode and holds it until CheckWords learns which
// strokes form an ink word. A null stroke adds nothing but can still end the collected run.
void TTesRecognizer::GroupInkStroke(TStrokeUnit* stroke, unsigned long spacing, unsigned long limit,
                                    unsigned char finish) {
  BindingInkGuard guard{this};
  unsigned char found = 0;
  GetPartialGroup(&found);
  // A word still open from normal grouping is ended before ink begins. The held strokes are
  // dropped before the result is checked, so a failure leaves none behind.
  if (found != 0) {
    long ended = TessalyClassify(0, nullptr, 0, 0);
    fInkCount = 0;
    BindingFail(ended);
    BindingFail(TessalyInitializeValues());
  } else if (fInkCount == 0) {
    BindingFail(TessalyInitializeValues());
  }
  TessalyDontClassify(kTesSegmentWordsOnly);
  TessalyAreaInfo info{};
  char* infoPointer = reinterpret_cast<char*>(&info);
  AreaInfoFillDefaults(&infoPointer);
  // A spacing beyond the largest would leave the engine a word spacing below 0.
  unsigned long clamped = spacing > kTesLetterSpacingLargest ? kTesLetterSpacingLargest : spacing;
  // The scale is turned around: with a largest value of 9, a spacing of 3 becomes 6, and 12 is
  // first cut to 9 and becomes 0.
  info.letter_spacing = static_cast<uint8_t>(kTesLetterSpacingLargest - static_cast<long>(clamped));
  BindingFail(TessalySetArea(&info));
  if (stroke != nullptr) {
    // Set before the stroke is fed, so that a word break reported during the call reaches the ink
    // branch of CheckWords.
    fInkMode = 1;
    FPoint* points = nullptr;
    unsigned long n = AllocateAndConvertStrokeForTessaly(stroke, &points);
    if (n != 0) BindingFail(TessalyClassify(n, points, GetStartTime(stroke), GetEndTime(stroke)));
    if (fInkCount < kTesInkStrokeLimit) fInkStrokes[fInkCount++] = stroke;
  }
  if (fInkMode != 0) {
    // The run stays open while the caller does not finish it and there is room under both limits.
    // With a limit of 5, four held strokes wait for more and the fifth ends the run.
    if (finish == 0 && fInkCount < kTesInkStrokeLimit && fInkCount < limit) {
      TessalyDontClassify(kTesReadWords);
      // The held strokes must survive until the next call.
      guard.armed = false;
      return;
    }
    // The word end makes the engine report what is left, so fInkMode may be cleared only after it.
    BindingFail(TessalyClassify(0, nullptr, 0, 0));
    fInkMode = 0;
  }
  fInkCount = 0;
  TessalyDontClassify(kTesReadWords);
  guard.armed = false;
}

long TTesRecognizer::AreaInfoGetSize() {
  return static_cast<long>(sizeof(TessalyAreaInfo));
}

// AreaInfoConfigure builds on these values: it adds flags, counts up custom_dict_count and may
// remove symbols from a full set, so the defaults must be filled in first.
void TTesRecognizer::AreaInfoFillDefaults(char** block) {
  auto* info = reinterpret_cast<TessalyAreaInfo*>(*block);
  std::memset(info, 0, sizeof(TessalyAreaInfo));
  for (uint32_t& word : info->symbol_set)
    word = 0xFFFFFFFF;
  // Zeroed memory would not do as a mark for an unused pair, because 0 is itself a dictionary id.
  for (auto& pair : info->dict_map)
    pair[0] = -1;
  info->letter_spacing = kTesLetterSpacingDefault;
}

void TTesRecognizer::AreaInfoConfigure(char** block, const RefVar& config) {
  auto* info = reinterpret_cast<TessalyAreaInfo*>(*block);
  RefVar locale(GetCurrentLocale());

  // 1. The input mask.
  RefVar maskValue(BindingLookup(config, "inputmask", false));
  long mask = NOTNIL(maskValue.Get()) ? BindingInteger(maskValue.Get()) : 0;

  // 2. Custom dictionaries: kinds of input become flags, word lists are held (at most five, never of
  // 16-bit symbols).
  long customs = gTesCountCustomDictionariesHook != nullptr ? gTesCountCustomDictionariesHook(config) : 0;
  RefVar ignore(BindingLookup(locale, "tesIgnoreDicts", true));
  for (long i = 0; i < customs; ++i) {
    long id = gTesGetCustomDictionaryHook != nullptr ? gTesGetCustomDictionaryHook(config, i) : -1;
    // The first id is kept as the area's label even when it is a kind of input or is ignored
    // below.
    if (i == 0) info->first_dict_id = static_cast<uint8_t>(id);
    bool kind = false;
    for (const BindingDictKind& k : kBindingDictKinds)
      if (k.id == id) {
        info->flags |= k.flag;
        kind = true;
      }
    // Tested before the data is asked for, so an ignored id can still have set a flag but never
    // supplies a word list.
    if (kind || BindingIgnored(ignore, id)) continue;
    Handle data = gTesDictionaryHandleHook != nullptr ? gTesDictionaryHandleHook(id) : nullptr;
    long type = BindingDictType(data);
    // Once five lists are held further ones are skipped, but the loop goes on because later ids
    // may still set flags.
    if (data == nullptr || info->custom_dict_count >= kBindingCustomDicts || type == 2 || type == 5) continue;
    info->custom_dicts[info->custom_dict_count++] = data;
  }

  // 3. The locale's dictionary map: integer pairs (from, to), at most five.
  RefVar map(BindingLookup(locale, "tesMapDicts", true));
  if (IsArray(map.Get())) {
    long n = Length(map);
    // A last element without a partner is ignored: seven elements give three pairs.
    for (long pair = 0; pair < 5 && 2 * pair + 1 < n; ++pair) {
      info->dict_map[pair][0] = static_cast<int16_t>(BindingInteger(GetArraySlotRef(map.Get(), 2 * pair)));
      info->dict_map[pair][1] =
          static_cast<int16_t>(BindingInteger(GetArraySlotRef(map.Get(), 2 * pair + 1)));
    }
  }

  // 4. Letter spacing, kept to 0..9 so that the word spacing stays positive.
  RefVar spacing(BindingLookup(config, "letterSpaceCursiveOption", false));
  // Without the option the area has no word breaks and keeps the default spacing; mask bit 8 turns
  // breaks off even when a spacing is given.
  if (ISNIL(spacing.Get()) || (mask & (1L << kBindingNoWordBreaksBit)) != 0)
    info->flags |= kTesAreaNoWordBreaks;
  if (NOTNIL(spacing.Get())) {
    long value = BindingInteger(spacing.Get());
    // With a largest value of 9, -2 becomes 0, 4 stays 4 and 12 becomes 9.
    info->letter_spacing = static_cast<uint8_t>(value < 0                          ? 0
                                                : value > kTesLetterSpacingLargest ? kTesLetterSpacingLargest
                                                                                   : value);
  }

  // 5. Single letters, or the input mask's kinds of input.
  RefVar single(BindingLookup(config, "rcSingleLetters", false));
  // Any value other than nil selects single letters, and the mask's kinds of input are then not
  // looked at.
  if (ISNIL(single.Get())) {
    for (const BindingMaskBit& b : kBindingMaskBits)
      if ((mask & (1L << b.bit)) != 0) info->flags |= b.flag;
    info->single_letter_dict =
        gTesDictionaryHandleHook != nullptr ? gTesDictionaryHandleHook(kBindingSingleLetterDict) : nullptr;
  } else {
    if (info->first_dict_id == 0) info->first_dict_id = kBindingSingleLetterLabel;
    info->flags |= kTesAreaSingleLetters;
  }

  // 6, 7. The letter geometry of boxed input.
  RefVar baseInfo(BindingLookup(config, "rcBaseInfo", true));
  if (NOTNIL(baseInfo.Get())) {
    // Either geometry frame alone marks the area as boxed; with both present, each fills its own
    // fields.
    info->flags |= kTesAreaBoxed;
    info->base_line = static_cast<int16_t>(GetNonNilInt(baseInfo, "base"));
    info->small_height = static_cast<uint8_t>(GetNonNilInt(baseInfo, "smallHeight"));
  }
  RefVar gridInfo(BindingLookup(config, "rcGridInfo", true));
  if (NOTNIL(gridInfo.Get())) {
    info->flags |= kTesAreaBoxed;
    info->box_left = static_cast<int16_t>(GetNonNilInt(gridInfo, "boxLeft"));
    info->box_right = static_cast<int16_t>(GetNonNilInt(gridInfo, "boxRight"));
    info->x_space = static_cast<uint8_t>(GetNonNilInt(gridInfo, "xSpace"));
    info->box_top = static_cast<int16_t>(GetNonNilInt(gridInfo, "boxTop"));
    info->box_bottom = static_cast<int16_t>(GetNonNilInt(gridInfo, "boxBottom"));
    info->y_space = static_cast<uint8_t>(GetNonNilInt(gridInfo, "ySpace"));
  }

  // 8, 9. The characters that may be read.
  unsigned char symbols[257];
  RefVar symbolSet(BindingLookup(config, "SymbolSet", true));
  if (NOTNIL(symbolSet.Get())) {
    info->flags |= kTesAreaSymbols;
    BindingSymbols(symbolSet, symbols);
    // A given set replaces the default of all characters, so the bits are cleared before the
    // listed ones are set.
    std::memset(info->symbol_set, 0, sizeof(info->symbol_set));
    // Each character has one bit, 32 to a word: 'A' is 65, which is bit 1 of word 2.
    for (unsigned char* c = symbols; *c != 0; ++c)
      info->symbol_set[*c >> 5] |= 1u << (*c & 31);
  }
  // Applied after SymbolSet, so a character named in both is removed; without a SymbolSet it is
  // taken out of the full set.
  RefVar removeSymbol(BindingLookup(config, "RemoveSymbol", true));
  if (NOTNIL(removeSymbol.Get())) {
    info->flags |= kTesAreaSymbols;
    BindingSymbols(removeSymbol, symbols);
    for (unsigned char* c = symbols; *c != 0; ++c)
      info->symbol_set[*c >> 5] &= ~(1u << (*c & 31));
  }
}

// The block holds only dictionary handles obtained through the hook and allocates nothing of its
// own, so there is nothing to release.
void TTesRecognizer::AreaInfoFreeDependents(char**) {}

// Makes the block the engine's current settings and remembers its label for later interpretations.
// Whatever exception occurs inside, the handle is unlocked if needed and exAbort is raised in its
// place.
void TTesRecognizer::AreaInfoSetParameters(char** block) {
  unsigned char found = 0;
  GetPartialGroup(&found);
  TExceptionHandler handler;
  bool locked = false;
  Exception* caught = handler.Run([&] {
    // A word begun under the old settings is ended before they are replaced.
    if (found != 0) BindingFail(TessalyClassify(0, nullptr, 0, 0));
    BindingFail(TessalyInitializeValues());
    // The engine gets a direct pointer into the block, which must not move during the call.
    HLock(reinterpret_cast<Handle>(block));
    locked = true;
    BindingFail(TessalySetArea(reinterpret_cast<const TessalyAreaInfo*>(*block)));
    fLabel = reinterpret_cast<const TessalyAreaInfo*>(*block)->first_dict_id;
    HUnlock(reinterpret_cast<Handle>(block));
    locked = false;
  });
  if (caught != nullptr) {
    if (locked) HUnlock(reinterpret_cast<Handle>(block));
    Throw(exAbort, nullptr, nullptr);
  }
}

void TTesRecognizer::UnitInfoFreePtr(char*) {}

// Words of more than 70 characters get 0 without asking the engine. The zeroed buffer has one byte
// more than is converted, so the text is terminated.
long TTesRecognizer::VerifyWordSymbols(unsigned short* word) {
  if (Ustrlen(word) > kTesVerifyLongestWord) return 0;
  char converted[kTesVerifyConverted + 1];
  std::memset(converted, 0, sizeof(converted));
  ConvertFromUnicode(word, converted, kSystemEncoding, kTesVerifyConverted);
  return TessalyVerifyWordSymbols(converted);
}

// Judges by the first interpretation alone, where lower scores are better: 899 is confident, 900
// is not. A unit without interpretations is not confident.
long TTesRecognizer::UnitConfidence(TWRecUnit* unit) {
  if (InterpretationCount(unit) < 1) return kTesNotConfident;
  return GetScore(unit, 0) < kTesDoubtfulScore ? kTesConfident : kTesNotConfident;
}

void TTesRecognizer::Sleep() {
  BindingFail(TessalySleep());
}

void TTesRecognizer::WakeUp() {
  TessalyAwaken();
}

// Adds the choices in the engine's order, all with the current area's label. When no further
// interpretation can be added, those already made stay.
void TTesRecognizer::AddTessalyWordsToInterpretation(TWRecUnit* unit, unsigned long count, char** words,
                                                     unsigned short* scores) {
  for (unsigned long i = 0; i < count; ++i) {
    long index = AddWordInterpretation(unit);
    if (index == -1) break;
    SetCharWordString(unit, index, words[i]);
    SetScore(unit, index, scores[i]);
    SetLabel(unit, index, static_cast<long>(fLabel));
  }
}

// In ink mode only the stroke count matters and the words are ignored. Otherwise the choices go to
// the open word, or to the unit being reclassified, which is split when the engine's word ends
// before its last stroke.
long TTesRecognizer::CheckWords(char** words, unsigned short* scores, unsigned long strokes,
                                unsigned long count) {
  if (fInkMode != 0) {
    // Ink words: hand on the first `strokes` held strokes, keep the rest in order.
    if (strokes > fInkCount) strokes = fInkCount;
    if (strokes == fInkCount) {
      // The array has one slot beyond the limit, so the terminator fits even with 80 strokes held.
      fInkStrokes[fInkCount] = nullptr;
      fInkCount = 0;
      EndInkStrokeGroup(fInkStrokes);
      return 0;
    }
    // A separate copy is needed because the held array is moved up before the group is handed on.
    // With 5 held and 2 in the word, strokes 0 and 1 go out, 2 to 4 move to 0 to 2, and fInkCount
    // becomes 3.
    TStrokeUnit* group[kTesInkStrokeLimit + 1];
    for (unsigned long i = 0; i < strokes; ++i)
      group[i] = fInkStrokes[i];
    group[strokes] = nullptr;
    for (unsigned long i = strokes; i < fInkCount; ++i)
      fInkStrokes[i - strokes] = fInkStrokes[i];
    fInkCount -= strokes;
    EndInkStrokeGroup(group);
    return 0;
  }
  unsigned char found = 0;
  TWRecUnit* group = GetPartialGroup(&found);
  if (found == 0) group = fReclassifyUnit;
  if (TessalyTraceOn()) {
    TraceTessaly("tessaly: read %lu strokes as", strokes);
    for (unsigned long i = 0; i < count; ++i)
      TraceTessaly(" \"%s\"/%d", words[i], scores[i]);
    TraceTessaly("\n");
  }
  // With neither a word being grouped nor one being read again the words have nowhere to go.
  if (group == nullptr) {
    TraceTessaly("tessaly: no word unit for %lu choices, dropped\n", count);
    return 0;
  }
  // The word is made of the first k sub-units. The engine counts only strokes with samples, so a
  // sub-unit without any stays with the word it was written in.
  const long subs = SubCount(group);
  auto sub = [&](long i) { return static_cast<TStrokeUnit*>(GetSub(group, i)); };
  // With sub-units of 5, 0 and 7 samples and one stroke read, the first loop stops at k = 1, the
  // second steps over the empty one to k = 2, and the third sub-unit begins the rest.
  long k = 0;
  for (unsigned long seen = 0; k < subs && seen < strokes; ++k)
    if (StrokeSize(sub(k)) > 0) ++seen;
  while (k < subs && StrokeSize(sub(k)) <= 0)
    ++k;
  // A result for 0 strokes never splits. In a split k is at least 1, so sub(0) belongs to the
  // word.
  bool split = strokes >= 1 && k < subs;
  TWRecUnit* target = group;
  if (split) {
    target = MakeNewGroupFromStroke(sub(0));
    for (long i = 1; i < k; ++i)
      AddSub(target, sub(i));
  }
  AddTessalyWordsToInterpretation(target, count, words, scores);
  if (split) {
    // The remaining strokes get a unit of their own, made after the word's. The old group is ended
    // only once both have taken over its sub-units.
    TWRecUnit* rest = MakeNewGroupFromStroke(sub(k));
    for (long i = k + 1; i < subs; ++i)
      AddSub(rest, sub(i));
    EndSubs(group);
    InvalidateUnit(group);
    EndSubs(target);
    NewClassification(target);
  }
  return 0;
}
