// Editing a paragraph by position: one character written over the text replaces the character under it
// (through the recognizer's alternatives, kept as the word's correction data), a scrub finds the
// character under it, the space gesture opens spaces or returns, and the same gesture over an ink word
// cuts it in two. The text is copied before anything that may allocate; no pointer into it is kept.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/CharCase.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "graphics/Rectangles.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextLayout.h"
#include "graphics/text/TextObjects.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/TryString.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordInfo.h"
#include "recognition/framework/WordList.h"
#include "recognition/framework/WordUnits.h"
#include "views/classes/EditViews.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

UniChar gAlternateWord[2] = {0, 0};
std::vector<UniChar> gLastReplacedWord;
long gLastReplacedIndex = 100;
Ref (*gParagraphSplitInkAt)(const RefVar& inkFrame, long h, long tolerance) = nullptr;
void (*gParagraphAdjustInkWordXHeight)(const RefVar& inkWord, bool expectsNumbers) = nullptr;

namespace paragraph_overwrite {

constexpr UniChar kOverInkChar = 0xF701;
constexpr UniChar kOverReturn = 13;
constexpr UniChar kOverTab = 9;
// A character the handheld's text uses as a non-breaking space.
constexpr UniChar kHardSpace = 202;
constexpr long kNoReplacedIndex = 100;
constexpr long kLetterThreshold = 1000;
// A written character may miss the text by this many pixels each side.
constexpr long kOverwriteSlack = 3;
constexpr long kInkCutTolerance = 8;
constexpr long kWordInfoNewFlags = 4;

std::vector<UniChar> OverwriteText(TParagraphView* view) {
  Ref text = view->Text();
  int64_t count = StringCharCount(text);
  if (count <= 0) return {};
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text));
  return std::vector<UniChar>(p, p + count);
}

int16_t Clamp16(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, -32768, 32767));
}

bool Contains(const Rect& outer, const Rect& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// The characters of a handle of 0-terminated characters; empty for none.
std::vector<UniChar> HandleChars(Handle handle) {
  std::vector<UniChar> chars;
  if (handle == nullptr) return chars;
  const Size count = GetHandleSize(handle) / static_cast<Size>(sizeof(UniChar));
  const auto* p = reinterpret_cast<const UniChar*>(*handle);
  for (Size i = 0; i < count && p[i] != 0; ++i)
    chars.push_back(p[i]);
  return chars;
}

// The ascent of a style as the paragraph lays it out.
long StyleAscent(TParagraphView* view, const RefVar& style) {
  StyleRecord record;
  RefVar defaultSpec(view->GetDefaultViewStyle());
  CreateParagraphStyleRecord(style, &record, view->textFlags, defaultSpec);
  FontInfo info{};
  GetStyleFontInfo(&record, &info);
  DisposeStyleRecord(&record);
  return info.ascent;
}

// The width of one space in the style of text inserted at offset.
long SpaceWidth(TParagraphView* view, int64_t offset) {
  RefVar style(view->GetStyleForInsertion(offset, false, true));
  RefVar defaultSpec(view->GetDefaultViewStyle());
  StyleRecord record;
  CreateParagraphStyleRecord(style, &record, view->textFlags, defaultSpec);
  StyleRecord* styles[2] = {&record, nullptr};
  static const UniChar kSpace[2] = {' ', 0};
  FPoint origin{0, 0};
  long text = NewText(kSpace, 1, styles, nullptr, &origin, nullptr);
  long width = 0;
  if (text != 0) {
    Rect bounds{};
    GetTextObjBounds(text, &bounds);
    width = bounds.right - bounds.left;
    DisposeText(text);
  }
  DisposeStyleRecord(&record);
  return width;
}

// The offset moved over the tabs and spaces that follow it, not past the text's end.
int64_t PastTabsAndSpaces(const std::vector<UniChar>& text, int64_t offset) {
  auto length = static_cast<int64_t>(text.size());
  while (offset < length &&
         (text[static_cast<size_t>(offset)] == ' ' || text[static_cast<size_t>(offset)] == kOverTab))
    ++offset;
  return offset;
}

// The ink word at an offset as a frame of its `ink` and the `viewBounds` it stands in; NIL for text.
Ref InkFrameAt(TParagraphView* view, int64_t offset) {
  Rect bounds{};
  RefVar ink(view->GetInkRefAndBounds(offset, &bounds));
  if (!IsInkWord(ink.Get())) return NILREF;
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RefVar(SymbolRef("ink")), ink);
  SetFrameSlot(frame, RefVar(SymbolRef("viewBounds")), RefVar(ToObject(bounds)));
  return frame.Get();
}

// While a character is classified again, the word unit's own interpretations are kept aside as a copy
// and put back afterwards, also when the classification throws.
class TInterpretationsAside {
 public:
  explicit TInterpretationsAside(TUnit* unit) : fUnit(dynamic_cast<TStdWordUnit*>(unit)) {
    if (fUnit != nullptr) fCopy = GetInterpretationsCopy(fUnit);
  }
  ~TInterpretationsAside() {
    if (fCopy == nullptr) return;
    SetInterpretationsCopy(fUnit, fCopy);
    DeleteInterpretationsCopy(fCopy);
  }
  TInterpretationsAside(const TInterpretationsAside&) = delete;
  TInterpretationsAside& operator=(const TInterpretationsAside&) = delete;

 private:
  TStdWordUnit* fUnit;
  TDArray* fCopy = nullptr;
};

}  // namespace paragraph_overwrite

using namespace paragraph_overwrite;

bool TParagraphView::ReplaceCharacter(const LineInfo* line, long text, Finder* finder) {
  if (line == nullptr || text == 0) return false;
  // 1. The run, and a box that meets it horizontally.
  Rect runBounds{};
  GetTextObjBounds(text, &runBounds);
  const int64_t s = TextObjOffset(text);
  std::vector<UniChar> chars = OverwriteText(this);
  auto length = static_cast<int64_t>(chars.size());
  auto at = [&](int64_t i) -> UniChar { return i >= 0 && i < length ? chars[static_cast<size_t>(i)] : 0; };
  const Rect& box = finder->box;
  if (!(runBounds.left < box.right + kOverwriteSlack && box.left <= runBounds.right + kOverwriteSlack))
    return false;
  // 2. The box spans at most a character or so, and never a run of three spaces.
  PUnitPublic* unit = finder->unit;
  if (unit == nullptr) {
    if (CoordToInterCharGap(text, box.right) - CoordToInterCharGap(text, box.left) >= 3) return false;
  } else {
    long right = CoordToChar(text, box.right);
    long left = CoordToChar(text, box.left);
    if (right - left > 3) return false;
    long forward = 0;
    while (at(s + left + forward) == ' ') {
      if (++forward == 3) return false;
    }
    if (right - left <= forward) {
      long back = 0;
      while (s + left - back - 1 >= s && at(s + left - back - 1) == ' ')
        ++back;
      if (forward + back >= 3) return false;
    }
  }
  // 3. The candidate under the box's middle.
  const long middle = (box.left + box.right) / 2;
  long index = CoordToChar(text, middle);
  while (index > 0 && (at(s + index) == kOverTab || at(s + index) == kOverReturn))
    --index;
  long adjustment = s + index == line->end ? -1 : 0;
  int64_t o = s + index + adjustment;
  // 4. On the character, or beside it.
  uint64_t replace = 1;
  if (unit != nullptr) {
    Rect c{};
    CharBounds(line, text, index + adjustment, &c);
    UniChar ch = at(o);
    bool lastOnLine = true;
    for (int64_t i = o + 1; lastOnLine && i < line->end; ++i)
      lastOnLine = IsBreaker(at(i));
    if (ch != ' ' && ch != kHardSpace) {
      if (index + adjustment == 0 && middle < c.left) {
        o = s;
        replace = 0;
      } else if (middle > c.right) {
        o += 1;
        replace = 0;
      }
    } else if (!lastOnLine) {
      if (!Contains(box, c) && !Contains(c, box)) {
        replace = 0;
        if (c.left + (c.right - c.left) / 2 < middle) o += 1;
      }
    } else if (o - 1 >= line->start && at(o - 1) != ' ') {
      replace = 0;
    } else {
      return false;
    }
  }
  // 5, 6. The character goes over the text.
  UniChar symbol[2] = {finder->count > 0 && finder->word != nullptr ? finder->word[0] : UniChar(0), 0};
  std::vector<UniChar> run(chars.begin() + std::min<int64_t>(s, length), chars.end());
  run.push_back(0);
  WordHit hit{run.data(),
              o - s,
              o,
              replace,
              runBounds.bottom,
              0,
              unit,
              symbol,
              line,
              finder->commit,
              static_cast<int64_t>(run.size()) - 1};
  RefVar breaks(wordBreakTable.Get());
  // Replacing the character lays the text out again: the line and the run are gone afterwards.
  const int64_t lineStart = line->start;
  if (DoReplaceSym(this, &hit, symbol, breaks)) {
    UniChar written = finder->count > 0 && finder->word != nullptr ? finder->word[0] : UniChar(0);
    if (symbol[0] != written) {
      gAlternateWord[0] = symbol[0];
      gAlternateWord[1] = 0;
      finder->word = gAlternateWord;
      finder->count = 1;
    }
    finder->exact = 1;
    finder->view = this;
    finder->offset = o;
    finder->replaceCount = static_cast<int64_t>(replace);
    if (replace == 1) gAddWordInfo = false;
    if (o > 0 && o == lineStart && at(o - 1) == kOverReturn) finder->startsLine = 1;
  }
  // 7.
  return finder->view != nullptr;
}

bool DoReplaceSym(TParagraphView* view, WordHit* hit, UniChar* symbol, const RefVar& breakTable) {
  // 1.
  if (gLastReplacedWord.empty()) gLastReplacedWord.assign(1, 0);
  // What was changed last decides below whether the tried characters are kept; every answer but a
  // taken character forgets it.
  const long lastIndex = gLastReplacedIndex;
  gLastReplacedIndex = kNoReplacedIndex;
  if (hit->unit == nullptr) return symbol[0] == 0;
  TUnitPublic* unit = LiveUnitPublic(hit->unit);
  if (unit == nullptr || view == nullptr) return false;
  if (TController::AreStrokesAfterUnit(unit->fUnit)) return false;
  // 2. The word around the hit.
  std::span<const uint8_t> table;
  if (IsBinary(breakTable) && !IsString(breakTable))
    table = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(BinaryData(breakTable.Get())),
                                     static_cast<size_t>(Length(breakTable)));
  const auto count = static_cast<long>(hit->characterCount);
  const auto index = static_cast<long>(std::clamp<int64_t>(hit->index, 0, count));
  long ws = 0;
  long we = 0;
  FindWordBreaks(hit->characters, count, index, true, table, &ws, &we);
  // A character written just past the end of the text's last word goes on the end of that word.
  if (we <= ws && index > 0) {
    long before = 0;
    long beforeEnd = 0;
    FindWordBreaks(hit->characters, count, index - 1, true, table, &before, &beforeEnd);
    if (beforeEnd == index && before < beforeEnd) {
      ws = before;
      we = beforeEnd;
    }
  }
  if (ws > count) return false;
  we = std::clamp(we, ws, count);
  long w = static_cast<long>(ws - index + hit->offset);
  long n = we - ws;
  // 3. The word's correction data; a word of white space joins the words beside it.
  RefVar info(FindWordInfo(view, w));
  if (ISNIL(info.Get()) && n > 0) {
    bool white = true;
    for (long i = ws; white && i < we && hit->characters[i] != 0; ++i)
      white = IsWhiteSpace(hit->characters[i]);
    if (white) {
      RefVar before(FindWordInfo(view, w - 1));
      RefVar after(FindWordInfo(view, w + n));
      auto span = [](const RefVar& entry, long* start) {
        Ref a = GetFrameSlotRef(entry.Get(), SymbolRef("start"));
        Ref b = GetFrameSlotRef(entry.Get(), SymbolRef("stop"));
        *start = ISINT(a) ? RINT(a) : 0;
        return ISINT(a) && ISINT(b) ? std::max<long>(RINT(b) - RINT(a), 0) : 0;
      };
      long start = 0;
      if (NOTNIL(before.Get())) {
        long width = span(before, &start);
        if (ws - width >= 0) {
          n += width;
          w = start;
          ws -= width;
        }
      }
      if (NOTNIL(after.Get()) && ws + n + span(after, &start) <= count) n += span(after, &start);
    }
    info = MakeWordInfo(view, w, n);
    SetOffsetInfo(info, view, w, w + n, 0);
    SetWordInfoFlags(info, kWordInfoNewFlags);
    AutoRemove(info);
  }
  // 4. The new correction data, over the whole recorded word.
  RefVar guesses;
  if (NOTNIL(info.Get())) {
    guesses = MakeWordInfo(static_cast<TUnitPublic*>(nullptr));
    Ref startSlot = GetFrameSlotRef(info.Get(), SymbolRef("start"));
    Ref stopSlot = GetFrameSlotRef(info.Get(), SymbolRef("stop"));
    if (ISINT(startSlot) && ISINT(stopSlot)) {
      long start = RINT(startSlot);
      long stop = RINT(stopSlot);
      long widenedStart = ws + (start - w);
      if (start <= w && stop >= w + n && widenedStart >= 0 && widenedStart + (stop - start) <= count) {
        ws = widenedStart;
        n = stop - start;
        w = start;
      }
    }
  }
  // 5. The word, with room for a character written just past its end.
  long k = index - ws;
  if (k < 0) return false;
  std::vector<UniChar> buffer(hit->characters + ws, hit->characters + ws + n);
  buffer.resize(static_cast<size_t>(std::max<long>(n, k + 1)) + 1, 0);
  UniChar old = buffer[static_cast<size_t>(k)];
  // 6. The score a guess must beat.
  std::vector<UniChar> unitWord;
  {
    Handle word = unit->Word();
    unitWord = HandleChars(word);
    if (word != nullptr) DisposHandle(word);
  }
  auto u = static_cast<long>(unitWord.size());
  long threshold = unit->WordScore();
  if (u <= 2 && !(old == ' ' && u == 2)) threshold = kLetterThreshold;
  // 7. Rewriting the same character of the same word walks on through the alternatives.
  bool sameAgain = k == lastIndex && std::equal(buffer.begin(), buffer.end(), gLastReplacedWord.begin(),
                                                gLastReplacedWord.end());
  if (!sameAgain) ClearTryString();
  if (old != 0) AddTryString(old);
  // 8. The single-character guesses.
  TWordList* list = nullptr;
  if (!UsesLetters(view)) {
    const LineInfo* line = hit->line;
    long baseline = line != nullptr ? line->bounds.bottom - static_cast<long>(line->descent) : 0;
    long height = StyleAscent(view, RefVar(view->GetStyleAtOffset(w, nullptr, nullptr)));
    TInterpretationsAside aside(unit->fUnit);
    ReclassifyCharacter(unit->fUnit, &unit->fUnit->fBounds, static_cast<Fixed>(baseline * 65536),
                        static_cast<Fixed>(height * 65536));
    list = unit->MakeWordList(true, true);
  } else {
    list = unit->MakeWordList(true, true);
  }
  if (list == nullptr) return false;
  // 9, 10. Each one-character guess in the word's place.
  bool answer = false;
  if (list->Count() > 0 && list->Score(0) < threshold) {
    bool chosen = false;
    long chosenScore = 0;
    RefVar chosenInterp;
    RefVar chosenWord;
    for (long i = 0; i < list->Count(); ++i) {
      Handle guess = list->Word(i);
      std::vector<UniChar> g = HandleChars(guess);
      if (guess != nullptr) DisposHandle(guess);
      if (g.size() != 1) continue;
      answer = true;
      buffer[static_cast<size_t>(k)] = g[0];
      RefVar word(MakeString(buffer.data()));
      RefVar interp(MakeWordInterp(word, list->Score(i), i, list->Label(i)));
      if (NOTNIL(guesses.Get())) {
        DeleteMatchingWord(guesses, word);
        InsertWordInterp(guesses, interp, -1);
      }
      if (!chosen && g[0] != old) {
        chosen = true;
        symbol[0] = g[0];
        chosenScore = list->Score(i);
        chosenInterp = interp;
        chosenWord = word;
      }
    }
    if (chosen && threshold == kLetterThreshold && chosenScore < kLetterThreshold && NOTNIL(guesses.Get())) {
      DeleteMatchingWord(guesses, chosenWord);
      InsertWordInterp(guesses, chosenInterp, 0);
    }
  }
  delete list;
  // 11. The word goes in again with the chosen character, its guesses as its correction data.
  if (answer && NOTNIL(guesses.Get())) {
    RefVar style(view->GetStyleAtOffset(w, nullptr, nullptr));
    if (IsInkWord(style.Get())) style = view->GetStyleForInsertion(w, false, false);
    RefVar proto(ROMObjectAt(kROMIndex_starterinsertspec));
    RefVar spec(IsFrame(proto) ? Clone(proto) : AllocateFrame());
    SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), guesses);
    SetFrameSlot(spec, RefVar(SymbolRef("addspace")), RefVar(NILREF));
    SetFrameSlot(spec, RefVar(SymbolRef("insertOffset")), RefVar(MAKEINT(w)));
    SetFrameSlot(spec, RefVar(SymbolRef("replaceChars")), RefVar(MAKEINT(n)));
    SetFrameSlot(spec, RefVar(SymbolRef("defaultFontSpec")), style);
    SetFrameSlot(spec, RefVar(SymbolRef("moveCaret")), RefVar(NILREF));
    view->HandleInsertItems(spec);
  }
  // 12.
  if (answer) {
    buffer[static_cast<size_t>(k)] = symbol[0];
    gLastReplacedWord = buffer;
    gLastReplacedIndex = k;
  }
  return answer;
}

bool TParagraphView::ScrubCharacter(const LineInfo* line, long text, const Rect& rect, int64_t* offset) {
  Finder finder;
  finder.box = rect;
  finder.base = Point{rect.bottom, rect.left};
  static const UniChar kNoWord[1] = {0};
  finder.word = kNoWord;
  finder.count = 0;
  finder.exact = 1;
  finder.commit = 1;
  ReplaceCharacter(line, text, &finder);
  if (finder.replaceCount != 1) return false;
  if (offset != nullptr) *offset = finder.offset;
  return true;
}

bool TParagraphView::InsertHorizontalSpace(Point point, long width, long height, bool remember) {
  // 1. The line and the offset.
  EnsureCaches();
  Point at = point;
  long lineIndex = FindLineContainingPoint(&at, kLineFindAnyH);
  if (lineIndex < 0) return false;
  const LineInfo* line = LineAt(lineInfoCache, lineIndex);
  int64_t offset = PointToOffset(point, kLineFindAnyH, false, nullptr, nullptr, nullptr, nullptr);
  if (offset < 0) return false;
  std::vector<UniChar> text = OverwriteText(this);
  offset = std::min<int64_t>(offset, static_cast<int64_t>(text.size()));
  // 2. What goes in.
  long spaces = 0;
  long returns = 0;
  if (width == -1) {
    spaces = 1;
  } else if (height == -1) {
    offset = PastTabsAndSpaces(text, offset);
    returns = 1;
  } else if (width > 0) {
    long space = SpaceWidth(this, offset);
    spaces = space > 0 ? width / space : 0;
  } else if (height > 0) {
    long pitch = static_cast<long>(line->descent + line->nextBaselineGap);
    offset = PastTabsAndSpaces(text, offset);
    returns = pitch > 0 ? (height + pitch / 2) / pitch + 1 : 1;
  }
  long inserted = spaces + returns;
  // 3, 4.
  if (inserted == 0) {
    if (CheckAndDoSplitInk(point, offset)) {
      inserted = 0;
    } else if (!RomBugFixed()) {
      static const UniChar kNone[1] = {0};
      DoInsertItems(this, RefVar(MakeString(kNone, 0)), false, true, offset, 0, !remember, RefVar());
    }
  } else {
    std::vector<UniChar> chars(static_cast<size_t>(inserted), spaces > 0 ? UniChar(' ') : kOverReturn);
    DoInsertItems(this, RefVar(MakeString(chars.data(), inserted)), false, true, offset, 0, !remember,
                  RefVar());
    if (remember && (spaces >= 2 || returns > 0) && gRootView != nullptr)
      gRootView->SetKeyView(this, static_cast<long>(offset), 0, true);
  }
  // 5. The insert area, for the clean-up once writing stops.
  if (remember && width != -1 && insertAreas != nullptr)
    SaveInsertArea(insertAreas, static_cast<uint64_t>(offset), static_cast<uint64_t>(inserted));
  return true;
}

bool TParagraphView::InsertVerticalSpace(Point point, long height) {
  EnsureCaches();
  long count = LineCount();
  if (count == 0) return false;
  // 1. The line below the point, and a point not too far above it.
  long target = -1;
  for (long i = 0; i < count && target < 0; ++i) {
    const Rect& r = LineAt(lineInfoCache, i)->bounds;
    if (r.top + (r.bottom - r.top) / 2 > point.v) target = i;
  }
  if (target < 0) return false;
  const LineInfo* line = LineAt(lineInfoCache, target);
  const LineInfo* previous = target > 0 ? LineAt(lineInfoCache, target - 1) : nullptr;
  long reference =
      previous != nullptr ? previous->bounds.bottom - static_cast<long>(previous->descent) : line->bounds.top;
  long lineHeight = line->bounds.bottom - line->bounds.top;
  if (reference - point.v > lineHeight / 4) return false;
  // 2. How many lines.
  long lines = 1;
  if (height != -1) lines = std::max(lineHeight > 0 ? (lineHeight / 2 + height) / lineHeight : 0, 1L);
  // 3. The returns, one more to break a line that no return starts.
  std::vector<UniChar> text = OverwriteText(this);
  auto length = static_cast<int64_t>(text.size());
  int64_t start = std::clamp<int64_t>(line->start, 0, length);
  auto at = [&](int64_t i) -> UniChar { return i >= 0 && i < length ? text[static_cast<size_t>(i)] : 0; };
  bool afterReturn = at(start - 1) == kOverReturn;
  if (at(start) != kOverReturn && !afterReturn) ++lines;
  std::vector<UniChar> returns(static_cast<size_t>(lines), kOverReturn);
  Finder finder;
  finder.word = returns.data();
  finder.count = static_cast<uint64_t>(lines);
  finder.view = this;
  finder.offset = start;
  finder.exact = 1;
  finder.commit = 1;
  AddWord(&finder, returns.data(), lines, RefVar(), nullptr);
  // 4. The caret and the insert area.
  int64_t caret = start >= 2 && afterReturn ? start : start + 1;
  if (gRootView != nullptr) gRootView->SetKeyView(this, static_cast<long>(caret), 0, true);
  if (insertAreas != nullptr)
    SaveInsertArea(insertAreas, static_cast<uint64_t>(start), static_cast<uint64_t>(lines));
  return true;
}

bool TParagraphView::CheckAndDoSplitInk(Point point, int64_t offset) {
  std::vector<UniChar> text = OverwriteText(this);
  auto length = static_cast<int64_t>(text.size());
  if (offset < 0 || offset > length) return false;
  // 1, 2. The ink word before or at the offset, on the side the pen is.
  bool before = offset > 0 && text[static_cast<size_t>(offset - 1)] == kOverInkChar;
  bool at = offset < length && text[static_cast<size_t>(offset)] == kOverInkChar;
  if (!before && !at) return false;
  Rect r{};
  OffsetToBounds(offset, &r);
  int64_t cut = 0;
  if (before && point.h < r.left)
    cut = offset - 1;
  else if (at && point.h > r.left)
    cut = offset;
  else
    return false;
  // 3. A space after the ink word goes with it.
  int64_t replace = cut + 1 < length && IsWhiteSpace(text[static_cast<size_t>(cut + 1)]) ? 2 : 1;
  // 4. The cut.
  if (gParagraphSplitInkAt == nullptr) return false;
  RefVar frame(InkFrameAt(this, cut));
  if (ISNIL(frame.Get())) return false;
  RefVar pieces(gParagraphSplitInkAt(frame, point.h, kInkCutTolerance));
  if (!IsArray(pieces) || Length(pieces) != 2) return false;
  // 5. The two halves as ink words.
  RefVar items(MakeArray(2));
  bool numbers = ViewExpectsNumbers(this);
  for (long i = 0; i < 2; ++i) {
    RefVar piece(GetArraySlotRef(pieces.Get(), i));
    RefVar ink(IsFrame(piece) ? GetFrameSlotRef(piece.Get(), SymbolRef("ink")) : NILREF);
    if (!IsInkWord(ink.Get())) return false;
    if (gParagraphAdjustInkWordXHeight != nullptr) gParagraphAdjustInkWordXHeight(ink, numbers);
    SetArraySlotRef(items.Get(), i, ink.Get());
  }
  // 6. They take the ink word's place.
  DoInsertItems(this, items, true, true, cut, replace, false, RefVar());
  return true;
}
