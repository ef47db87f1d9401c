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

long TXDisplay::fDrawVisLevel = 0;
long TXDisplay::fLastEditAction = 0;

void TXDisplay::Start() {
  fDrawVisLevel = 0;
  fLastEditAction = 0;
}

TXDisplay::TXDisplay() : fViewRgn(NewRgn()) {}

TXDisplay::~TXDisplay() {
  delete fFrames;
  delete fLine;
  if (fViewRgn != nullptr) DisposeRgn(fViewRgn);
}

void TXDisplay::InvalidDraw() {
  if (fHilite != nullptr) fHilite->Invalid(0);
  if (fLine != nullptr) fLine->Invalidate();
}

void TXDisplay::SetViewRgn(RgnHandle region) {
  if (fViewRgn != nullptr) CopyRgn(region, fViewRgn);
}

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

void TXDisplay::BeginEdit(TXEditInfo* info) {
  info->show = 1;
  info->frameCount = fFrames != nullptr ? fFrames->Formatter()->GetCountFrames() : 0;
  info->hiliteState = fHilite != nullptr ? fHilite->State() : 0;
  if (fFrames != nullptr) fFrames->Formatter()->BeginEdit();
  if (!DrawingEnabled()) {
    info->savedClip = -1;
    return;
  }
  info->savedClip = 0;
  fLastEditAction = 0;
  InvalidDraw();
}

void TXDisplay::EndEdit(const TXEditInfo& info, long from, long, TXOffsetPos* selection) {
  fLastEditAction |= kTXEditActionEdited | kTXEditActionMoved;
  if (selection != nullptr && fHilite != nullptr) {
    TXOffsetPos position = *selection;
    fHilite->AdjustCharOffset(&position);
    fHilite->SetHiliteRange(TXOffsetRange(position, position), 1, 0);
  }
  if (info.savedClip == -1) {
    if (fFrames != nullptr) fFrames->Formatter()->EndEdit();
    return;
  }
  if (info.show && DrawingEnabled()) {
    // Frames added by the edit are drawn whole.
    if (fFrames->Formatter()->GetCountFrames() > info.frameCount) fLastEditAction |= kTXEditActionInvalidated;
    bool scrolled = CheckScroll(1);
    // The changed lines and everything below them are drawn again.
    Rect area = ViewBounds();
    if (from >= 0 && !scrolled) {
      Rect line;
      if (fFrames->GetLineBounds(from, &line) && line.top > area.top) area.top = line.top;
    }
    if (!scrolled && HasPort()) {
      // The blank below the text is part of what changed when the text grew shorter.
      TXDrawEnv env;
      SetDrawEnv(&env);
      EraseRect(&area);
      Draw(area);
      RestoreDrawEnv(env);
    }
  }
  fFrames->Formatter()->EndEdit();
}

// ----- Scrolling -----

void TXDisplay::GetScrolledValues(TXLongPoint* scrolled) const {
  *scrolled = fFrames->Scrolled();
}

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
  GrafPort* port = fRoot->GetTextPort();
  env->savedOrigin = Point{port->portRect.top, port->portRect.left};
  env->savedClip = NewRgn();
  if (env->savedClip != nullptr) GetClip(env->savedClip);
  SetOrigin(0, 0);
  SetClip(fViewRgn);
}

void TXDisplay::RestoreDrawEnv(const TXDrawEnv& env) {
  if (--fDrawNesting > 0) return;
  if (env.savedClip != nullptr) {
    SetClip(env.savedClip);
    DisposeRgn(env.savedClip);
  }
  SetOrigin(env.savedOrigin.h, env.savedOrigin.v);
  SetPort(env.previousPort);
}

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
  RestoreDrawEnv(env);
}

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
    for (long i = 0; i < groups.Count(); ++i)
      DrawLineGroup(*reinterpret_cast<const TXSectLine*>(groups.GetElementPtr(i)));
    SetClip(saved);
  }
  DisposeRgn(saved);
  return visible;
}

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

void TXDisplay::CharToPoint(long offset, unsigned char trailing, TXLongPoint* point, long* height,
                            long* ascent) {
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
  return fLine->PixelToCharacter(static_cast<int>((point.h - bounds.left) << 16), out);
}
