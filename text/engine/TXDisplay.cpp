// The display's bracketing of edits.
#include "text/engine/TXDisplay.h"

#include "graphics/GrafPorts.h"
#include "graphics/Rectangles.h"
#include "graphics/Shapes.h"
#include "text/engine/Dazidizivi.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXHilite.h"
#include "text/engine/TXLine.h"
#include "text/engine/TXRun.h"

#include <algorithm>
#include <cstdlib>

// Brings the screen in step with a document's text by laying out, drawing, scrolling and
// hit-testing its lines through the frames, the formatter and the hilite. An edit is bracketed:
// BeginEdit hides the hilite and has the frames in view record their movement, and EndEdit reads
// those records to copy, redraw or invalidate each frame. Drawing runs between SetDrawEnv and
// RestoreDrawEnv, which may nest. A single TXLine holds the layout of one line at a time, so
// DoLineLayout comes before each use of it. The two static fields below are shared by all
// displays.
long TXDisplay::fDrawVisLevel = 0;
// Bits describing what the last edit did. BeginEdit clears them only when drawing is enabled, so
// during edits made with drawing disabled they accumulate.
long TXDisplay::fLastEditAction = 0;

void TXDisplay::Start() {
  fDrawVisLevel = 0;
  fLastEditAction = 0;
}

TXDisplay::TXDisplay() : fViewRgn(NewRgn()) {}

// The frames are deleted here, including those the caller passed to SetHandlers, so the caller
// must not delete them too. The hilite, root, formatter and rulers are left alone.
TXDisplay::~TXDisplay() {
  delete fFrames;
  delete fLine;
  if (fViewRgn != nullptr) DisposeRgn(fViewRgn);
}

// The level is a counter: each call must be matched by one EnableDrawing. At -2, for example, one
// EnableDrawing gives -1 and drawing is still off; the second gives 0 and turns it on.
void TXDisplay::DisableDrawing() {
  --fDrawVisLevel;
  if (fHilite != nullptr) fHilite->DisableDrawing();
}

void TXDisplay::EnableDrawing() {
  ++fDrawVisLevel;
  if (fHilite != nullptr) fHilite->EnableDrawing();
}

// Drops what is cached about positions, namely the hilite's caret and the laid-out line. Needed
// whenever the lines or the scroll position change, since CharToPoint would otherwise answer from
// the old caret.
void TXDisplay::InvalidDraw() {
  if (fHilite != nullptr) fHilite->Invalid(0);
  if (fLine != nullptr) fLine->Invalidate();
}

// The region is copied, so the caller keeps its own. Focus installs the copy as the clip with the
// origin at 0,0, so it must be given in those coordinates.
void TXDisplay::SetViewRgn(RgnHandle region) {
  if (fViewRgn != nullptr) CopyRgn(region, fViewRgn);
}

// Must run before anything that draws or measures, as those methods use fFrames, fFormatter and
// fLine. When the caller has no frames, a TXMonoFrame is made and handed back through 'frames';
// either way the display owns them from here on.
void TXDisplay::SetHandlers(TXHilite* hilite, Dazidizivi* root, TXFormatter* formatter, TXFrames** frames,
                            TXRulerRange* rulers) {
  fHilite = hilite;
  fRoot = root;
  fFormatter = formatter;
  if (*frames == nullptr) *frames = new TXMonoFrame;
  fFrames = *frames;
  fRulers = rulers;
  fLine = new TXLine(root, rulers);
}

// A text without a port of its own (an engine not yet shown) is never drawn into another's port.
bool TXDisplay::HasPort() const {
  return fRoot != nullptr && fRoot->TXStyledText::GetTextPort() != nullptr;
}

bool TXDisplay::DrawingEnabled() const {
  return fDrawVisLevel >= 0;
}

void TXDisplay::Activate(unsigned char active, unsigned char redraw) {
  if (fHilite != nullptr) fHilite->Activate(active, redraw);
}

// Opens an edit and fills 'info', which must reach the matching EndEdit unchanged except for
// 'show', which may be cleared to suppress the drawing. The frame count and hilite state are taken
// first because the edit changes the one and this method the other.
void TXDisplay::BeginEdit(TXEditInfo* info) {
  info->show = 1;
  info->frameCount = fFrames != nullptr ? fFrames->Formatter()->GetCountFrames() : 0;
  info->hiliteState = fHilite != nullptr ? fHilite->State() : 0;
  if (fFrames != nullptr) fFrames->Formatter()->BeginEdit();
  // The lines may change even when nothing is drawn: the cached caret is recomputed afterwards.
  if (fHilite != nullptr) fHilite->Invalid(0);
  if (!DrawingEnabled()) {
    // Marks an edit begun without drawing. EndEdit then only closes the formatter's edit, even if
    // drawing has been enabled in between, because no frame was caught and the hilite was not
    // hidden.
    info->savedClip = -1;
    return;
  }
  info->savedClip = 0;
  fLastEditAction = 0;
  // The hilite is taken off before any line changes and put back once they are drawn.
  if (fHilite != nullptr) fHilite->SetHiliteState(kTXHiliteHidden);
  InvalidDraw();
  // Every frame in view reports how its lines moved during the edit.
  if (fFrames == nullptr) return;
  TXSectFrames frames;
  fFrames->SectFrames(ViewBounds(), &frames);
  for (long frame = frames.GetNextFrame(); frame >= 0; frame = frames.GetNextFrame())
    fFrames->Formatter()->CatchFrame(frame);
}

// Closes the edit begun with 'info'. 'from' and 'to' are the first and last changed lines, both
// included; a negative 'from' means no line range is given, and the frames are then updated from
// their recorded shifts alone. Every path ends the formatter's edit, and does so last, since the
// edit records are read from it until then.
void TXDisplay::EndEdit(const TXEditInfo& info, long from, long to, TXOffsetPos* selection) {
  fLastEditAction |= kTXEditActionEdited | kTXEditActionMoved;
  // The caret is set while the hilite is still hidden, so that restoring the state further down
  // shows it at the new place.
  if (selection != nullptr && fHilite != nullptr) {
    TXOffsetPos position = *selection;
    fHilite->AdjustCharOffset(&position);
    fHilite->SetHiliteRange(TXOffsetRange(position, position), 1, 0);
  }
  if (info.savedClip == -1) {
    if (fFrames != nullptr) fFrames->Formatter()->EndEdit();
    return;
  }
  TXFrameFormatter* formatter = fFrames->Formatter();
  // The hilite was hidden by BeginEdit, so its state has to be put back even though nothing is
  // drawn.
  if (!info.show || !DrawingEnabled()) {
    if (fHilite != nullptr) fHilite->SetHiliteState(info.hiliteState);
    formatter->EndEdit();
    return;
  }
  if (!HasPort()) {
    // Nothing to draw into: only the scroll position is kept inside the text.
    CheckScroll(1);
    if (fHilite != nullptr) fHilite->SetHiliteState(info.hiliteState);
    formatter->EndEdit();
    return;
  }
  TXDrawEnv env;
  SetDrawEnv(&env);
  const long frameCount = formatter->GetCountFrames();
  for (TXFrameEditInfo* record = formatter->GetNextFrameEditInfo(); record != nullptr;
       record = formatter->GetNextFrameEditInfo()) {
    // The edit removed this frame, so there is no text left to lay out for it; its whole area is
    // invalidated instead.
    if (record->frame >= frameCount) record->flags |= kTXFrameInvalWhole;
    if (record->flags & 255) {
      fFrames->InvalFramePart(record->frame, static_cast<int>(record->flags), record->part, nullptr);
      fLastEditAction |= kTXEditActionInvalidated;
      // A frame invalidated as a whole needs no drawing now. With only a part invalidated, the
      // remaining steps still run for its text.
      if (record->flags & kTXFrameInvalWhole) continue;
    }
    if (record->flags & kTXFrameRedrawText) {
      DrawFrameText(record->frame, nullptr);
      continue;
    }
    const long shift = record->topShift + record->heightChange;
    if (from < 0) {
      if (record->topShift != 0)
        ScrollFrame(*record);
      else if (record->bottomShift != 0)
        UpdateOverflowLines(*record);
      continue;
    }
    TXOffsetPair lines;
    if (!formatter->GetFrameLineRange(record->frame, &lines)) {
      // A frame left without lines shows nothing of what it held.
      DrawFrameText(record->frame, nullptr);
      continue;
    }
    // All the frame's lines changed, so no pixels can be reused. A single changed line (from ==
    // to) is left to the next branch.
    if (lines.start >= from && lines.end <= to && from != to) {
      DrawFrameText(record->frame, nullptr);
    } else if (from <= lines.end && to >= lines.start) {
      const long first = std::max(from, lines.start);
      const long last = std::min(to, lines.end);
      const long above = first > lines.start ? formatter->GetLinesHeight(lines.start, first - 1) : 0;
      if (from != to && to >= lines.end) {
        TXLongRect text;
        fFrames->GetAbsTextBounds(record->frame, &text);
        RedrawFramePart(record->frame, text.top + above, text.bottom);
      } else {
        FrameEndEdit(*record, above, formatter->GetLinesHeight(first, last));
        if (record->bottomShift != 0) UpdateOverflowLines(*record);
      }
    } else if (lines.start > to) {
      // The frame lies wholly after the changes: its lines are the same and at most moved.
      if (shift != 0 || record->bottomShift != 0) ScrollFrame(*record);
    } else {
      // The frame lies wholly before the changes, so only the space under its last line can be out
      // of date.
      EraseFrameBottom(record->frame);
    }
  }
  // Frames that the edit added are drawn by the view's next update.
  if (frameCount > info.frameCount) {
    TXSectFrames frames;
    fFrames->SectFrames(ViewBounds(), &frames);
    for (long frame = frames.GetNextFrame(); frame >= 0; frame = frames.GetNextFrame()) {
      if (frame < info.frameCount || frame >= frameCount) continue;
      fFrames->InvalFramePart(frame, kTXFrameInvalWhole, 0, nullptr);
      fLastEditAction |= kTXEditActionInvalidated;
    }
  }
  CheckScroll(1);
  if (fHilite != nullptr) fHilite->SetHiliteState(info.hiliteState);
  RestoreDrawEnv(env);
  formatter->EndEdit();
}

// ----- Bringing frames up to date after an edit -----

bool TXDisplay::RedrawFramePart(long frame, long top, long bottom) {
  if (bottom <= top) return false;
  TXLongRect text;
  fFrames->GetAbsTextBounds(frame, &text);
  Rect area;
  fFrames->AbsToDraw(TXLongRect{top, text.left, bottom, text.right}, &area);
  return DrawFrameText(frame, &area);
}

// Clears what remains below the frame's last line when its text no longer fills the rectangle; a
// full frame is left as it is.
void TXDisplay::EraseFrameBottom(long frame) {
  TXLongRect text;
  fFrames->GetAbsTextBounds(frame, &text);
  long end = text.top + fFrames->Formatter()->GetFrameTextHeight(frame);
  if (end < text.bottom) RedrawFramePart(frame, end, text.bottom);
}

// Handles lines that crossed the frame's bottom edge while those above stayed in place. A negative
// bottomShift means lines were pulled in: with a text height now 200 and a bottomShift of -24, the
// old text ended at 176, and drawing starts there. Otherwise the bottom is just cleared.
void TXDisplay::UpdateOverflowLines(const TXFrameEditInfo& record) {
  if (record.topShift + record.heightChange == 0 && record.bottomShift < 0) {
    TXLongRect text;
    fFrames->GetAbsTextBounds(record.frame, &text);
    long oldEnd = text.top + fFrames->Formatter()->GetFrameTextHeight(record.frame) + record.bottomShift;
    RedrawFramePart(record.frame, oldEnd, text.bottom);
  } else {
    EraseFrameBottom(record.frame);
  }
}

// Copies the pixels of abs (absolute coordinates, within the view) by dv; the uncovered area goes to
// exposed (drawing coordinates), which is empty when nothing of abs is in view.
bool TXDisplay::CopyFramePixels(const TXLongRect& abs, long dv, Rect* exposed) {
  *exposed = Rect{0, 0, 0, 0};
  Rect area;
  fFrames->AbsToDraw(abs, &area);
  Rect view = ViewBounds();
  if (!SectRect(&area, &view, &area)) return false;
  RgnHandle update = NewRgn();
  if (update == nullptr) return false;
  // A positive dv moves the pixels down. The bounding box is taken before the region is disposed
  // of, as it lives inside it.
  bool any = TXScrollRect(area, 0, dv, update, 0) != 0;
  if (any) *exposed = (*update)->rgnBBox;
  DisposeRgn(update);
  return any;
}

// Redraws what a pixel copy uncovered; lines pulled up into the frame are drawn with it.
void TXDisplay::UpdateScrolledArea(const Rect& exposed, const TXFrameEditInfo& record) {
  TXLongRect area;
  fFrames->DrawToAbs(exposed, &area);
  // The copied pixels hold nothing of lines that have just entered the frame, so the band is
  // widened to run from the old end of the text to the frame's bottom.
  if (record.bottomShift < 0) {
    TXLongRect text;
    fFrames->GetAbsTextBounds(record.frame, &text);
    long oldEnd = text.top + fFrames->Formatter()->GetFrameTextHeight(record.frame) + record.bottomShift;
    area.top = std::min(area.top, oldEnd);
    area.bottom = std::max(area.bottom, text.bottom);
  }
  RedrawFramePart(record.frame, area.top, area.bottom);
}

// Updates a frame whose own lines did not change but moved by topShift + heightChange. A move of
// at least the frame's height leaves no pixels to reuse, so the text is drawn anew.
void TXDisplay::ScrollFrame(const TXFrameEditInfo& record) {
  const long shift = record.topShift + record.heightChange;
  TXLongRect text;
  fFrames->GetAbsTextBounds(record.frame, &text);
  if (std::abs(shift) >= text.bottom - text.top) {
    DrawFrameText(record.frame, nullptr);
    return;
  }
  if (shift != 0) {
    // The frame's text rectangle moves as one; what leaves it at one end is uncovered at the other.
    Rect exposed;
    if (CopyFramePixels(text, shift, &exposed)) UpdateScrolledArea(exposed, record);
  } else if (record.bottomShift < 0) {
    UpdateOverflowLines(record);
    return;
  }
  if (record.bottomShift >= 1) EraseFrameBottom(record.frame);
}

// Updates a frame in which some lines changed and others stayed. 'above' is the height of the
// unchanged lines before them and changedHeight the new height of the changed ones. The lines
// below are moved by copying pixels, and the changed band is redrawn.
void TXDisplay::FrameEndEdit(const TXFrameEditInfo& record, long above, long changedHeight) {
  TXLongRect text;
  fFrames->GetAbsTextBounds(record.frame, &text);
  const long top = text.top + above;
  const long shift = record.topShift + record.heightChange;
  if (changedHeight < 0 || std::abs(shift) >= text.bottom - text.top) {
    RedrawFramePart(record.frame, top, text.bottom);
    return;
  }
  TXLongRect changed{top, text.left, top + changedHeight, text.right};
  if (shift != 0) {
    // The lines below the changed ones only moved: their pixels are copied.
    long below = top + changedHeight - shift;
    if (below >= text.bottom) {
      RedrawFramePart(record.frame, top, text.bottom);
      return;
    }
    TXLongRect moved{std::max(below, top), text.left, text.bottom, text.right};
    // For an upward move the rectangle must also take in the destination. A line shrinking from 32
    // to 20 at top 100 gives below 132 and shift -12, so the rectangle starts at 120, where the
    // line below now belongs.
    if (shift < 0) moved.top += shift;
    Rect exposed;
    if (CopyFramePixels(moved, shift, &exposed)) {
      TXLongRect area;
      fFrames->DrawToAbs(exposed, &area);
      // Moving down uncovers a gap next to the changed lines, so both are drawn in one pass. In
      // the growing example the gap is 120 to 132 and the changed band 100 to 132. If the joined
      // band cannot be drawn, the gap is tried alone.
      if (shift > 0 && record.bottomShift >= 0) {
        changed.top = std::min(changed.top, area.top);
        changed.bottom = std::max(changed.bottom, area.bottom);
        if (!RedrawFramePart(record.frame, changed.top, changed.bottom))
          RedrawFramePart(record.frame, area.top, area.bottom);
        return;
      }
      UpdateScrolledArea(exposed, record);
    }
  }
  RedrawFramePart(record.frame, changed.top, changed.bottom);
}

// ----- Scrolling -----

void TXDisplay::GetScrolledValues(TXLongPoint* scrolled) const {
  *scrolled = fFrames->Scrolled();
}

// Cuts the wanted move to what the text allows. Positive values go back towards the start and stop
// at the current offset; negative ones go on and stop when the end of the text meets the view's
// edge. With a total of 1000, an offset of 300 and a view of 400, -500 becomes -300 and 500
// becomes 300.
void TXDisplay::AdjustScrollValues(TXLongPoint* delta) {
  const TXLongPoint& scrolled = fFrames->Scrolled();
  Rect view = ViewBounds();
  auto limit = [](long wanted, long offset, long total, long extent) {
    if (wanted > 0) return std::min(wanted, offset);
    long room = total - offset - extent;
    return room <= 0 ? 0 : std::max(wanted, -room);
  };
  delta->v = limit(delta->v, scrolled.v, fFrames->GetTotalHeight(), view.bottom - view.top);
  delta->h = limit(delta->h, scrolled.h, fFrames->GetTotalWidth(), view.right - view.left);
}

// On return 'delta' holds the move actually made. The frames' offset and the caches are updated
// before the drawing test, so a scroll with drawing disabled still counts.
void TXDisplay::Scroll(TXLongPoint* delta) {
  AdjustScrollValues(delta);
  if (delta->v == 0 && delta->h == 0) return;
  fFrames->FramesScrolled(delta->h, delta->v);
  InvalidDraw();
  if (!DrawingEnabled() || !HasPort()) return;
  TXDrawEnv env;
  SetDrawEnv(&env);
  RgnHandle exposed = NewRgn();
  Rect view = ViewBounds();
  if (exposed != nullptr && TXScrollRect(view, delta->h, delta->v, exposed, 0)) {
    // The box of the uncovered region is redrawn, not its exact shape; after a move in both
    // directions the region is an L and its box can be the whole view. Draw opens its own
    // environment, which here is a nested one.
    Rect strip = (*exposed)->rgnBBox;
    EraseRect(&strip);
    Draw(strip);
  }
  if (exposed != nullptr) DisposeRgn(exposed);
  RestoreDrawEnv(env);
}

// ----- Drawing -----

void TXDisplay::SetDrawEnv(TXDrawEnv* env) {
  if (fDrawNesting++ > 0) return;
  GetPort(&env->previousPort);
  SetPort(fRoot->GetTextPort());
  env->savedClip = Focus(&env->savedOrigin);
}

void TXDisplay::RestoreDrawEnv(const TXDrawEnv& env) {
  if (--fDrawNesting > 0) return;
  UnFocus(env.savedClip, env.savedOrigin);
  SetPort(env.previousPort);
}

// The port rectangle's top left is the current origin, kept so that UnFocus can set it back.
RgnHandle TXDisplay::Focus(Point* savedOrigin) {
  GrafPort* port = GetCurrentPort();
  *savedOrigin = Point{port->portRect.top, port->portRect.left};
  RgnHandle savedClip = TXTakeScratchRegion();
  if (savedClip != nullptr) GetClip(savedClip);
  SetOrigin(0, 0);
  SetClip(fViewRgn);
  return savedClip;
}

void TXDisplay::UnFocus(RgnHandle savedClip, Point savedOrigin) {
  if (savedClip != nullptr) {
    SetClip(savedClip);
    TXGiveBackScratchRegion(savedClip);
  }
  SetOrigin(savedOrigin.h, savedOrigin.v);
}

// Draws the frames' text and the frames themselves where they meet 'area', then the hilite on top.
// The order matters because DrawFrameText erases its background first.
void TXDisplay::Draw(const Rect& area) {
  if (fDrawVisLevel < 0 || !HasPort()) return;
  TXDrawEnv env;
  SetDrawEnv(&env);
  TXSectFrames frames;
  fFrames->SectFrames(area, &frames);
  for (long frame = frames.GetNextFrame(); frame >= 0; frame = frames.GetNextFrame()) {
    DrawFrameText(frame, &area);
    fFrames->Draw(frame);
  }
  // The hilite is drawn over the area alone: outside it, it is on the screen already.
  if (fHilite != nullptr) {
    Rect clip = area;
    RgnHandle saved = NewRgn();
    if (saved != nullptr) {
      if (TXClipFurther(&clip, saved)) {
        fHilite->Draw();
        SetClip(saved);
      }
      DisposeRgn(saved);
    }
  }
  RestoreDrawEnv(env);
}

void TXDisplay::GetLineHilite(long line, const TXOffsetRange& range, TXLineHilite* out,
                              unsigned char toEdges) {
  DoLineLayout(line);
  fLine->GetLineHilite(range, out, toEdges);
}

// Erases and redraws the lines of one frame that meet 'area', or the frame's whole text when it is
// null. Lines cut by the area's edge are drawn in full and trimmed by the clip. Returns true only
// when some of it was visible; the callers use false to try another area. The caller must have set
// the drawing environment.
bool TXDisplay::DrawFrameText(long frame, const Rect* area) {
  Rect r;
  fFrames->GetTextBounds(frame, &r);
  if (area != nullptr && !SectRect(&r, area, &r)) return false;
  if (!TXCalcClipRect(&r)) return false;
  TXArray groups(sizeof(TXSectLine), 2);
  long first = 0;
  long count = 0;
  if (!fFrames->SectLines(&r, frame, &first, &count, &groups)) return false;
  RgnHandle saved = NewRgn();
  if (saved == nullptr) return false;
  bool visible = TXClipFurther(&r, saved) != 0;
  if (visible) {
    EraseRect(&r);
    // Each group is drawn from a copy: drawing may allocate (characters on a store are read through
    // their large binary's pages) and so move the unlocked block of groups under a reference to it.
    for (long i = 0; i < groups.Count(); ++i) {
      TXSectLine group;
      groups.CopyTo(i, 1, &group);
      DrawLineGroup(group);
    }
    SetClip(saved);
  }
  DisposeRgn(saved);
  return visible;
}

// The lines of a group share one height and ascent, so a single rectangle steps down from line to
// line: 100 to 112, then 112 to 124, and so on.
void TXDisplay::DrawLineGroup(const TXSectLine& group) {
  Rect line = group.rect;
  const long height = line.bottom - line.top;
  for (long i = 0; i < group.count; ++i) {
    DoLineLayout(group.firstLine + i);
    fLine->Draw(line, static_cast<int>(group.ascent));
    line.top = static_cast<int16_t>(line.top + height);
    line.bottom = static_cast<int16_t>(line.bottom + height);
  }
}

// Brings the view back when the text has become too short for the scroll position. Scrolled 300 in
// a view of 400 with 600 of text left, 100 lies past the end, and the positive excess scrolls back
// by that much. An unscrolled direction has nothing to give back.
bool TXDisplay::CheckScroll(unsigned char redraw) {
  const TXLongPoint scrolled = fFrames->Scrolled();
  if (scrolled.v == 0 && scrolled.h == 0) return false;
  Rect view = ViewBounds();
  TXLongPoint excess;
  if (scrolled.v != 0)
    excess.v = std::max(0L, scrolled.v + (view.bottom - view.top) - fFrames->GetTotalHeight());
  if (scrolled.h != 0)
    excess.h = std::max(0L, scrolled.h + (view.right - view.left) - fFrames->GetTotalWidth());
  if (excess.v == 0 && excess.h == 0) return false;
  if (redraw) {
    Scroll(&excess);
  } else {
    fFrames->FramesScrolled(excess.h, excess.v);
    InvalidDraw();
  }
  return true;
}

// Tells whether the baseline at one end of the selection is in view, and otherwise gives the
// scroll that would centre it; nothing is scrolled here. In a view from 0 to 400, a baseline at
// 700 gives 400 - 700 - 200 = -500, which brings it to 200.
bool TXDisplay::IsHiliteVisible(TXLongPoint* scroll, unsigned char atEnd) {
  const TXOffsetRange& range = fHilite->Range();
  const TXOffsetPos& position = atEnd ? range.end : range.start;
  TXLongPoint point;
  long height = 0;
  long ascent = 0;
  CharToPoint(position.offset, position.trailing, &point, &height, &ascent);
  long baseline = point.v + ascent;
  TXLongRect view;
  fFrames->DrawToAbs(ViewBounds(), &view);
  scroll->v = baseline < view.top || baseline > view.bottom
                  ? view.bottom - baseline - (view.bottom - view.top) / 2
                  : 0;
  scroll->h =
      point.h < view.left || point.h > view.right ? view.right - point.h - (view.right - view.left) / 2 : 0;
  return scroll->v == 0 && scroll->h == 0;
}

// ----- Offsets and points -----

void TXDisplay::DoLineLayout(long line) {
  TXOffsetRange range;
  fFormatter->GetLineRange(line, &range);
  fLine->DoLineLayout(range.start.offset, range.end.offset - range.start.offset,
                      fFrames->GetLineMaxWidth(line));
}

// Gives the absolute position of a character edge: the top of its line and the pixel within it.
// 'height' and 'ascent' may be null. The cached caret carries no ascent, so asking for one forces
// the full computation.
void TXDisplay::CharToPoint(long offset, unsigned char trailing, TXLongPoint* point, long* height,
                            long* ascent) {
  // The caret's own place is cached by the selection.
  if (ascent == nullptr && fHilite != nullptr && fHilite->HasCaretAt(offset, trailing)) {
    TXLongRect caret;
    fHilite->GetCaretRect(&caret);
    point->v = caret.top;
    point->h = caret.left;
    if (height != nullptr) *height = caret.bottom - caret.top;
    return;
  }
  // With no lines the last index may be negative; raising it to 0 keeps the clamp's bounds in
  // order, which std::clamp requires.
  long last = std::max(fFormatter->GetLastLineIndex(), 0L);
  long line = std::clamp(fFormatter->Lines().OffsetToRangeIndex(offset, trailing), 0L, last);
  TXLongRect bounds;
  fFrames->GetLineBounds(line, &bounds);
  DoLineLayout(line);
  point->v = bounds.top;
  point->h = bounds.left + fLine->CharacterToPixel(offset, trailing);
  if (height != nullptr) *height = bounds.bottom - bounds.top;
  if (ascent != nullptr) {
    TXLineHeightInfo info;
    *ascent = fFrames->Formatter()->GetLineHeightInfo(line, &info) ? info.ascent : 0;
  }
}

Point TXDisplay::CharToPoint(long offset, unsigned char trailing, long* height, long* ascent) {
  TXLongPoint point;
  CharToPoint(offset, trailing, &point, height, ascent);
  return fFrames->AbsToDraw(point);
}

// Finds the character under a drawing-coordinate point and returns the run there. A point on no
// line gives offsets of -1 and a null run, which callers must check. 'outside' and 'beyond' may be
// null.
TXRun* TXDisplay::PointToChar(Point point, TXOffsetRange* out, unsigned char* outside,
                              unsigned char* beyond) {
  unsigned char outsideFlag = 0;
  unsigned char beyondFlag = 0;
  long line = fFrames->PointToLine(point, &outsideFlag, &beyondFlag);
  if (outside != nullptr) *outside = outsideFlag;
  if (beyond != nullptr) *beyond = beyondFlag;
  if (line < 0) {
    out->Set(-1, -1, 0, 0);
    return nullptr;
  }
  Rect bounds;
  fFrames->GetLineBounds(line, &bounds);
  TXRunRange* runs = fRoot->GetRuns();
  // Below the last line the answer is the end of the text, whatever the horizontal position. The
  // trailing flag makes the run lookup take the run before the end, since no character follows it.
  if (line >= fFormatter->GetLastLineIndex() && point.v >= bounds.bottom) {
    TXOffsetRange range;
    fFormatter->GetLineRange(line, &range);
    TXOffsetPos end{range.end.offset, 1};
    fHilite->AdjustCharOffset(&end);
    *out = TXOffsetRange(end, end);
    return static_cast<TXRun*>(runs->OffsetToObject(end.offset, 1));
  }
  if (line == 0 && point.v < bounds.top) {
    out->Set(0, 0, 0, 0);
    return static_cast<TXRun*>(runs->OffsetToObject(0, 0));
  }
  DoLineLayout(line);
  // The distance from the line's left edge is passed as 16.16 fixed point: 10 pixels become
  // 655360.
  return fLine->PixelToCharacter(static_cast<int>((point.h - bounds.left) << 16), out);
}
