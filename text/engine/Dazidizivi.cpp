// The engine root: start-up and registries, the document's handlers, replacing, typing and restyling.
//
// A replacement changes the characters before the run and ruler lists: the lists are given room for
// the elements a replacement can add and the objects they will hold are copied first, so that once the
// characters have changed the lists cannot fail to follow, and a replacement that fails leaves the
// characters, the runs and the rulers as they were.
#include "text/engine/Dazidizivi.h"

#include <algorithm>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/text/TextLayout.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXLine.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXRun.h"
#include "text/engine/TXUtilities.h"

unsigned char gTXHasColor = 0;
// While this is null, CharToWord hands FindWordBreaks an empty table.
TXBreakTableHook gTXBreakTableHook = nullptr;
// When set, these values are applied to a newly made pending run, both at construction and when no
// text run lies at the selection.
TXAttrValues* Dazidizivi::fDefaultRunAttrValues = nullptr;

namespace {

// Elements one replacement can add to an object list: a range split in two around a new one.
constexpr long kTXReplaceListRoom = 3;

// A copy of a shared object, with one reference that passes to the list (`ReplaceRange` with copy 0,
// which keeps an equal object of the list instead when there is one). Null when none could be made.
TXAttrObject* CopySharedObject(TXAttrObject* object) {
  TXAttrObject* copy = object->CreateNew();
  if (copy != nullptr) copy->Assign(object);
  return copy;
}

}  // namespace

// ----- Start-up and registries -----

long Dazidizivi::DazidiziviStart() {
  // Calling this again keeps the temporary regions already made, since they are created only while
  // the pointer is null. The result is 0 in either case.
  gTXHasColor = 0;
  TXStartRegistries();
  if (gTXTempRegions == nullptr) gTXTempRegions = new TXTempRegions;
  TXDisplay::Start();
  return 0;
}

// The registry pointer is used without a test, so the registry must exist before the first call.
// The same holds for RegisterRuler.
void Dazidizivi::RegisterRun(TXRun* run) {
  gRegisteredRuns->Add(run);
}

void Dazidizivi::RegisterRuler(TXRuler* ruler) {
  gRegisteredRulers->Add(ruler);
}

// The result can be null, which the callers here check for. They release the object with Free, not
// delete.
TXRun* Dazidizivi::GetNewRunObject() {
  return static_cast<TXRun*>(TXGetNewDefaultObject(kTXRunKind));
}

TXRuler* Dazidizivi::GetNewRulerObject() {
  return static_cast<TXRuler*>(TXGetNewDefaultObject(kTXRulerKind));
}

// ----- Construction -----

Dazidizivi::~Dazidizivi() {
  // The display and the highlighter are deleted even when the caller supplied them through the
  // handlers, so passing them in hands over ownership. The pending run is a shared object and is
  // released with Free. The rulers go last, after the display and the formatter that were given
  // them.
  delete fDisplay;
  delete fHilite;
  delete fFormatter;
  if (fPendingRun != nullptr) fPendingRun->Free();
  delete fRulers;
}

// Builds the parts first and then connects them. IStyledText runs before the rest because the
// ruler list is built on fChars. The highlighter and the display fall back to the standard ones
// when the caller gives none.
long Dazidizivi::IDazidizivi(GrafPort* port, const TXHandlers& handlers, char sizeMode) {
  IStyledText(port, handlers.chars, sizeMode);
  fHilite = handlers.hilite != nullptr ? handlers.hilite : new TXHilite;
  fRulers = new TXRulerRange(fChars, GetNewRulerObject());
  fFormatter = new TXFormatter(sizeMode);
  fDisplay = handlers.display != nullptr ? handlers.display : new TXDisplay;
  // The display receives the address of this pointer and may replace it, so fFrames, the formatter
  // and fFrameFormatter all take the value left after the call. It must not be null by then.
  TXFrames* frames = handlers.frames;
  fDisplay->SetHandlers(fHilite, this, fFormatter, &frames, fRulers);
  fFrames = frames;
  fFormatter->SetHandlers(this, frames, fRulers, sizeMode);
  fHilite->SetHandlers(this, fDisplay);
  fFrameFormatter = frames->Formatter();
  // The pending run carries the attributes for the next typed characters. It starts out current,
  // so the first use does not read the selection.
  fPendingRun = GetNewRunObject();
  fPendingRunStale = 0;
  if (fPendingRun != nullptr && fDefaultRunAttrValues != nullptr)
    fPendingRun->Update(fDefaultRunAttrValues, 1);
  return 0;
}

// Takes ownership of the new handler and deletes the old one first, so the argument must not be
// the handler already held. The ruler list keeps its own pointer to the characters and has to be
// redirected, if it exists yet.
void Dazidizivi::SetCharsHandler(TXChars* chars) {
  delete fChars;
  fChars = chars;
  if (fRulers != nullptr) fRulers->SetChars(chars);
}

// ----- Queries -----

GrafPort* Dazidizivi::GetTextPort() const {
  // Without a port of its own the engine uses whichever port is current, so the answer can change
  // between calls.
  if (fPort != nullptr) return fPort;
  GrafPort* current = nullptr;
  GetPort(&current);
  return current;
}

// Returns how many characters one step covers, as a positive count in both directions, or 0 at the
// end being moved towards. An indivisible run is crossed whole: with one at 10 to 14, stepping
// back from 14 gives 4. Going backward looks the offset up as trailing, which finds the run before
// it.
long Dazidizivi::AdvanceOffset(long offset, unsigned char forward) {
  if (forward ? offset >= TextLength() : offset <= 0) return 0;
  long i = fRuns->OffsetToRangeIndex(offset, forward ? 0 : 1);
  if (i >= 0) {
    TXAttrObject* run = fRuns->RangeIndexToObject(i);
    if (run != nullptr && (run->GetObjFlags() & kTXObjIndivisible) != 0) return fRuns->GetRangeLen(i);
  }
  return 1;
}

// The index is kept between 0 and the last line, so the result is not negative even when the
// lookup fails or there are no lines.
long Dazidizivi::CharToLine(long offset, unsigned char trailing, TXOffsetRange* line) const {
  long index = fFormatter->Lines().OffsetToRangeIndex(offset, trailing);
  index = std::min(std::max(index, 0L), std::max(fFormatter->GetLastLineIndex(), 0L));
  if (line != nullptr) fFormatter->GetLineRange(index, line);
  return index;
}

// Finds the word around an offset and returns 0, leaving `word` alone, when there is none. Bit 0
// of `how` asks for the bare break range without the handling of blanks, and bit 1 is passed to
// the hook that chooses the break table.
int Dazidizivi::CharToWord(long offset, unsigned char trailing, TXOffsetRange* word, char how) {
  constexpr long kHalfWindow = 64;
  // Only 64 characters on each side are examined: offset 100 in a text of 500 gives the window 36
  // to 164. A longer word is cut at the window's edge. From here on, offsets count from `from`,
  // which is added back at the end.
  const long from = std::max(0L, offset - kHalfWindow);
  const long to = std::min(offset + kHalfWindow, TextLength());
  const long n = to - from;
  if (n <= 0) return 0;
  std::vector<UniChar> window(static_cast<size_t>(n));
  TXTextDescriptor target;
  target.Set(reinterpret_cast<unsigned short*>(window.data()), n);
  if (fChars->CopyTo(&target, from, n) != 0) return 0;
  std::span<const uint8_t> table;
  if (gTXBreakTableHook != nullptr) table = gTXBreakTableHook((how & 2) != 0);
  long start = 0;
  long end = 0;
  FindWordBreaks(window.data(), n, offset - from, trailing == 0, table, &start, &end);
  if (start >= end) return 0;
  // Joins a word with the blanks after it. In "one two", a hit in "one" widens 0-3 to 0-4, and a
  // hit on the blank starts from 3-4 and reaches back to the start of "one", also giving 0-4.
  if (!(how & 1)) {
    if (!IsWordSpace(window[static_cast<size_t>(start)])) {
      while (end < n && IsWordSpace(window[static_cast<size_t>(end)]))
        ++end;
    } else if (start > 0) {
      long previousStart = start;
      long previousEnd = start;
      FindWordBreaks(window.data(), n, start - 1, true, table, &previousStart, &previousEnd);
      if (previousStart < start) start = previousStart;
    }
  }
  // The end is marked trailing, so a word that ends at a line break still belongs to the line it
  // is on.
  word->Set(from + start, from + end, 0, 1);
  return 1;
}

TXRun* Dazidizivi::PointToWord(Point point, TXOffsetRange* range, unsigned char* outside,
                               unsigned char* beyond) {
  TXRun* run = fDisplay->PointToChar(point, range, outside, beyond);
  // Only a valid, empty range is widened to a word. A range that already covers something is kept
  // as the display reported it.
  if (range->start.offset >= 0 && range->start == range->end) {
    TXOffsetRange word;
    if (CharToWord(range->start.offset, 0, &word, 0)) *range = word;
  }
  return run;
}

// 16.16 to whole pixels, halves rounded up.
static long RoundedPixels(long fixed) {
  // Adding half a pixel before the shift makes 2.5 become 3 and -2.5 become -2.
  return (fixed + 0x8000) >> 16;
}

// Covers only the line on which the range starts, even if the range goes on below it. The
// highlight extent is relative to the left edge of the line, which is saved before bounds->left is
// overwritten.
void Dazidizivi::GetRangeBounds(const TXOffsetRange& range, TXLongRect* bounds) {
  long line = CharToLine(range.start.offset, range.start.trailing, nullptr);
  *bounds = TXLongRect{};
  fFrames->GetLineBounds(line, bounds);
  TXLineHilite extent;
  fDisplay->GetLineHilite(line, range, &extent, line != fFormatter->GetLastLineIndex());
  const long lineLeft = bounds->left;
  bounds->left = lineLeft + RoundedPixels(extent.start);
  // The sum is rounded, not the width. With start 1.5 and width 1.5 the edges are 2 and 3, whereas
  // rounding the width separately would put the right edge at 4. Neighbouring ranges thus share an
  // edge.
  bounds->right = lineLeft + RoundedPixels(static_cast<long>(extent.start) + extent.width);
}

void Dazidizivi::GetRangeBounds(const TXOffsetRange& range, Rect* bounds) {
  TXLongRect absolute;
  GetRangeBounds(range, &absolute);
  fFrames->AbsToDraw(absolute, bounds);
}

// A null range means the current selection. The caller owns the iterator and must stop at the end
// of the range itself, because only the start is passed on. Null is returned when there is no run
// at that place.
TXObjectIterator* Dazidizivi::GetHiliteRangeRuns(const TXOffsetRange* range) {
  const TXOffsetRange& r = range != nullptr ? *range : fHilite->Range();
  auto* runs = new TXObjectIterator(fRuns, r.start.offset);
  if (runs->Object() == nullptr) {
    delete runs;
    return nullptr;
  }
  return runs;
}

TXRun* Dazidizivi::IsRangeGraphicsRun(const TXOffsetRange* range) {
  const TXOffsetRange& r = range != nullptr ? *range : fHilite->Range();
  // Only a range of exactly one character can count as a graphics run, so a picture selected along
  // with text gives null.
  if (r.end.offset - r.start.offset != 1) return nullptr;
  long i = fRuns->OffsetToRangeIndex(r.start.offset, 0);
  TXRun* run = i >= 0 ? fRuns->Run(i) : nullptr;
  return run != nullptr && !run->IsTextRun() ? run : nullptr;
}

// Acts only on selections made by whole words, where the trailing blanks came along with the word.
// A selection of "word" plus two blanks, 0 to 6, becomes 0 to 4.
void Dazidizivi::TrimTrailingBlanks(TXOffsetRange* range) {
  if (!fHilite->WordSelection()) return;
  long end = range->end.offset;
  while (end > range->start.offset && IsWordSpace(fChars->GetChar(end - 1)))
    --end;
  if (end > range->start.offset) range->end.offset = end;  // a selection of blanks only stays whole
}

void Dazidizivi::GetHiliteRangeWithoutSpaces(TXOffsetRange* range) {
  *range = fHilite->Range();
  TrimTrailingBlanks(range);
}

// Starts from the values of the first run and lets each later run reduce them to what is shared.
// The walk ends early once nothing is left in common. An empty selection reports the pending run,
// which is what typing there would use.
void Dazidizivi::GetContinuousAttrValues(TXAttrValues* values) {
  TXOffsetRange range;
  GetHiliteRangeWithoutSpaces(&range);
  if (range.start.offset == range.end.offset) {
    if (TXRun* pending = UpdatePendingRun()) pending->GetAttributesValues(values);
    return;
  }
  TXObjectIterator runs(fRuns, range.start.offset);
  if (runs.Object() == nullptr) return;
  runs.Object()->GetAttributesValues(values);
  for (runs.Next(); runs.Object() != nullptr && runs.Offset() < range.end.offset && values->Count() > 0;
       runs.Next()) {
    auto* run = static_cast<TXRun*>(runs.Object());
    if (runs.Length() == 1 && !run->IsTextRun()) continue;  // a picture has no text attributes
    run->GetCommonAttrValues(values);
  }
}

// Brings the pending run up to date only when something marked it stale, so attributes chosen at a
// caret survive until the selection changes. The result may be null if no object could be made.
TXRun* Dazidizivi::UpdatePendingRun() {
  if (!fPendingRunStale) return fPendingRun;
  fPendingRunStale = 0;
  const TXOffsetPos& at = fHilite->Range().start;
  TXRun* run = fRuns->CharToTextRun(at.offset, at.trailing);
  if (run != nullptr && fPendingRun != nullptr) {
    // The existing object is overwritten rather than replaced, so pointers to it stay valid.
    fPendingRun->Assign(run);
    return fPendingRun;
  }
  if (run == nullptr) {
    // No text run lies at the selection, so the old attributes are dropped for a new default
    // object.
    if (fPendingRun != nullptr) fPendingRun->Free();
    fPendingRun = GetNewRunObject();
    if (fPendingRun != nullptr && fDefaultRunAttrValues != nullptr)
      fPendingRun->Update(fDefaultRunAttrValues, 0);
  } else {
    // Reached only when there is a text run but no pending object yet, so there is nothing to
    // free.
    fPendingRun = static_cast<TXRun*>(run->CreateNew());
    if (fPendingRun != nullptr) fPendingRun->Assign(run);
  }
  return fPendingRun;
}

int Dazidizivi::SetHiliteRange(const TXOffsetRange& range, unsigned char show, unsigned char flag) {
  int changed = fHilite->SetHiliteRange(range, show, flag);
  // An unchanged selection must not mark the pending run stale, or attributes just chosen at the
  // caret would be lost.
  if (changed) fPendingRunStale = 1;
  return changed;
}

// ----- Replacing -----

long Dazidizivi::ReplaceRange(long start, long end, TXReplaceParams* params) {
  const long length = end - start;
  TXEditInfo info;
  fDisplay->BeginEdit(&info);
  // BeginEdit has already run, so an early return on an error has to go through here to close the
  // edit. With `show` cleared, the display is told not to show it.
  auto fail = [&](long error) {
    info.show = 0;
    fDisplay->EndEdit(info, 0, 0, nullptr);
    return error;
  };
  // Room first: nothing below may fail once the characters have changed.
  if (fRuns->Reserve(kTXReplaceListRoom) != 0 || fRulers->Reserve(kTXReplaceListRoom) != 0)
    return fail(kTXErrOutOfMemory);

  TXAttrObject* extraRuler = nullptr;
  // Characters after the range whose ruler is affected as well. They are counted in both the old
  // and the new length, so the net change stays the same: replacing 3 characters by 1 with 10
  // extra turns 13 into 11.
  long extra = fRulers->GetReplaceExtraChars(start, end, &extraRuler);
  long oldLength = length + extra;
  long newLength = params->count;
  long first = -1;
  long last = -1;
  unsigned char imported = 0;
  bool adjustLists = true;
  // The import writes into the text and the lists itself. The types it reports decide what is left
  // to do below.
  if (params->container != nullptr) {
    TXPrivateContainer target(start, length, fRuns, fRulers, fChars, fFormatter);
    TXContainerImportInfo importInfo(params->types);
    long result = target.Import(params->container, &importInfo);
    if (result != 0) return fail(result);
    imported = importInfo.types;
    newLength = importInfo.textCount;
    switch (imported) {
      // Nothing was taken from the container, so the plain characters in `params` are used after
      // all.
      case 0:
        newLength = params->count;
        break;
      case kTXImportText:
      case kTXImportText | kTXImportRuns:
        break;
      // Only formatting arrived and no character changed, so the range is laid out again and the
      // edit ends here, without moving the caret.
      case kTXImportRuns:
      case kTXImportRulers:
      case kTXImportRuns | kTXImportRulers: {
        result = fFormatter->Format(start, end, &first, &last);
        fDisplay->EndEdit(info, first, last, nullptr);
        Compact();
        fPendingRunStale = 1;
        return result;
      }
      // The ruler list came with the text, so its extra characters have to be worked out again for
      // the new content, and the old length with them.
      case kTXImportAll:
        extra = fRulers->ValidateRulerRange(start, newLength);
        oldLength = length + extra;
        adjustLists = false;
        break;
      default:
        adjustLists = false;
        break;
    }
  }
  if (adjustLists) {
    // The objects the lists will hold, mapped before anything changes.
    TXAttrObject* ruler = extraRuler != nullptr ? CopySharedObject(extraRuler) : nullptr;
    if (extraRuler != nullptr && ruler == nullptr) return fail(kTXErrOutOfMemory);
    TXAttrObject* run = nullptr;
    // An import of text with runs has already filled the run list, and only the rulers remain to
    // be adjusted.
    bool runsFollow = imported != (kTXImportText | kTXImportRuns);
    if (runsFollow) {
      // With kTXReplaceShareRun the caller keeps its run and the list gets a copy. Without it the
      // list takes the run itself, and a failed character replacement frees it. If neither a run
      // was given nor any exists, a copy of the pending run supplies the first style.
      if (params->run != nullptr)
        run = (params->options & kTXReplaceShareRun) ? CopySharedObject(params->run) : params->run;
      else if (fRuns->Count() == 0 && UpdatePendingRun() != nullptr)
        run = CopySharedObject(fPendingRun);
      // A null run is an error only if one was needed. Otherwise it tells the list that no run
      // object comes with the new characters.
      if ((params->run != nullptr || fRuns->Count() == 0) && run == nullptr) {
        if (ruler != nullptr) ruler->Free();
        return fail(kTXErrOutOfMemory);
      }
    }
    if (imported == 0) {
      // The last step that can still back out, which is why both objects are released on failure.
      // An import has already put its characters in place and skips this. A null argument stands
      // for a plain deletion.
      long result = fChars->Replace(start, length, newLength > 0 ? params : nullptr);
      if (result != 0) {
        if (ruler != nullptr) ruler->Free();
        if (run != nullptr) run->Free();
        return fail(result);
      }
    }
    fRulers->ReplaceRange(start, oldLength, newLength + extra, ruler, 0);
    if (runsFollow) fRuns->ReplaceRange(start, length, newLength, run, 0);
  }
  // The formatter gets the same lengths as the ruler list, extra characters included, so the lines
  // of the whole affected paragraph are laid out.
  long result = fFormatter->ReplaceRange(start, oldLength, newLength + extra,
                                         static_cast<unsigned long>(params->options), &first, &last);
  // The caret goes behind the new text: a replacement at 5 by 2 characters puts it at 7.
  TXOffsetPos caret{start + newLength, static_cast<unsigned char>(params->options & kTXReplaceCaretTrailing)};
  fDisplay->EndEdit(info, first, last, &caret);
  if (params->container != nullptr) Compact();
  if (params->options & kTXReplaceStalePending) fPendingRunStale = 1;
  return result;
}

// ----- Typing -----

unsigned int Dazidizivi::GetKeyDownFlags(unsigned short ch) {
  // Characters above 31 leave here, so the arrow, backspace and clear tests below see only control
  // codes. Tab, line feed and return count as text.
  if (ch > 31 || ch == 9 || ch == 10 || ch == 13) return kTXKeyActs | kTXKeyChangesText;
  if (ch >= kTXKeyLeft && ch <= kTXKeyDown) return kTXKeyActs | kTXKeyNoText | kTXKeyArrow;
  const TXOffsetRange& selection = fHilite->Range();
  bool selected = selection.start.offset != selection.end.offset;
  // Backspace at the very start with nothing selected, or clear without a selection, lacks
  // kTXKeyActs, and KeyDown then ignores the key.
  if ((ch == kTXBackspace && (selected || AdvanceOffset(selection.start.offset, 0) != 0)) ||
      (ch == kTXClearKey && selected))
    return kTXKeyActs | kTXKeyChangesText | kTXKeyNoText | kTXKeyDeletion;
  return kTXKeyNoText;
}

// Works out what a deletion would cover without deleting anything, and returns its length or 0.
// For backspace at a caret it moves the start of the caller's range back by one step, which is a
// whole run if that run is indivisible.
long Dazidizivi::ClearKeyDown(unsigned short ch, TXOffsetRange* range) {
  if (range->start.offset == range->end.offset) {
    if (ch != kTXBackspace) return 0;
    long step = AdvanceOffset(range->start.offset, 0);
    if (step == 0) return 0;
    range->start.offset -= step;
  }
  long deleted = range->end.offset - range->start.offset;
  long i = fRuns->OffsetToRangeIndex(range->start.offset, 0);
  TXRun* run = i >= 0 ? fRuns->Run(i) : nullptr;
  // The start is marked trailing when the run there is no longer than the deletion, as with a run
  // of 3 and 3 characters deleted. The place then belongs to the text before it.
  range->start.trailing = i >= 0 && fRuns->GetRangeLen(i) <= deleted ? 1 : 0;
  if (run != nullptr && run->IsTextRun() && fPendingRun != nullptr) fPendingRun->Assign(run);
  return deleted;
}

// Handles arrows, deletions and typed text, using flags from GetKeyDownFlags. The last two both
// end in ReplaceRange, a deletion being a replacement by no characters.
long Dazidizivi::KeyDown(const unsigned short* chars, long count, long modifiers, unsigned int keyFlags) {
  if (!(keyFlags & kTXKeyActs)) return 0;
  if (keyFlags & kTXKeyArrow) {
    fHilite->ArrowKey(static_cast<unsigned short>(chars[0] & 0xFF), modifiers);
    TXDisplay::fLastEditAction |= kTXEditActionMoved;
    // The caret has moved, so the pending run must be read again from its new place.
    fPendingRunStale = 1;
    return 0;
  }
  TXOffsetRange selection = fHilite->Range();
  long s = selection.start.offset;
  long e = selection.end.offset;
  const bool selected = s != e;
  long options = kTXReplaceShareRun;
  if (keyFlags & kTXKeyDeletion) {
    if (!selected) {
      if (count < 1 || chars[0] != kTXBackspace) return 0;
      long step = AdvanceOffset(s, 0);
      if (step == 0) return 0;
      s -= step;
    }
    long i = fRuns->OffsetToRangeIndex(s, 0);
    TXRun* run = i >= 0 ? fRuns->Run(i) : nullptr;
    long runLength = i >= 0 ? fRuns->GetRangeLen(i) : 0;
    // The pending run takes the attributes of the first deleted run before that run can vanish
    // from the list.
    if (run != nullptr && run->IsTextRun() && fPendingRun != nullptr) fPendingRun->Assign(run);
    count = 0;
    // If the run at the start is no longer than the deletion, the caret attaches to the text
    // before it.
    options = runLength <= e - s ? kTXReplaceShareRun | kTXReplaceCaretTrailing : kTXReplaceShareRun;
    if (selected && CharToLine(s, 0, nullptr) >= 0) {
      TXOffsetRange line;
      CharToLine(s, 0, &line);
      // A deletion that begins a line keeps the caret leading. A trailing caret would be placed at
      // the end of the previous line.
      if (line.start.offset == s) options = kTXReplaceShareRun;
    }
  } else {
    UpdatePendingRun();
  }
  TXReplaceParams params;
  params.Set(const_cast<unsigned short*>(chars), count);
  params.types = kTXImportText | kTXImportRuns;
  // The pending run stays with the engine, because kTXReplaceShareRun is part of each options
  // value set here and makes ReplaceRange copy it.
  params.run = fPendingRun;
  // After typed text the caret is trailing, so at a line break it stays behind the last typed
  // character.
  if (count != 0) options = kTXReplaceShareRun | kTXReplaceCaretTrailing;
  // Blanks that a word selection brought along are left in the text, so typing over a selected
  // "word " keeps the space before the next word.
  if (selected) {
    TXOffsetRange trimmed(s, e, 0, 0);
    TrimTrailingBlanks(&trimmed);
    e = trimmed.end.offset;
  }
  params.options = options;
  return ReplaceRange(s, e, &params);
}

// ----- Restyling -----

long Dazidizivi::UpdateFormatter(unsigned long changes, const TXOffsetRange& range, long* firstLine,
                                 long* lastLine) {
  // Only a change of width or height needs a new layout. For other changes, such as those that
  // leave the metrics alone, the lines to redraw are enough. The end is looked up as trailing, so
  // a range that stops at a line break does not include the line after it.
  if (changes & (kTXChangeTextWidth | kTXChangeTextHeight))
    return fFormatter->Format(range.start.offset, range.end.offset, firstLine, lastLine);
  *firstLine = CharToLine(range.start.offset, 0, nullptr);
  *lastLine = range.start.offset == range.end.offset ? *firstLine : CharToLine(range.end.offset, 1, nullptr);
  return 0;
}

// Shared by runs and rulers: the list applies the values and reports what kind of change that was,
// and this decides between layout and redrawing. The edit is closed even when the layout fails,
// with showing turned off.
long Dazidizivi::RestyleRange(TXObjectRange* list, const TXOffsetRange& range, const TXAttrValues* values,
                              long how) {
  TXEditInfo info;
  fDisplay->BeginEdit(&info);
  unsigned long changes =
      list->UpdateRangeObjects(range.start.offset, range.end.offset - range.start.offset, values, how);
  long first = -1;
  long last = -1;
  long result = UpdateFormatter(changes, range, &first, &last);
  if (result != 0) info.show = 0;
  fDisplay->EndEdit(info, first, last, nullptr);
  return result;
}

long Dazidizivi::UpdateRangeRuns(const TXOffsetRange& range, const TXAttrValues* values, long how) {
  // With an empty range no text changes. The values go to the pending run and wait there for the
  // next typed character.
  if (range.start.offset == range.end.offset) {
    if (TXRun* pending = UpdatePendingRun()) pending->Update(values, how);
    fHilite->Invalid(0);
    return 0;
  }
  // The run at the selection may be among those restyled, so the pending copy can no longer be
  // relied on.
  fPendingRunStale = 1;
  return RestyleRange(fRuns, range, values, how);
}

long Dazidizivi::UpdateRangeRulers(const TXOffsetRange& range, const TXAttrValues* values, long how) {
  // Rulers apply to whole paragraphs, so the range is widened, on a copy that leaves the caller's
  // range alone.
  TXOffsetRange paragraphs = range;
  fRulers->CharRangeToParagRange(&paragraphs.start, &paragraphs.end);
  return RestyleRange(fRulers, paragraphs, values, how);
}

// ----- Export, formatting and the display -----

long Dazidizivi::Export(TXOffsetRange* range, TXContainer* target, unsigned char types) {
  // When only rulers are exported the caller's own range is widened to whole paragraphs, so it
  // tells afterwards what was taken.
  if (types == kTXImportRulers) fRulers->CharRangeToParagRange(&range->start, &range->end);
  // The engine's lists are wrapped as a container and the target imports from it, the reverse of
  // the import in ReplaceRange.
  TXPrivateContainer source(range->start.offset, range->end.offset - range->start.offset, fRuns, fRulers,
                            fChars, fFormatter);
  TXContainerImportInfo info(types);
  return target->Import(&source, &info);
}

long Dazidizivi::Format(unsigned char formatterOnly, long start, long count) {
  // A negative count stands for the length of the whole text, measured from `start`.
  if (count < 0) count = TextLength();
  long first = -1;
  long last = -1;
  if (formatterOnly) {
    // Nothing is drawn, but the laid-out line and the caret's place may no longer hold.
    long result = fFormatter->Format(start, start + count, &first, &last);
    fDisplay->InvalidDraw();
    return result;
  }
  TXEditInfo info;
  fDisplay->BeginEdit(&info);
  long result = fFormatter->Format(start, start + count, &first, &last);
  if (result != 0) info.show = 0;
  fDisplay->EndEdit(info, first, last, nullptr);
  return result;
}

// The cases are ordered by how much they redo. A width change lays out the text from the start and
// hides the smaller changes, and a height change redoes just the frames. The result is 0 only when
// no flag was set or none remain after the range case.
long Dazidizivi::DisplayChanged(const TXDisplayChanges& changes) {
  if (changes.flags == 0) return 0;
  long first = -1;
  long last = -1;
  if (changes.flags & kTXChangeTextWidth) {
    TXEditInfo info;
    fDisplay->BeginEdit(&info);
    if (fFormatter->Format(0, -1, &first, &last) != 0) info.show = 0;
    fDisplay->EndEdit(info, first, last, nullptr);
    return 16;
  }
  fDisplay->InvalidDraw();
  if (changes.flags & kTXChangeTextHeight) {
    fFrameFormatter->Format();
    return 24;
  }
  if (changes.flags & kTXChangeFormatRange) {
    TXEditInfo info;
    fDisplay->BeginEdit(&info);
    if (fFormatter->Format(changes.range.start, changes.range.end, &first, &last) != 0) info.show = 0;
    fDisplay->EndEdit(info, first, last, nullptr);
    // The handled flag is removed and the display's record of its last edit is added, so the
    // caller learns what the new layout did.
    return (changes.flags & ~kTXChangeFormatRange) | TXDisplay::fLastEditAction;
  }
  return changes.flags;
}

void Dazidizivi::EndEdit(const TXEditInfo& info, long firstLine, long lastLine, TXOffsetPos* caret) {
  fDisplay->EndEdit(info, firstLine, lastLine, caret);
}

void Dazidizivi::Click(TXPointingDevice* pen, long modifiers, TXClickCommandInfo* info,
                       TXClickLoopCallback callback, void* context) {
  // Copied by value, because the click changes the selection that Range() refers to. Only a moved
  // start makes the pending run stale, since its attributes are read from there.
  const TXOffsetPos start = fHilite->Range().start;
  if (fHilite->Click(pen, modifiers, info, callback, context) && !(fHilite->Range().start == start))
    fPendingRunStale = 1;
}

void Dazidizivi::Activate(unsigned char active, unsigned char redraw) {
  fDisplay->Activate(active, redraw);
  // Losing activation is used as a quiet moment to compact the storage.
  if (!active) Compact();
}

void Dazidizivi::Compact() {
  fChars->Compact();
  fFormatter->Compact();
  fRuns->Compact();
  fRulers->Compact();
}
