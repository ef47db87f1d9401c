// The letter-shapes natives: one layout walk over the shown letter and its partner serves drawing,
// hiliting and hit testing. Every native copies the letter images out of the object heap first (a
// drawing may move it), makes its own weights handle and gives it back before it answers.
#include "recognition/dictionaries/natives/LetterShapes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/CharEncoding.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "kernel/UserTime.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/natives/RandomWords.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/UnitNatives.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"

long gLIHiliteIndex = 0;

namespace letter_shapes_cpp {
namespace {

constexpr long kTitleLeft = 5;
constexpr long kSeparatorMargin = 5;
constexpr long kSeparatorRise = 3;
constexpr long kSeparatorPen = 2;
constexpr long kStrokePen = 2;
constexpr long kFrameCorner = 10;
constexpr long kPointsPerWait = 40;
constexpr long kLongStrokeTicks = 1;
constexpr long kGermanLanguage = 8;

int16_t Short(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, -32768, 32767));
}

Rect Moved(const Rect& rect, long dh, long dv) {
  Rect out = rect;
  OffsetRect(&out, dh, dv);
  return out;
}

long Width(const Rect& rect) {
  return rect.right - rect.left;
}
long Height(const Rect& rect) {
  return rect.bottom - rect.top;
}

void Wait(long ticks) {
  if (ticks > 0) SleepTillTicks(Ticks() + static_cast<unsigned long>(ticks));
}

// The pen's pattern and size, and the foreground pattern, put back when it goes.
class TKeptPen {
 public:
  TKeptPen() : fPattern(GetFgPattern()) { GetPenState(&fState); }
  ~TKeptPen() {
    SetPenState(&fState);
    SetFgPattern(fPattern);
  }
  TKeptPen(const TKeptPen&) = delete;
  TKeptPen& operator=(const TKeptPen&) = delete;

 private:
  PenState fState;
  PatternHandle fPattern;
};

// The pattern of a weight: black for 0, dark gray for 1, gray for 2.
long WeightPattern(long weight) {
  return weight == 1 ? kDarkGrayPattern : weight == 2 ? kGrayPattern : kBlackPattern;
}

// The images copied out of the heap with their weights handle, for the time of one native.
class TShapes {
 public:
  TShapes() : fCopy(LICopyImageData()), fWeights(LIBeginWeights()) {}
  ~TShapes() { LIEndWeights(fWeights); }
  TShapes(const TShapes&) = delete;
  TShapes& operator=(const TShapes&) = delete;
  SLetterImages Data() const { return LIImages(fCopy); }
  Handle Weights() const { return fWeights; }

 private:
  std::vector<uint8_t> fCopy;
  Handle fWeights;
};

long Variable(const RefVar& frame, const char* name, long otherwise) {
  if (!IsFrame(frame.Get())) return otherwise;
  long found = 0;
  Ref value = GetVariable(frame, RefVar(Intern(name)), &found, false);
  return ISINT(value) ? static_cast<long>(RINT(value)) : otherwise;
}

// The view's `origin` character as an 8-bit code; 0 without one.
long GetTitleLetter(const RefVar& self) {
  if (!IsFrame(self.Get())) return 0;
  long found = 0;
  Ref origin = GetVariable(self, RefVar(Intern("origin")), &found, false);
  return ISCHAR(origin) ? A_CONST_CHAR(RCHAR(origin)) : 0;
}

Ref ToUni(long code) {
  return MAKECHAR(U_CONST_CHAR(static_cast<unsigned char>(code)));
}

// ----- The cursor -----

void InitLetterBounds(TView* view, const RefVar& self, LetterCursor* cursor) {
  long indent = Variable(self, "indent", 0);
  const Rect& bounds = view->viewBounds;
  cursor->rect = Rect{bounds.top, Short(bounds.left + indent), Short(bounds.top + kLetterBoxSize),
                      Short(bounds.left + indent + kLetterBoxSize)};
  cursor->rows = Height(bounds) / kLetterBoxPitch;
  cursor->columns = (Width(bounds) - indent) / kLetterBoxPitch;
}

void InitLetter(LetterCursor* cursor) {
  cursor->letterRecord = LIGetLetterInfo(cursor->data, cursor->letter);
  cursor->groupStart = 0;
}

bool InitLetterGroup(LetterCursor* cursor) {
  cursor->variantRecord = LIGetVariantInfo(cursor->data, cursor->letterRecord, cursor->groupStart);
  cursor->groupNumber =
      static_cast<int16_t>(LIGetGroupNumber(cursor->data, cursor->letterRecord, cursor->groupStart));
  cursor->groupLength =
      static_cast<int16_t>(LIGetLengthGroup(cursor->data, cursor->letterRecord, cursor->groupStart));
  cursor->weight = static_cast<uint16_t>(
      LIGetVariantWeight(cursor->weights, LILetterCode(cursor->letterRecord), cursor->groupNumber));
  return cursor->weight != kLetterWeightUnknown && cursor->variantRecord != nullptr;
}

void DisplayNextLine(LetterCursor* cursor) {
  OffsetRect(&cursor->rect, -kLetterBoxPitch * cursor->column, kLetterBoxPitch);
  ++cursor->row;
  cursor->column = 0;
}

void DisplayNextGroup(LetterCursor* cursor) {
  OffsetRect(&cursor->rect, kLetterBoxPitch * cursor->groupLength, 0);
  cursor->column += cursor->groupLength;
}

// What a walk does at each letter (before its groups), after each line change between letters, and at
// each shown group (true ends the walk).
struct SWalkSteps {
  virtual ~SWalkSteps() = default;
  virtual void Letter(const LetterCursor&) {}
  virtual void Separator(const LetterCursor&) {}
  virtual bool Group(const LetterCursor&) = 0;
};

void Walk(TView* view, const RefVar& self, const TShapes& shapes, SWalkSteps* steps) {
  LetterCursor cursor{};
  cursor.data = shapes.Data();
  cursor.weights = shapes.Weights();
  InitLetterBounds(view, self, &cursor);
  cursor.letter = static_cast<uint16_t>(GetTitleLetter(self));
  for (;;) {
    steps->Letter(cursor);
    InitLetter(&cursor);
    long count = LIRecordVariantCount(cursor.letterRecord);
    long letterStart = cursor.index;
    while (cursor.groupStart < count) {
      bool shown = InitLetterGroup(&cursor);
      if (cursor.groupLength < 1) break;
      if (shown) {
        if (cursor.column + cursor.groupLength > cursor.columns) DisplayNextLine(&cursor);
        if (cursor.row >= cursor.rows) break;
        if (steps->Group(cursor)) return;
        DisplayNextGroup(&cursor);
      }
      cursor.groupStart = static_cast<uint16_t>(cursor.groupStart + cursor.groupLength);
      cursor.index += cursor.groupLength;
    }
    // Groups skipped at the bottom still count in the display index.
    cursor.index = letterStart + count;
    cursor.letter = static_cast<uint16_t>(PairedChar(cursor.letter));
    if (cursor.letter == 0) return;
    DisplayNextLine(&cursor);
    if (cursor.row >= cursor.rows) return;
    steps->Separator(cursor);
  }
}

// ----- Drawing -----

// The guide lines and strokes of one variant in one box (steps 4 to 7 of a group's drawing).
long DrawVariant(SLetterImages data, LIRecord variant, const Rect& box, long weight, long guideLeft,
                 long guideRight, long drawDelay, long strokeDelay, long pointDelay) {
  Rect source{};
  if (LIGetVariantBBox(data, variant, &source) != 0) return -1;
  Rect screen{};
  if (CalculateScreenRect(source, box, &screen) != 0) return -1;
  if (screen.left >= screen.right || screen.top >= screen.bottom) return -1;
  long height = Height(screen);
  long width = Width(screen);
  PenNormal();
  SetFgPattern(GetStdPattern(kGrayPattern));
  for (long y :
       {screen.top + height / 3, screen.top + (height * kLetterImageBaseLine) / kLetterImageBottom}) {
    MoveTo(guideLeft, y);
    LineTo(guideRight, y);
  }
  PenSize(kStrokePen, kStrokePen);
  SetFgPattern(GetStdPattern(WeightPattern(weight)));
  long range = std::max<long>(source.right - source.left, 1);
  for (long s = 0; s < LIStrokeCount(variant); ++s) {
    LIRecord stroke = LIGetStrokeInfo(data, variant, s);
    long points = LIPointCount(stroke);
    if (points == 0) continue;
    Wait(drawDelay);
    long perPoint = points <= kPointsPerWait ? kLongStrokeTicks : (points - 1) / kPointsPerWait;
    bool waits = pointDelay != 0 && points != 2;
    for (long p = 0; p < points; ++p) {
      Point point{};
      LIGetPoint(stroke, p, &point);
      long h = screen.left + (width * (point.h - source.left)) / range;
      long v = screen.top + (point.v * height) / kLetterImageBottom;
      if (p == 0) MoveTo(h, v);
      LineTo(h, v);
      if (waits) Wait(perPoint);
    }
    if (strokeDelay != 0 && points >= 2) Wait(strokeDelay);
  }
  return 0;
}

// The layout's hilite, drawing and hit-testing steps.
struct SDrawSteps : SWalkSteps {
  SDrawSteps(TView* view, const RefVar& self) : fView(view), fFont(NILREF) {
    long found = 0;
    if (IsFrame(self.Get())) fFont = GetVariable(self, RefVar(Intern("viewFont")), &found, false);
  }
  void Letter(const LetterCursor& cursor) override {
    if (ISNIL(fFont.Get()) || cursor.letter == 0) return;
    UniChar text[2] = {U_CONST_CHAR(static_cast<unsigned char>(cursor.letter)), 0};
    TStyleFromSpec style(fFont);
    StyleRecord* styles[1] = {style.Get()};
    int16_t runs[1] = {1};
    TextOptions options{};
    long baseLine = cursor.rect.top + (2 * Height(cursor.rect)) / 3;
    FPoint origin{static_cast<Fixed>((fView->viewBounds.left + kTitleLeft) * 0x10000L),
                  static_cast<Fixed>(baseLine * 0x10000L)};
    DrawTextOnce(text, 1, styles, runs, &origin, &options, nullptr);
  }
  void Separator(const LetterCursor& cursor) override {
    PenNormal();
    PenSize(kSeparatorPen, kSeparatorPen);
    long y = cursor.rect.top - kSeparatorRise;
    MoveTo(fView->viewBounds.left + kSeparatorMargin, y);
    LineTo(fView->viewBounds.right - kSeparatorMargin, y);
  }
  bool Group(const LetterCursor& cursor) override {
    DrawLetterGroup(cursor.data, cursor.letterRecord, cursor.groupStart, cursor.groupStart, cursor.rect,
                    cursor.weight, 0, 0, cursor.index == gLIHiliteIndex);
    return false;
  }
  TView* fView;
  RefVar fFont;
};

struct SHiliteSteps : SWalkSteps {
  SHiliteSteps(long index, long position, bool frame) : fIndex(index), fPosition(position), fFrame(frame) {}
  bool Group(const LetterCursor& cursor) override {
    if (fIndex < cursor.index || fIndex >= cursor.index + cursor.groupLength) return false;
    bool animate = fPosition >= 0 && fPosition < cursor.groupLength;
    DrawLetterGroup(cursor.data, cursor.letterRecord, cursor.groupStart, fPosition, cursor.rect,
                    cursor.weight, animate ? kHiliteDrawDelay : 0, animate ? kHiliteStrokeDelay : 0, fFrame);
    return true;
  }
  long fIndex;
  long fPosition;
  bool fFrame;
};

struct SHitSteps : SWalkSteps {
  explicit SHitSteps(Point point) : fPoint(point) {}
  bool Group(const LetterCursor& cursor) override {
    for (long k = 0; k < cursor.groupLength; ++k) {
      Rect box = Moved(cursor.rect, kLetterBoxPitch * k, 0);
      if (!PtInRect(fPoint, &box)) continue;
      fHit = true;
      fIndex = cursor.index;
      fPosition = k;
      fLength = cursor.groupLength;
      fLetter = cursor.letter;
      return true;
    }
    return false;
  }
  Point fPoint;
  bool fHit = false;
  long fIndex = 0;
  long fPosition = 0;
  long fLength = 0;
  long fLetter = 0;
};

void HiliteLetter(TView* view, const RefVar& self, long index, long position, bool frame) {
  TShapes shapes;
  SHiliteSteps steps(index, position, frame);
  Walk(view, self, shapes, &steps);
}

// The title letter's record and the hilite index, or the partner's record and the index within it.
long HilitedGroup(SLetterImages data, const RefVar& self, LIRecord* letterRecord, long* index) {
  long title = GetTitleLetter(self);
  *letterRecord = LIGetLetterInfo(data, title);
  *index = gLIHiliteIndex;
  long count = LIRecordVariantCount(*letterRecord);
  long partner = PairedChar(title);
  if (*index >= count && partner != 0) {
    *letterRecord = LIGetLetterInfo(data, partner);
    *index -= count;
  }
  return title;
}

TView* ViewOf(const RefVar& self) {
  return IsFrame(self.Get()) ? GetView(self) : nullptr;
}

}  // namespace
}  // namespace letter_shapes_cpp

namespace lsc = letter_shapes_cpp;

long PairedChar(long code) {
  if (gEnabledLanguage == lsc::kGermanLanguage) {
    if (code == 128) return 138;
    if (code == 129) return 140;
    if (code == 133) return 154;
  }
  if (code >= 'A' && code <= 'Z') return code - 'A' + 'a';
  switch (code) {
    case '"':
      return '\'';
    case '$':
      return 163;
    case '(':
      return ')';
    case ',':
      return '.';
    case ';':
      return ':';
    default:
      return 0;
  }
}

long CalculateScreenRect(const Rect& source, const Rect& box, Rect* result) {
  long boxWidth = lsc::Width(box);
  long boxHeight = lsc::Height(box);
  long w = lsc::Width(source);
  long h = lsc::Height(source);
  if (boxWidth < 3 || boxHeight < 3 || w < 0 || h < 0) return -1;
  if (w == 0 && h == 0) {
    long left = box.right / 2 + box.left / 2 - 1;
    long top = box.bottom / 2 + box.top / 2 - 1;
    *result = Rect{lsc::Short(top), lsc::Short(left), lsc::Short(top + 2), lsc::Short(left + 2)};
    return 0;
  }
  w = std::max<long>(w, 1);
  h = std::max<long>(h, 1);
  int64_t across = (static_cast<int64_t>(boxWidth - 2) << 16) / w;
  int64_t down = (static_cast<int64_t>(boxHeight - 2) << 16) / h;
  if (across <= down) {
    long margin = h == 1 ? (boxHeight - 2) / 2 - 2 : (boxHeight - 2 - h * (boxWidth - 2) / w) / 2;
    *result = Rect{lsc::Short(box.top + margin + 1), lsc::Short(box.left + 1),
                   lsc::Short(box.bottom - margin - 1), lsc::Short(box.right - 1)};
  } else {
    long margin = w == 1 ? (boxWidth - 2) / 2 - 2 : (boxWidth - 2 - w * (boxHeight - 2) / h) / 2;
    *result = Rect{lsc::Short(box.top + 1), lsc::Short(box.left + margin + 1), lsc::Short(box.bottom - 1),
                   lsc::Short(box.right - margin - 1)};
  }
  if (result->right == result->left) result->right = lsc::Short(result->left + 1);
  return 0;
}

long ConvertToScreenCoord(Point* point, const Rect& from, const Rect& to) {
  if (to.left >= to.right || to.top >= to.bottom || from.left > from.right || from.top > from.bottom)
    return -1;
  long fromWidth = std::max<long>(lsc::Width(from), 1);
  long fromHeight = std::max<long>(lsc::Height(from), 1);
  point->h = lsc::Short(to.left + (lsc::Width(to) * (point->h - from.left)) / fromWidth);
  point->v = lsc::Short(to.top + (lsc::Height(to) * (point->v - from.top)) / fromHeight);
  return 0;
}

long DrawLetterImage(SLetterImages data, LIRecord variant, const Rect& rect, long pattern, long strokeDelay,
                     long pointDelay, bool frame) {
  lsc::TKeptPen kept;
  EraseRect(&rect);
  if (frame) {
    PenNormal();
    FrameRoundRect(&rect, lsc::kFrameCorner, lsc::kFrameCorner);
  }
  return lsc::DrawVariant(data, variant, rect, pattern, rect.left + 1, rect.right - 1, 0, strokeDelay,
                          pointDelay);
}

long DrawLetterGroup(SLetterImages data, LIRecord letterRecord, long groupStart, long selected,
                     const Rect& rect, long weight, long drawDelay, long strokeDelay, bool frame) {
  lsc::TKeptPen kept;
  long length = LIGetLengthGroup(data, letterRecord, groupStart);
  Rect group = rect;
  group.right = lsc::Short(rect.left + kLetterBoxPitch * length);
  EraseRect(&group);
  if (frame) {
    PenNormal();
    FrameRoundRect(&group, lsc::kFrameCorner, lsc::kFrameCorner);
  }
  if (length < 1) return 0;
  std::vector<long> order;
  for (long k = 0; k < length; ++k)
    if (k != selected) order.push_back(k);
  if (selected >= 0 && selected < length) order.push_back(selected);
  for (long k : order) {
    LIRecord variant = LIGetVariantInfo(data, letterRecord, groupStart + k);
    if (variant == nullptr) return -1;
    Rect box = lsc::Moved(rect, kLetterBoxPitch * k, 0);
    long left = box.left + (k == 0 ? 2 : 1);
    long right = k == length - 1 ? box.right - 1 : box.right + 4;
    bool animate = k == selected;
    if (lsc::DrawVariant(data, variant, box, weight, left, right, animate ? drawDelay : 0, 0,
                         animate ? strokeDelay : 0) != 0)
      return -1;
  }
  return 0;
}

long CountEnabledGroups(SLetterImages data, LIRecord letterRecord) {
  Handle weights = LIBeginWeights();
  long enabled = 0;
  long count = LIRecordVariantCount(letterRecord);
  for (long v = 0; v < count;) {
    long group = LIGetGroupNumber(data, letterRecord, v);
    if (LIGetVariantWeight(weights, LILetterCode(letterRecord), group) == 0) ++enabled;
    while (v < count && LIGetGroupNumber(data, letterRecord, v) == group)
      ++v;
  }
  LIEndWeights(weights);
  return enabled;
}

// ----- Natives -----

Ref FDrawLetterShapes(const RefVar& self) {
  TView* view = lsc::ViewOf(self);
  lsc::TShapes shapes;
  if (view == nullptr || shapes.Data().Empty()) return NILREF;
  lsc::TKeptPen kept;
  lsc::SDrawSteps steps(view, self);
  lsc::Walk(view, self, shapes, &steps);
  return NILREF;
}

Ref FClickLetterShapes(const RefVar& self, const RefVar& stroke) {
  TView* view = lsc::ViewOf(self);
  if (view == nullptr) return NILREF;
  Point point = StrokeFromRef(stroke)->FirstPoint();
  lsc::SHitSteps hit(point);
  {
    lsc::TShapes shapes;
    if (shapes.Data().Empty()) return NILREF;
    lsc::Walk(view, self, shapes, &hit);
  }
  if (!hit.fHit) return NILREF;
  // The drawing is narrowed to the view's visible region, which goes back afterwards.
  GrafPort* port = GetCurrentPort();
  RgnHandle saved = port != nullptr ? view->SetupVisRgn() : nullptr;
  long old = gLIHiliteIndex;
  if (old < hit.fIndex || old >= hit.fIndex + hit.fLength) {
    lsc::HiliteLetter(view, self, old, -1, false);
    lsc::HiliteLetter(view, self, hit.fIndex, -1, true);
  } else {
    lsc::HiliteLetter(view, self, hit.fIndex, hit.fPosition, true);
  }
  if (saved != nullptr) {
    CopyRgn(saved, port->visRgn);
    DisposeRgn(saved);
  }
  gLIHiliteIndex = hit.fIndex;
  return lsc::ToUni(hit.fLetter);
}

Ref FCountLetterShapes(const RefVar&) {
  std::vector<uint8_t> copy = LICopyImageData();
  return MAKEINT(LIVariantCount(LIImages(copy)));
}

Ref FGetHiliteWeight(const RefVar& self) {
  lsc::TShapes shapes;
  LIRecord record = nullptr;
  long index = 0;
  lsc::HilitedGroup(shapes.Data(), self, &record, &index);
  long group = LIGetGroupNumber(shapes.Data(), record, index);
  return MAKEINT(LIGetVariantWeight(shapes.Weights(), LILetterCode(record), group));
}

Ref FSetHiliteWeight(const RefVar& self, const RefVar& weight) {
  long value = IntegerArgument(weight);
  lsc::TShapes shapes;
  LIRecord record = nullptr;
  long index = 0;
  lsc::HilitedGroup(shapes.Data(), self, &record, &index);
  long group = LIGetGroupNumber(shapes.Data(), record, index);
  long code = LILetterCode(record);
  long old = LIGetVariantWeight(shapes.Weights(), code, group);
  LISetVariantWeight(shapes.Weights(), code, group, value);
  if (CountEnabledGroups(shapes.Data(), record) == 0) {
    LISetVariantWeight(shapes.Weights(), code, group, old);
    return TRUEREF;
  }
  return NILREF;
}

Ref FGetHiliteIndex(const RefVar&) {
  return MAKEINT(gLIHiliteIndex);
}

Ref FSetHiliteIndex(const RefVar&, const RefVar& index) {
  gLIHiliteIndex = IntegerArgument(index);
  return NILREF;
}

Ref FGetIndexChar(const RefVar&, const RefVar& index) {
  std::vector<uint8_t> copy = LICopyImageData();
  long within = 0;
  LIRecord record = LIGetIndexedLetterInfo(LIImages(copy), IntegerArgument(index), &within);
  // An index at or past the last variant has no letter.
  if (record == nullptr) return NILREF;
  return lsc::ToUni(LILetterCode(record));
}

Ref FGetLetterIndex(const RefVar&, const RefVar& character) {
  std::vector<uint8_t> copy = LICopyImageData();
  long code = ISCHAR(character.Get()) ? (RCHAR(character.Get()) & 0xFF) : 0;
  return MAKEINT(LIGetVariantIndex(LIImages(copy), code, 0));
}

Ref FDrawStringShapes(const RefVar&, const RefVar& string, const RefVar& top) {
  if (!IsString(string.Get())) return NILREF;
  std::vector<UniChar> text;
  {
    const UniChar* chars = GetCString(string);
    for (; *chars != 0; ++chars)
      text.push_back(*chars);
  }
  long at = IntegerArgument(top);
  std::vector<uint8_t> copy = LICopyImageData();
  SLetterImages data = LIImages(copy);
  long screenWidth = gRootView != nullptr ? gRootView->ScreenWidth() : 0;
  long length = static_cast<long>(text.size());
  lsc::TKeptPen kept;
  Rect band{lsc::Short(at), 0, lsc::Short(at + kStringShapeHeight), lsc::Short(screenWidth)};
  EraseRect(&band);
  long left = (screenWidth - kStringShapeWidth * length) / 2;
  Rect box{lsc::Short(at), lsc::Short(left), lsc::Short(at + kStringShapeHeight),
           lsc::Short(left + kStringShapeWidth)};
  for (UniChar c : text) {
    LIRecord record = LIGetLetterInfo(data, c & 0xFF);
    if (record != nullptr) {
      long count = LIRecordVariantCount(record);
      long choice = (c & 0xFF) == 't' ? RangeRand(0, 4) : RangeRand(0, count - 1);
      if (choice < count) DrawLetterImage(data, LIGetVariantInfo(data, record, choice), box, 0, 0, 0, false);
    }
    OffsetRect(&box, kStringShapeWidth, 0);
  }
  return NILREF;
}

void RegisterLetterShapesNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FDrawLetterShapes", FDrawLetterShapes, 0},
      {"FClickLetterShapes", FClickLetterShapes, 1},
      {"FCountLetterShapes", FCountLetterShapes, 0},
      {"FGetHiliteWeight", FGetHiliteWeight, 0},
      {"FSetHiliteWeight", FSetHiliteWeight, 1},
      {"FGetHiliteIndex", FGetHiliteIndex, 0},
      {"FSetHiliteIndex", FSetHiliteIndex, 1},
      {"FGetIndexChar", FGetIndexChar, 1},
      {"FGetLetterIndex", FGetLetterIndex, 1},
      {"FDrawStringShapes", FDrawStringShapes, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
