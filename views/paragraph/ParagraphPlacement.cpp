// Where a handwritten or dropped word goes in a paragraph: the claim a paragraph makes for a word by its
// box, baseline and timing, the place in the text (on a line, over spaces, behind the last word written,
// at the end on a new line), the delimiters around it, and the record of the word added last. Nothing
// here keeps pointers into the text across an allocation: characters are copied first.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "graphics/Rectangles.h"
#include "interpreter/Locale.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "views/classes/EditViews.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"

// Takes a word from claim to edit. HandleWord ranks how strongly the paragraph wants the word, and
// a probe returns that rank without changing the text. For a commit it fills a Finder, through
// FindWordInRun when a line lies near the word and through FindWordInParagraph's fallbacks
// otherwise, and AddWord turns the Finder into one text replacement. The gLastAddedWord globals
// are shared by all paragraphs and link one word to the next, so they must be forgotten or
// rewritten on each word handled. FindClosestBaseline and FindLineForWord index lineInfoCache
// without calling EnsureCaches, which HandleWord and FindWordInRun do first.
unsigned long gLastAddedWordInkEndTime = 0;
// Compared with the next word's start time: a later value here means the writer began that word
// before this one appeared in the text.
unsigned long gLastAddedWordAddTime = 0;
// Offset just behind the last added word, without any delimiter after it. Zero counts as not set,
// and HandleWord then uses the text's length.
int64_t gLastAddedWordEndOffset = 0;

namespace paragraph_placement {

// Marks an empty record. AdjacentBoxes and BoxAboveBox answer false for a box with this top, so a
// forgotten word can never attract the next one.
constexpr int16_t kNoTop = -32768;
constexpr UniChar kPlaceInkChar = 0xF701;
constexpr UniChar kPlaceReturn = 13;
constexpr UniChar kPlaceTab = 9;
// A word whose ink starts this many ticks after the previous word's ended still follows it.
constexpr unsigned long kFollowTicks = 60;
// Half a word's box inside the paragraph claims it outright.
constexpr long kHalfCovered = 50;
// Slack right of the paragraph for a word that begins with kPlaceInkChar, whose character count
// says nothing about its width.
constexpr long kInkSlack = 100;
constexpr long kWidenLeft = 10;
constexpr long kWidenRight = 30;
// So wide that "adjacent" in practice means anywhere to the right at about the same baseline.
constexpr long kAfterGap = 1000;
// The single-line bit of `viewJustify`, and the bit that lets every word fit at a line's end.
constexpr long kJustifySingleLine = 0x800000;
constexpr long kJustifyAnyWordFits = 0x2000000;
// Serves both as the distance of a line that was not found and as the limit beyond which no
// baseline counts as close.
constexpr long kFarBaseline = 10000;
constexpr long kMaxTabs = 12;
// Claims are ordered by strength and compared with <, so the values must keep their order. Below
// these, 0 is no claim and 1 a plain overlap; from kClaimBottomStrip up, even a probe goes on to
// look for the place.
constexpr long kClaimBelowText = 2;
constexpr long kClaimFollows = 3;
constexpr long kClaimBottomStrip = 4;
constexpr long kClaimInside = 5;
constexpr long kClaimOverwritten = 6;

// Empty text gives an empty vector, so check an offset against its size before indexing.
std::vector<UniChar> PlacementText(TParagraphView* view) {
  Ref text = view->Text();
  int64_t count = StringCharCount(text);
  if (count <= 0) return {};
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text));
  return std::vector<UniChar>(p, p + count);
}

// With a bottom of 120 and a descent of 4 the baseline is at 116.
long Baseline(const LineInfo* line) {
  return line->bounds.bottom - static_cast<long>(line->descent);
}

// Leaves the times, the end offset and the box's left and right as they were. Readers must
// therefore test the view or the top before they use the rest.
void ForgetLastAddedWord() {
  gLastAddedWordView = nullptr;
  gLastAddedWordBox.top = kNoTop;
  gLastAddedWordBox.bottom = kNoTop;
  gLastAddedWordBase.v = kNoTop;
}

// Rect and Point fields are 16 bits wide. A bare cast would wrap 40000 to -25536 and throw a box
// to the other side; clamping keeps it at 32767.
int16_t Short16(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, -32768, 32767));
}

// Answers nil when the value is no frame, which lets AddWord read its slots from a nil info.
Ref FrameSlot(const RefVar& frame, const char* name) {
  return IsFrame(frame) ? GetFrameSlotRef(frame.Get(), SymbolRef(name)) : NILREF;
}

}  // namespace paragraph_placement

using namespace paragraph_placement;

TView* GetLastAddedWordView() {
  return gLastAddedWordView;
}

void GetLastAddedWordBox(Rect* box) {
  *box = gLastAddedWordBox;
}

void GetLastAddedWordBase(Point* base) {
  *base = gLastAddedWordBase;
}

// Does not set gLastAddedWordEndOffset. HandleWord stores it right after this call; another caller
// that inserts text has to do the same, or the next word may be placed behind a stale offset.
void TParagraphView::SaveAddedUnitBounds(const Rect& bounds, const Point& where, unsigned long time) {
  gLastAddedWordBox = bounds;
  gLastAddedWordBase = where;
  gLastAddedWordView = this;
  gLastAddedWordInkEndTime = time;
  gLastAddedWordAddTime = Ticks();
}

// With doIt false this is a probe: it returns the claim and inserts nothing, though it may still
// forget the last added word. With doIt true it also inserts the word, stores its offset in out
// and records it for the next call.
long TParagraphView::HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds,
                                const Point& where, unsigned long startTime, unsigned long endTime,
                                const RefVar& info, bool doIt, long* out, PUnitPublic* unit) {
  constexpr long kUndecided = -1;
  // 1. The caches; a paragraph that cannot change takes nothing.
  EnsureCaches();
  if (viewFlags & (vReadOnly | vWriteProtected)) return 0;
  Rect box = bounds;
  Point base = where;
  const Rect b = viewBounds;
  // 2. The first claim.
  long claim = kUndecided;
  // A word whose baseline is not below the paragraph's top gets no claim here, however much of its
  // box overlaps.
  if (base.v > b.top) {
    // The strip is the lowest lineHeight of the view, so a word hanging over the bottom edge still
    // gets a strong claim with less than half its box inside.
    Rect strip{Short16(b.bottom - lineHeight), b.left, b.bottom, b.right};
    if (CoveredBy(&box, &b) >= kHalfCovered)
      claim = kClaimInside;
    else if (Overlaps(&box, &strip))
      claim = kClaimBottomStrip;
  }
  // 3. The slack right of the paragraph: six characters' widths.
  long slack = kInkSlack;
  if (length == 0 || chars == nullptr || chars[0] != kPlaceInkChar) {
    if (length == 0) Throw(exDivideByZero, nullptr, nullptr);
    // The average character width is an integer quotient: a box 60 wide with 5 characters gives 12
    // each and a slack of 72, so the right limit lies 102 beyond the paragraph.
    slack = static_cast<int16_t>(6 * ((box.right - box.left) / static_cast<long>(length)));
  }
  const long eLeft = b.left - kWidenLeft;
  const long eRight = b.right + slack + kWidenRight;
  // 4. The last added word is forgotten unless this word follows it closely.
  bool keep = (startTime != 0 || endTime != 0) && startTime >= gLastAddedWordInkEndTime &&
              startTime - gLastAddedWordInkEndTime <= kFollowTicks;
  // A word that follows in time but lies wholly left of or above this paragraph does not continue
  // its last word. When the record belongs to another view it is left alone, since that view may
  // still need it.
  if (keep && gLastAddedWordView == this) keep = box.right >= eLeft && box.bottom >= b.top;
  if (!keep) ForgetLastAddedWord();
  const bool here = gLastAddedWordView == this;
  // 5.
  if (claim == kUndecided) claim = here ? kClaimFollows : 0;
  // 6, 7. A word not otherwise claimed within the widened bounds.
  bool within = (box.left >= eLeft && box.left < eRight) || (box.right > eLeft && box.right <= eRight);
  if (!within && claim == 0) return 0;
  if (within && claim == 0) {
    // With this variable set, a word below the text gets no claim of its own; it has to overlap
    // the paragraph.
    if (NOTNIL(GetVar(RefVar(SymbolRef("onelineparagraphs"))))) {
      if (!Overlaps(&box, &b)) return 0;
      claim = 1;
    } else {
      long recordHeight = here ? gLastAddedWordBox.bottom - gLastAddedWordBox.top : 0;
      long h = std::max<long>(static_cast<long>(lineHeight), recordHeight);
      // The word's top may start at the text's bottom and go down less than one height: with the
      // bottom at 200 and h at 20, tops from 200 to 219 claim the space below.
      if (box.top >= textBounds.bottom && box.top < textBounds.bottom + h) {
        claim = kClaimBelowText;
      } else if (box.top >= textBounds.bottom && here &&
                 (BoxAboveBox(gLastAddedWordBox, box) ||
                  AdjacentBoxes(gLastAddedWordBox, box, gLastAddedWordBase, base, kAfterGap))) {
        claim = kClaimBelowText;
      } else {
        if (!Overlaps(&box, &b)) return 0;
        claim = 1;
      }
    }
  }
  // 8. A probe takes the weaker claims at once.
  if (!doIt && claim < kClaimBottomStrip) return claim;
  // 9. A word begun before the previous word was added goes right behind it.
  if (doIt && here && gLastAddedWordAddTime > startTime && box.top != kNoTop &&
      gLastAddedWordBox.top != kNoTop) {
    // The boxes compared are where the words were recorded, so a run of quickly written words is
    // chained through the positions of the words before.
    bool sameLine = AdjacentBoxes(gLastAddedWordBox, box, gLastAddedWordBase, base, kAfterGap);
    bool nextLine = !sameLine && BoxAboveBox(gLastAddedWordBox, box);
    if (sameLine || nextLine) {
      int64_t end = gLastAddedWordEndOffset;
      // Offset 0 would ask for the bounds of character -1 below, so an unset end is replaced by
      // the end of the text.
      if (end == 0) end = gLastAddedWordEndOffset = TextLength();
      Rect r{};
      // Bounds of the last character of the previous word, as it now stands in the text.
      OffsetToBounds(end - 1, &r);
      // For a word written on the next line, the move is made only if the previous word's last
      // character has its middle below the recorded baseline, that is, if the text has wrapped
      // downwards since.
      bool moves = sameLine || r.top + (r.bottom - r.top) / 2 > gLastAddedWordBase.v;
      if (moves) {
        long width = box.right - box.left;
        // The word keeps its width and is set 5 to the right of that character: a right edge of
        // 100 and a width of 40 give a box from 105 to 145. From here on the finder and the record
        // use this box, not the written one.
        box = Rect{r.top, Short16(r.right + 5), r.bottom, Short16(r.right + 5 + width)};
        long h = box.left + width / 2;
        if (!RomBugFixed()) h += base.h;
        base = Point{r.bottom, Short16(h)};
      }
    }
  }
  // 10. The finder.
  Finder finder;
  finder.box = box;
  finder.base = base;
  finder.word = chars;
  finder.count = length;
  finder.commit = doIt ? 1 : 0;
  finder.unit = unit;
  // 11. The place.
  if (claim == kClaimBelowText) {
    finder.offset = TextLength();
    finder.view = this;
    // A return is wanted only when no last word is remembered. A word that closely follows another
    // carries on the same line, and a single-line paragraph never takes a return.
    finder.startsLine = (viewJustify & kJustifySingleLine) == 0 && gLastAddedWordView == nullptr ? 1 : 0;
    if (length == 0) return claim;
  } else {
    FindWordInParagraph(&finder);
    // An overwritten character outranks the earlier claims. This is known only after the search,
    // which is why strong claims are searched even for a probe.
    if (finder.exact) claim = kClaimOverwritten;
    if (!doIt || finder.count == 0) return claim;
  }
  // 12. The insertion.
  int64_t start = finder.offset;
  // An exact find means ReplaceCharacter has dealt with the word, so nothing is inserted and only
  // the record below is updated.
  if (!finder.exact) {
    TView* key = gRootView != nullptr ? gRootView->keyView : nullptr;
    // The word goes to the caret instead of under the pen only if the preference is set, the word
    // comes from a unit without extra info, and this is the key view or the word lies below the
    // text.
    bool remote = key != nullptr && NOTNIL(GetPreference(RefVar(SymbolRef("remoteWriting")))) &&
                  (claim == kClaimBelowText || key == this) && unit != nullptr && ISNIL(info.Get());
    if (remote) {
      RefVar proto(ROMObjectAt(kROMIndex_starterinsertspec));
      RefVar spec(IsFrame(proto) ? Clone(proto) : AllocateFrame());
      SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), RefVar(unit->WordInfo()));
      // No space is added when a single letter is written into the middle of a word, as that would
      // split the word.
      SetFrameSlot(spec, RefVar(SymbolRef("addspace")),
                   RefVar(IsMidWordLetterInsertion(this, unit) ? NILREF : TRUEREF));
      InsertItemsAtCaret(spec);
      gAddWordInfo = false;
      // The offset and the count are read back from the spec after the call, because the caret,
      // not the finder, decided the place. Values that are not integers count as 0.
      Ref at = FrameSlot(spec, "insertOffset");
      Ref inserted = FrameSlot(spec, "replaceChars");
      start = ISINT(at) ? RINT(at) : 0;
      finder.count = ISINT(inserted) && RINT(inserted) > 0 ? static_cast<uint64_t>(RINT(inserted)) : 0;
    } else {
      AddWord(&finder, finder.word, static_cast<int64_t>(finder.count), info, &start);
    }
  }
  // 13. The record of the word added last.
  if (out != nullptr) *out = static_cast<long>(start);
  // Stores the box and base after any move above, so the next word is compared with where this one
  // was put.
  SaveAddedUnitBounds(box, base, endTime);
  gLastAddedWordEndOffset = start + static_cast<int64_t>(finder.count);
  return claim;
}

// Falls back in order: a line near the word, then the end of the text if the word lies right of
// the last added word or the last line, then a place below the text. It always finds one and
// returns 1.
long TParagraphView::FindWordInParagraph(Finder* finder) {
  if (FindWordInRun(finder)) return 1;
  Rect reference{};
  long referenceV = 0;
  if (gLastAddedWordView == this) {
    reference = gLastAddedWordBox;
    referenceV = gLastAddedWordBase.v;
  } else {
    BoundsOfLastLine(&reference);
    // Without a remembered word the last line's bottom stands in for its baseline; AdjacentBoxes
    // tolerates a difference of up to 18.
    referenceV = reference.bottom;
  }
  bool after = AdjacentBoxes(reference, finder->box, Point{Short16(referenceV), reference.right},
                             finder->base, kAfterGap);
  if (after) {
    finder->offset = TextLength();
    finder->replaceCount = 0;
    finder->startsLine = 0;
    finder->tabCount = 0;
    finder->view = this;
    return 1;
  }
  SetFinderBelowParagraph(finder);
  return 1;
}

void TParagraphView::SetFinderBelowParagraph(Finder* finder) {
  finder->offset = TextLength();
  finder->replaceCount = 0;
  finder->tabCount = 0;
  finder->startsLine = (viewJustify & kJustifySingleLine) == 0 && gLastAddedWordView == nullptr ? 1 : 0;
  finder->view = this;
}

// Returns 0 only when no line is near enough in height; otherwise the offset lies on the chosen
// line and the result is 1. Replaced characters are only ever spaces, apart from what
// ReplaceCharacter does.
long TParagraphView::FindWordInRun(Finder* finder) {
  EnsureCaches();
  const Rect& box = finder->box;
  // 1. The line.
  long index = FindClosestBaseline((box.top + box.bottom) >> 1);
  // The closest line counts only if its baseline runs through the box. Otherwise the box's bottom
  // is tried, which suits a word written wholly above its line.
  if (index < 0 || !(box.top < Baseline(LineAt(lineInfoCache, index)) &&
                     Baseline(LineAt(lineInfoCache, index)) < box.bottom)) {
    index = FindClosestBaseline(box.bottom);
    if (index < 0 || std::labs(Baseline(LineAt(lineInfoCache, index)) - box.bottom) > kFarBaseline) return 0;
  }
  const LineInfo* line = LineAt(lineInfoCache, index);
  // 2. The probe: the line's middle under the word's left edge.
  Point probe{Short16((line->bounds.top + line->bounds.bottom) / 2), box.left};
  // 3. A single character written over the text.
  if (finder->unit != nullptr) {
    long text = 0;
    bool inGap = false;
    int64_t offset = PointToOffset(probe, kLineFindTolerant, true, nullptr, nullptr, &text, &inGap);
    if (offset >= 0 && !inGap && text != 0 && line->start <= offset && offset < line->end &&
        ReplaceCharacter(line, text, finder))
      return 1;
  }
  std::vector<UniChar> chars = PlacementText(this);
  auto length = static_cast<int64_t>(chars.size());
  auto at = [&](int64_t i) -> UniChar { return i >= 0 && i < length ? chars[static_cast<size_t>(i)] : 0; };
  finder->replaceCount = 0;
  finder->view = this;
  if (box.left < line->bounds.left) {
    // 4. Left of the line: in front of it.
    finder->offset = line->start;
    // Only a line that follows a return starts a new line of its own; at a soft wrap the word
    // simply joins the running text.
    finder->startsLine = line->start > 0 && at(line->start - 1) == kPlaceReturn ? 1 : 0;
    return 1;
  }
  if (box.left >= line->bounds.right) {
    // 5. Right of it: at its end.
    finder->offset = line->end;
    // The first line of the text or of a run after a return takes no tabs in front of the added
    // word.
    if (line->start == 0 || at(line->start - 1) == kPlaceReturn) finder->tabCount = 0;
    return 1;
  }
  // 6. Over a word: before it, after it, or over the spaces under the box.
  int64_t wordStart = 0;
  int64_t wordEnd = 0;
  long text = 0;
  bool inGap = false;
  if (!PointToWord(probe, &wordStart, &wordEnd, kLineFindExact, nullptr, &text, &inGap)) {
    finder->offset = line->end;
    return 1;
  }
  // A point over spaces is over the whole run of spaces around it, within the line.
  if (!inGap && text != 0) {
    int64_t under = TextObjOffset(text) + CoordToChar(text, probe.h);
    if (under < line->end && at(under) == ' ') {
      wordStart = under;
      while (wordStart > line->start && at(wordStart - 1) == ' ')
        --wordStart;
      wordEnd = under;
      while (wordEnd < line->end && at(wordEnd) == ' ')
        ++wordEnd;
    }
  }
  long left = 0;
  long right = 0;
  if (inGap) {
    Rect tab{};
    RefVar tabs(Tabs());
    TabBounds(line, wordStart, text, tabs, &tab);
    left = tab.left;
    right = tab.right;
  } else if (text != 0) {
    int64_t runStart = TextObjOffset(text);
    long runLength = TextObjLength(text);
    Point edge{};
    // The word may reach beyond this text object, so its ends are clamped to the object before
    // their edges are measured.
    CharLeftEdge(text, static_cast<long>(std::clamp<int64_t>(wordStart - runStart, 0, runLength)), &edge);
    left = edge.h;
    CharLeftEdge(text, static_cast<long>(std::clamp<int64_t>(wordEnd - runStart, 0, runLength)), &edge);
    right = edge.h;
  }
  bool spaces = !inGap && text != 0 && wordEnd > wordStart;
  for (int64_t i = wordStart; spaces && i < wordEnd; ++i)
    spaces = at(i) == ' ';
  // True when nothing but breakers follows on the line. A word too wide for the spaces may then
  // still take them, as no text behind would be covered.
  bool endsLine = true;
  for (int64_t i = wordEnd; endsLine && i < line->end; ++i)
    endsLine = IsBreaker(at(i));
  if (spaces && (box.right <= right || endsLine)) {
    // The word takes exactly the spaces under it; never a character beside them.
    int64_t runStart = TextObjOffset(text);
    int64_t s = runStart + CoordToChar(text, box.left);
    // The end is one past the character under the right edge. With spaces from 10 to 15, a box
    // reaching from character 12 to 13 gives s = 12 and e = 14, so two spaces are replaced and the
    // others stay.
    int64_t e = endsLine ? wordEnd : runStart + CoordToChar(text, box.right) + 1;
    s = std::clamp(s, wordStart, wordEnd);
    e = std::clamp(e, s, wordEnd);
    finder->offset = s;
    finder->replaceCount = e - s;
    return 1;
  }
  // The nearer edge wins, measured from the box's left side. For a word from 40 to 80, a box at 50
  // goes in front (10 < 30); at 60 the distances tie and it goes behind.
  if (box.left - left < right - box.left) {
    finder->offset = wordStart;
    finder->startsLine = wordStart > 0 && at(wordStart - 1) == kPlaceReturn ? 1 : 0;
  } else {
    finder->offset = wordEnd;
  }
  return 1;
}

// Builds the word with its tabs, return and delimiters in one buffer and inserts it in a single
// replacement. start receives the offset of the word itself, past whatever was put in front.
bool TParagraphView::AddWord(Finder* finder, const UniChar* word, int64_t count, const RefVar& info,
                             int64_t* start) {
  std::vector<UniChar> text = PlacementText(this);
  auto length = static_cast<int64_t>(text.size());
  // The finder's range is forced into the current text, because the text is indexed directly
  // below.
  int64_t offset = std::clamp<int64_t>(finder->offset, 0, length);
  int64_t replaceCount = std::clamp<int64_t>(finder->replaceCount, 0, length - offset);
  std::vector<UniChar> buffer;
  if (word != nullptr && count > 0) buffer.assign(word, word + count);
  // Counts what is put in front of the word. Each prepend goes to the very front, so the last one
  // added comes first: delimiter, return, tabs, word.
  int64_t prefix = 0;
  if ((textFlags & kTextFlagWordsAsGiven) == 0) {
    auto prepend = [&](const UniChar* chars, int64_t n) {
      buffer.insert(buffer.begin(), chars, chars + n);
      prefix += n;
    };
    if (offset > 0) {
      // 1. Tabs.
      if (finder->tabCount >= 1) {
        std::vector<UniChar> tabs(static_cast<size_t>(std::min<int64_t>(finder->tabCount, kMaxTabs)),
                                  kPlaceTab);
        prepend(tabs.data(), static_cast<int64_t>(tabs.size()));
      }
      // 2. A return in front of a word that starts a line, or the word joins the line before its break.
      UniChar p = text[static_cast<size_t>(offset - 1)];
      // A return is added only at the end of the text and only if no breaker is there already.
      // Adding a word to "abc" gives offset 3 and prefix 1, so the word starts at 4.
      if (finder->startsLine && !IsBreaker(p) && offset == length) {
        const UniChar ret = kPlaceReturn;
        prepend(&ret, 1);
      } else if (!finder->startsLine && IsBreaker(p)) {
        // Steps back over the break so that the word lands on the line before it. This must
        // precede the delimiter step, which looks at the character in front of the final offset.
        --offset;
        replaceCount = std::clamp<int64_t>(replaceCount, 0, length - offset);
      }
      // 3. The delimiter in front.
      if (!finder->exact) {
        UniChar delimiter[1];
        long n = GetAppendDelimiter(delimiter, text.data(), buffer.data(), offset,
                                    static_cast<int64_t>(buffer.size()));
        if (n > 0) prepend(delimiter, n);
      }
    }
    // The delimiter behind.
    int64_t after = offset + replaceCount;
    // Compares the finished buffer with the text that remains after the replaced range. This
    // delimiter is not counted in prefix, so it moves neither the start nor the recorded end of
    // the word.
    if (!finder->exact && after < length) {
      UniChar delimiter[1];
      long n = GetAppendDelimiter(delimiter, buffer.data(), text.data() + after,
                                  static_cast<int64_t>(buffer.size()), length - after);
      if (n > 0) buffer.push_back(delimiter[0]);
    }
  }
  // 4. A tab stop for a word placed with tabs.
  if (finder->tabCount >= 1) AddTabStop(&finder->box);
  // 5. The insertion.
  RefVar styles(FrameSlot(info, "styles"));
  RefVar correct(FrameSlot(info, "correctInfo"));
  InsertStyledText(offset, buffer.data(), static_cast<int64_t>(buffer.size()), styles, correct, prefix,
                   replaceCount, false);
  // 6.
  if (start != nullptr) *start = offset + prefix;
  return true;
}

// True only for a one-letter word with the caret, and no selection, between two characters that
// are not white space. In "cat" a caret at 1 qualifies; at 0 or 3 it does not.
bool IsMidWordLetterInsertion(TView* view, PUnitPublic* unit) {
  if (view == nullptr || unit == nullptr || gRootView == nullptr) return false;
  if (!view->DerivedFrom(kParagraphViewClassID)) return false;
  Handle word = unit->Word();
  long wordLength = 0;
  if (word != nullptr) {
    const Size size = GetHandleSize(word);
    const auto* chars = reinterpret_cast<const UniChar*>(*word);
    const Size count = size / static_cast<Size>(sizeof(UniChar));
    // The count stops at a zero character or at the handle's size, so the word need not be
    // terminated. The handle is disposed of here once the length is known.
    while (static_cast<Size>(wordLength) < count && chars[wordLength] != 0)
      ++wordLength;
    DisposHandle(word);
  }
  if (wordLength != 1) return false;
  if (gRootView->keyView != view || gRootView->selLength != 0) return false;
  auto* paragraph = static_cast<TParagraphView*>(view);
  std::vector<UniChar> text = PlacementText(paragraph);
  auto length = static_cast<int64_t>(text.size());
  int64_t c = paragraph->caretOffset;
  if (c <= 0 || c >= length) return false;
  return !IsWhiteSpace(text[static_cast<size_t>(c - 1)]) && !IsWhiteSpace(text[static_cast<size_t>(c)]);
}

// ----- Geometry -----

void TParagraphView::BoundsOfLastLine(Rect* bounds) {
  long count = LineCount();
  *bounds = count > 0 ? LineAt(lineInfoCache, count - 1)->bounds : viewBounds;
}

bool TParagraphView::WordOnLastLine(const Rect& box) {
  Rect strip{Short16(viewBounds.bottom - lineHeight), viewBounds.left, viewBounds.bottom, viewBounds.right};
  return Overlaps(&box, &strip);
}

void AddMarginsToBounds(Rect* rect) {
  rect->left = Short16(rect->left - kWidenLeft);
  rect->right = Short16(rect->right + kWidenRight);
}

// Says whether b follows a on the same line. It may overlap a by up to 4: with a.right at 100, a
// left edge of 96 passes and 95 fails. Only the points' vertical parts are used.
bool AdjacentBoxes(const Rect& a, const Rect& b, Point pa, Point pb, long maxGap) {
  if (a.top == kNoTop || b.top == kNoTop) return false;
  return a.right - 5 < b.left && b.left - a.right <= maxGap && std::labs(static_cast<long>(pa.v) - pb.v) < 19;
}

// Compares heights only, not horizontal places. With a from 100 to 120 and b no taller, b.top may
// run from 111 to 149.
bool BoxAboveBox(const Rect& a, const Rect& b) {
  if (a.top == kNoTop || b.top == kNoTop) return false;
  long aHeight = a.bottom - a.top;
  long bHeight = b.bottom - b.top;
  long middle = a.bottom - aHeight / 2;
  return middle < b.top && b.top - a.bottom < std::max(aHeight, bHeight) + 10;
}

bool IsBullet(UniChar c) {
  return c == '-' || c == U_CONST_CHAR(165);
}

// Checks in order: a bullet or a word holding a space, tab or return fits whatever the room; other
// words need at least 101 free on the line and their own width plus 10.
bool TParagraphView::WordFitsAtEndOfLine(const UniChar* word, int64_t count, int64_t offset,
                                         const Rect& box) {
  if ((viewJustify & kJustifyAnyWordFits) != 0 || LineCount() == 0) return true;
  if (offset < 0) return false;
  const LineInfo* line = LineAt(lineInfoCache, FindLineContainingCharOffset(offset));
  if (count == 1 && word != nullptr && IsBullet(word[0])) return true;
  for (int64_t i = 0; word != nullptr && i < count; ++i)
    if (word[i] == ' ' || word[i] == kPlaceTab || word[i] == kPlaceReturn) return true;
  long room = viewBounds.right - line->bounds.right;
  if (room < 101) return false;
  // Without a box the width is guessed at 15 per character, so 7 characters need a room of 115.
  long needed = box.top == kNoTop ? static_cast<long>(count) * 15 : box.right - box.left;
  if (needed + 10 > room) return false;
  // A word written below the last added one must also fit in the room right of that word, which
  // may be further along than the cached line's edge.
  if (gLastAddedWordView == this && BoxAboveBox(gLastAddedWordBox, box)) {
    long left = viewBounds.right - gLastAddedWordBox.right;
    return left > 99 && left >= needed + 10;
  }
  return true;
}

// Returns -1 when y is closer to the line that would come next than to the last one, which lets
// the caller place the word below the text.
long TParagraphView::FindClosestBaseline(long y) {
  long n = LineCount();
  if (n == 0) return -1;
  long last = Baseline(LineAt(lineInfoCache, n - 1));
  // A single line has no neighbour to measure from, so its spacing is taken as four thirds of
  // nextBaselineGap.
  long spacing = n > 1 ? last - Baseline(LineAt(lineInfoCache, n - 2))
                       : (4 * static_cast<long>(LineAt(lineInfoCache, n - 1)->nextBaselineGap)) / 3;
  // With the last baseline at 100 and a spacing of 24, y = 112 still belongs to the last line and
  // y = 113 does not.
  if (std::labs(y - last) > std::labs(y - (last + spacing))) return -1;
  long best = -1;
  long bestDistance = kFarBaseline;
  for (long i = 0; i < n; ++i) {
    long distance = std::labs(y - Baseline(LineAt(lineInfoCache, i)));
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// The flags are tested in the order 1, 4, 2 and the first one set decides. 1 wants a baseline
// running through the box, 4 the better match of top and bottom, 2 the top alone.
long TParagraphView::FindLineForWord(const Rect& box, long flags) {
  auto distance = [&](long line, long y) {
    return line < 0 ? kFarBaseline : std::labs(Baseline(LineAt(lineInfoCache, line)) - y);
  };
  if (flags & 1) {
    long line = FindClosestBaseline((box.top + box.bottom) / 2);
    if (line < 0) return -1;
    long baseline = Baseline(LineAt(lineInfoCache, line));
    return box.top < baseline && baseline < box.bottom ? line : -1;
  }
  if (flags & 4) {
    long top = FindClosestBaseline(box.top);
    long dTop = distance(top, box.top);
    // A top within 8 of a baseline is taken without looking at the bottom; after that the smaller
    // distance wins, and a tie goes to the bottom.
    if (top >= 0 && dTop < 9) return top;
    long bottom = FindClosestBaseline(box.bottom);
    if (bottom < 0) return top;
    return top >= 0 && dTop < distance(bottom, box.bottom) ? top : bottom;
  }
  if (flags & 2) {
    long top = FindClosestBaseline(box.top);
    return top >= 0 && distance(top, box.top) < kFarBaseline ? top : -1;
  }
  return -1;
}

// lines must end with a null entry. On success the point is moved to the vertical middle of its
// line and height receives that line's height; on failure both are left untouched.
bool ValidateCaretPoint(Point* point, LineInfo* const* lines, long mostAbove, long mostBelow, long* height) {
  if (lines == nullptr) return false;
  for (long i = 0; lines[i] != nullptr; ++i) {
    const LineInfo* line = lines[i];
    const LineInfo* next = lines[i + 1];
    long lineHeight = line->bounds.bottom - line->bounds.top;
    // The line also catches points in the gap under it: down to half the next line's height, or a
    // full height of its own for the last line. The first line that matches is taken.
    long extra = next != nullptr ? (next->bounds.bottom - next->bounds.top) / 2 : lineHeight;
    Rect test = line->bounds;
    test.bottom = Short16(test.bottom + extra);
    if (!PtInRect(*point, &test)) {
      if (line->bounds.top > point->v) return false;
      continue;
    }
    long baseline = Baseline(line);
    if (baseline - point->v > mostAbove) return false;
    if (point->v - baseline > std::max(test.bottom - baseline, mostBelow)) return false;
    point->v = Short16(line->bounds.top + lineHeight / 2);
    if (height != nullptr) *height = lineHeight;
    return true;
  }
  return false;
}

// The end of the last cached line is the first offset not laid out; -1 means that the lines cover
// the whole text or that there are none.
int64_t TParagraphView::OffsetPastVisible() {
  long count = LineCount();
  if (count == 0) return -1;
  int64_t end = LineAt(lineInfoCache, count - 1)->end;
  return end < TextLength() ? end : -1;
}

// ----- Tab stops -----

long MinWidthToIntuitTab(const UniChar* word, const Rect& box) {
  long length = 0;
  long narrow = 0;
  for (; word != nullptr && word[length] != 0; ++length)
    if (word[length] == 'i' || word[length] == 'l' || word[length] == 'I') ++narrow;
  long width = box.right - box.left;
  // Narrow letters count about half, so they do not drag the average down. "will" has 3 of them,
  // leaving 4 - 2 = 2; at a width of 40 that gives 20, which is too wide, so the plain average of
  // 10 is used and the result is 40.
  long effective = length == 0 ? 0 : length - (narrow + 1) / 2;
  long average = width / (effective == 0 ? 1 : effective);
  if (average >= 16) average = length == 0 ? 0 : width / length;
  return average < 6 ? 22 : 4 * average;
}

long TParagraphView::NearTabStop(long x) {
  RefVar tabs(Tabs());
  long n = TabStopCount(tabs);
  for (long i = 0; i < n; ++i) {
    Ref stop = GetArraySlotRef(tabs.Get(), i);
    if (ISINT(stop) && std::labs(RINT(stop) - x) < 9) return i;
  }
  return -1;
}

// Counts the tabs needed to get from x1 to x2. With stops at 50, 100 and 150, going from 20 to 104
// sets first to -1 and matches the stop at 100 with index 1, giving 2. Without any stops one tab
// is assumed.
long TParagraphView::CountTabStops(long x1, long x2) {
  if (x2 <= x1) return 0;
  RefVar tabs(Tabs());
  long n = TabStopCount(tabs);
  if (n == 0) return 1;
  bool firstSet = false;
  long first = 0;
  for (long i = 0; i < n; ++i) {
    Ref value = GetArraySlotRef(tabs.Get(), i);
    long stop = ISINT(value) ? RINT(value) : 0;
    if (!firstSet && stop > x1) {
      firstSet = true;
      first = i - 1;
    }
    if (stop != x2 && std::labs(stop - x2) < 10) return firstSet ? i - first : 0;
    if (stop > x2) {
      long index = stop - (stop - viewBounds.left) / 2 > x2 ? i - 1 : i;
      return index - (firstSet ? first : 0);
    }
  }
  return firstSet ? n - first : 1;
}

// Snaps the box to a stop less than 10 away, or else adds a stop at its left edge. Stops are
// stored relative to the view's left side.
void TParagraphView::AddTabStop(Rect* box) {
  RefVar tag(SymbolRef("tabs"));
  RefVar tabs(GetWriteableVariable(tag));
  if (!IsArray(tabs)) {
    RefVar data(DataFrame());
    if (!IsFrame(data)) return;
    tabs = MakeArray(0);
    SetFrameSlot(data, tag, tabs);
  }
  long relative = box->left - viewBounds.left;
  // Starts at the limit itself, so it falls below 10 only if a stop is near enough. The sign is
  // kept because it is also the shift: a view at 20, a box at 117 and a stop at 100 give 3, and
  // the box moves right by 3.
  long d = 10;
  long n = Length(tabs);
  for (long i = 0; i < n; ++i) {
    Ref value = GetArraySlotRef(tabs.Get(), i);
    if (!ISINT(value)) continue;
    long t = RINT(value);
    if (std::labs(t - relative) < std::labs(d)) d = t - relative;
  }
  if (std::labs(d) < 10) {
    OffsetRect(box, Short16(d), 0);
    return;
  }
  AddArraySlot(tabs, RefVar(MAKEINT(relative)));
  Changed(tag);
}

// True for at least three spaces, or as many as the span if that is longer. text must be readable
// from start up to the first other character or that many places, as no length is passed.
bool WordOverSpaces(const UniChar* text, int64_t start, int64_t end) {
  if (text == nullptr || start < 0) return false;
  int64_t span = end - start;
  int64_t run = 0;
  while (run < std::max<int64_t>(span, 3) && text[start + run] == ' ')
    ++run;
  if (run >= std::max<int64_t>(span, 3)) return true;
  if (run < span) return false;
  // A short span wholly on spaces may borrow those in front of it: in "a   b" the span from 3 to 4
  // has one space and two before it, which makes three.
  int64_t before = 0;
  while (start - before - 1 >= 0 && text[start - before - 1] == ' ')
    ++before;
  return before + run >= 3;
}
