// The edit view's caret and the placement of new children: a point resolved to a child's text or to
// the edit view's own caret, the check that drops a caret out of sight, and the snapping of a new
// child to the view's lines, its square grid and the edges of its neighbours. The caret rectangle is
// kept relative to the contents origin, so that it scrolls with the children.
#include <cstdlib>

#include "graphics/GrafPorts.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "views/classes/EditViewInternal.h"
#include "views/classes/EditViews.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

namespace edit_view_caret {

using namespace edit_view_internal;

constexpr long kSnapThreshold = 10;  // an edge difference must stay below this to snap
constexpr long kFarAway = 2147483647;
constexpr long kCaretWidth = 2;
constexpr long kCaretBelowParagraph = 5;
constexpr long kLineSnapRaise = 4;
constexpr long kRemoteRightMargin = 50;
constexpr long kRemoteVerticalMargin = 10;
constexpr long kTextOffsetMode = 2;
constexpr UniChar kProbeCharacter = 'A';

// The ascent of the view's text style.
long TextAscent(TView* view) {
  FontInfo info{};
  FontSpecInfo(RefVar(view->GetTextStyle()), &info);
  return info.ascent;
}

}  // namespace edit_view_caret

// ----- The caret rectangle -----

void TEditView::SetCaretRectGlobal(const Rect& r) {
  // The rectangle is stored less the contents origin. An unset one is stored as it stands, because
  // shifting it would change the marker in top that later tests compare with kUnsetRectTop.
  Point origin = ContentsOrigin();
  caretRect = r;
  if (r.top != kUnsetRectTop) OffsetRect(&caretRect, -origin.h, -origin.v);
}

// Adds the contents origin back to the stored corner without testing for an unset caret, so the
// result means something only while HasCaret() is true. CommandForInkWord makes that test before
// it uses the point.
Point TEditView::GetCaretGlobalTopLeft() {
  Point origin = ContentsOrigin();
  return Point{edit_view_internal::Short(caretRect.top + origin.v),
               edit_view_internal::Short(caretRect.left + origin.h)};
}

// With no caret, top and bottom get the unset marker and left and right are left untouched. A
// caller must therefore test top before it reads the sides.
void TEditView::OffsetToCaret(long, Rect* caret) {
  if (!HasCaret()) {
    caret->top = kUnsetRectTop;
    caret->bottom = kUnsetRectTop;
    return;
  }
  Point origin = ContentsOrigin();
  *caret = caretRect;
  OffsetRect(caret, origin.h, origin.v);
}

// A child that claims the point through TextContainingPoint works out the caret itself. When no
// child does, the answer is the unset marker, not the edit view's own caret.
void TEditView::PointToCaret(Point& p, Rect* caret, Rect* width) {
  TView* child = TextContainingPoint(p, width, nullptr);
  if (child != nullptr) {
    child->PointToCaret(p, caret, width);
    return;
  }
  caret->top = kUnsetRectTop;
  caret->bottom = kUnsetRectTop;
}

// ----- Finding the text at a point -----

TView* TEditView::TextContainingPoint(Point& p, Rect* width, long* score) {
  using namespace edit_view_internal;
  // The children are asked with a trial word of one letter and doIt false, so nothing is entered.
  // Its box is one pixel square at p, or as wide as the given width: a width rectangle from 10 to
  // 60 makes the probe 50 pixels wide.
  Rect probe{p.v, p.h, Short(p.v + 1), Short(p.h + 1)};
  if (width != nullptr) probe.right = Short(p.h + (width->right - width->left));
  const UniChar probeText[2] = {edit_view_caret::kProbeCharacter, 0};
  TView* best = nullptr;
  long bestScore = 0;
  TViewOperation operation(this);
  for (TView* child : ChildSnapshot(this)) {
    if (operation.Gone()) break;
    if (!StillChild(this, child) || !Visible(child)) continue;
    TDataView* data = AsData(child);
    if (data == nullptr) continue;
    long answer = data->HandleWord(probeText, 1, probe, p, 0, 0, RefVar(), false, nullptr, nullptr);
    // The highest answer wins, and on a tie the earlier child keeps its place because the test is
    // strict.
    if (answer > bestScore) {
      bestScore = answer;
      best = child;
    }
  }
  // The score is handed out before the next test, so a caller can see a score of 2 even when the
  // answer is null because a lassoed drag is under way.
  if (score != nullptr) *score = bestScore;
  if (bestScore == 0 || (bestScore == 2 && gLassoedDrag)) return nullptr;
  return best;
}

// ----- Placing the caret -----

void TEditView::HandleTap(Point& p) {
  PositionCaret(p, true);
}

// Places the caret in one of three ways: inside a child's text for a score other than 0 and 2,
// just under a child for a score of 2, or else at the point as the edit view's own caret. p is
// changed in the last two cases, so a caller that still needs the original point must keep a copy.
void TEditView::PositionCaret(Point& p, bool click) {
  using namespace edit_view_internal;
  TViewOperation operation(this);
  RemoveAllHilites();
  if (operation.Gone() || Protected(this) || gRootView == nullptr) return;
  long score = 0;
  TView* c = TextContainingPoint(p, nullptr, &score);
  TView* t = nullptr;
  if (TDataView* data = AsData(c)) t = data->GetTextView();
  if (t != nullptr && !Protected(t) && score >= 1 && score != 2) {
    t->RemoveAllHilites();
    long offset = gEditViewServices.pointToOffset != nullptr
                      ? gEditViewServices.pointToOffset(t, p, edit_view_caret::kTextOffsetMode)
                      : -1;
    // A negative offset means that no character was found. The caret goes to the start of the text
    // when p is above the view and to its end otherwise. The length is in bytes and counts the
    // terminator, so "abc" takes 8 bytes and gives 8 / 2 - 1 = 3.
    if (offset < 0) {
      offset = 0;
      if (t->viewBounds.top <= p.v) {
        Ref text = gEditViewServices.paragraphText != nullptr ? gEditViewServices.paragraphText(t) : NILREF;
        if (IsString(text)) offset = Length(text) / static_cast<long>(sizeof(UniChar)) - 1;
      }
    }
    gRootView->SetKeyView(t, offset, 0, false);
    if (click && gRootView->CaretEnabled()) FClicker();
    return;
  }
  // The child works out a caret for a point 5 pixels below its bottom edge, but the edit view
  // becomes the key view and owns that caret.
  if (score == 2 && t != nullptr) {
    p.v = Short(t->viewBounds.bottom + edit_view_caret::kCaretBelowParagraph);
    Rect r = NoRect();
    t->PointToCaret(p, &r, nullptr);
    SetCaretRectGlobal(r);
  } else {
    // The view takes a caret of its own only if something could be entered there: text or ink
    // words are recognized, a keyboard is active, or CommandForDoubleTap is about to open one and
    // has set the flag.
    if (!gAboutToOpenSoftKeyboard && TextOrInkWordsEnabled(this) == 0 && !gRootView->KeyboardActive()) return;
    const long s = lineSpacing;
    if (s != 0) {
      Point origin = ContentsOrigin();
      // The snapping is done relative to the contents origin, so that the lines scroll with the
      // children. With a spacing of 20 and v at 47, 47 + 10 = 57 goes down to 40, and the caret's
      // foot lands at 36 plus the origin.
      long v = p.v - origin.v;
      long snapped = v + (s >> 1);
      snapped -= snapped % s;
      const long height = viewBounds.bottom - viewBounds.top;
      if (snapped == 0)
        snapped = s > height ? v : s;
      else if (s > height && height < snapped)
        snapped = v;
      p.v = Short(snapped - edit_view_caret::kLineSnapRaise + origin.v);
    }
    const long ascent = edit_view_caret::TextAscent(this);
    // p.v is the baseline here: the caret stands on it and reaches up by the ascent of the view's
    // text style.
    SetCaretRectGlobal(Rect{Short(p.v - ascent), p.h, p.v, Short(p.h + edit_view_caret::kCaretWidth)});
  }
  gRootView->SetKeyView(this, 0, 0, true);
  if (click && gRootView->CaretEnabled()) FClicker();
}

// Answers whether this view is still the key view with a usable caret. While remote writing is
// off, being the key view is enough; otherwise a caret that can't be seen is cleared and the key
// view is set to null. With check set, a caret too near the edges is dropped as well.
bool TEditView::ValidateCaret(bool check) {
  if (gRootView == nullptr || gRootView->keyView != this) return false;
  if (!gRootView->GetRemoteWriting()) return true;
  GrafPort* port = GetCurrentPort();
  if (port == nullptr) return true;
  Rect c;
  OffsetToCaret(0, &c);
  RgnHandle saved = SetupVisRgn();
  Rect visible = (*port->visRgn)->rgnBBox;
  // The unset marker is tested first, because OffsetToCaret fills in only top and bottom when
  // there is no caret.
  bool unusable = c.top == kUnsetRectTop || EmptyRect(&c);
  if (!unusable) {
    TRectangularRegion caretRegion(c);
    TRegionVar inside;
    SectRgn(caretRegion, port->visRgn, inside);
    unusable = EmptyRgn(inside);
  }
  // The margins apply to the visible box. With its right edge at 320, a caret whose right side is
  // at 270 passes and one at 271 fails.
  if (!unusable && check)
    unusable = c.right > visible.right - edit_view_caret::kRemoteRightMargin ||
               c.bottom < visible.top + edit_view_caret::kRemoteVerticalMargin ||
               c.bottom > visible.bottom - edit_view_caret::kRemoteVerticalMargin;
  // The port gets its visible region back before the key view changes, so that nothing done by
  // that change is clipped to the region set up for this test.
  if (saved != nullptr) {
    CopyRgn(saved, port->visRgn);
    DisposeRgn(saved);
  }
  if (unusable) {
    ClearCaret();
    gRootView->SetKeyView(nullptr, 0, 0, false);
  }
  return gRootView->keyView == this;
}

// Finds the paragraph whose top is nearest to v, strictly above it for -1 and strictly below it
// for 1. With tops at 10, 40 and 80 and v at 40, the answers are the ones at 10 and 80. Null means
// that there is none in that direction.
TView* TEditView::MoveBetweenParagraphs(long v, long direction) {
  if (direction != -1 && direction != 1) return nullptr;
  TView* found = nullptr;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if (!child->DerivedFrom(kParagraphClass)) continue;
    const long top = child->viewBounds.top;
    if (direction == -1 && top < v && (found == nullptr || top > found->viewBounds.top)) found = child;
    if (direction == 1 && top > v && (found == nullptr || top < found->viewBounds.top)) found = child;
  }
  return found;
}

// ----- Alignment -----

int16_t AlignToGrid(long value, long spacing) {
  if (spacing == 0) return static_cast<int16_t>(value);
  return static_cast<int16_t>(((value + spacing / 2) / spacing) * spacing);
}

// Measures how far apart two ranges are: 0 when one contains the other, 1 when they overlap in
// part, and otherwise the gap. Against 10 to 20, the range 12 to 18 gives 0, 15 to 30 gives 1 and
// 26 to 40 gives 6.
long RangeDistance(long a0, long a1, long b0, long b1) {
  if ((a0 <= b0 && a1 >= b1) || (b0 <= a0 && b1 >= a1)) return 0;
  if (b0 <= a1 && a0 <= b0) return 1;
  if (b0 > a0 || a0 > b1) {
    long gap = b0 - a1;
    return gap >= 1 ? gap : a0 - b1;
  }
  return 1;
}

// Moves r, without resizing it, so that its baseline at top + offset lands on a line near y. For a
// spacing of 20 and y at 50, t is 13 + 50 = 63, which goes down to 60 and then up 3 pixels to 57.
// Without a spacing the baseline goes to y itself, and left is not gridded.
void TEditView::AlignToLineSpacing(Rect* r, long y, long offset) {
  if ((viewFlags & vClipboard) != 0) return;
  Ref spacing = GetVar(RefVar(SymbolRef("viewLineSpacing")));
  const long s = ISINT(spacing) ? static_cast<long>(RINT(spacing)) : 0;
  long h = r->left;
  long baseline = y;
  if (s > 0) {
    Point grid{0, 0};
    if (IsGridded(RefVar(SymbolRef("squaregrid")), &grid) && grid.h != 0) h = AlignToGrid(r->left, grid.h);
    const long t = (2 * s) / 3 + y;
    const long c = s <= 20 ? 3 : 4;
    baseline = t - (t % s) - c;
  }
  if (baseline != r->top + offset || h != r->left) OffsetRect(r, h - r->left, baseline - (r->top + offset));
}

// Snaps each axis on its own. Edges are compared using word, but the move is worked out for item,
// which may be a different size: with word.left at 100, item.left at 96 and a child's left at 104,
// the difference of 4 is close enough and item moves by 8.
void TEditView::AlignBounds(const Rect& word, const Rect& item, Rect* out) {
  using edit_view_caret::kFarAway;
  using edit_view_caret::kSnapThreshold;
  long bestV = kFarAway, edgeH = kSnapThreshold, dh = 0;
  long bestH = kFarAway, edgeV = kSnapThreshold, dv = 0;
  // One axis: the candidates' edge differences and the item offsets that go with them, then centres.
  auto snap = [](long d, long* best, long* edge, long* offset, const long(&diffs)[4], const long(&moves)[4],
                 long centreDiff, long centreMove) {
    if (d > *best) return;
    // A child less than half as far away as the best so far starts again from the full threshold;
    // other children have to beat the edge difference already found. If the closer child has no
    // edge or centre within reach, the limit stored in edge cancels the earlier snap.
    const long limit = d < *best / 2 ? kSnapThreshold : *edge;
    long chosen = std::labs(limit);
    long k = -1;
    for (long i = 0; i < 4; ++i) {
      if (std::labs(diffs[i]) < chosen) {
        chosen = std::labs(diffs[i]);
        k = i;
      }
    }
    if (k >= 0) {
      *edge = diffs[k];
      *offset = moves[k];
      *best = d;
    } else {
      *edge = limit;
    }
    if (std::labs(centreDiff) < std::labs(*edge)) {
      *offset = centreMove;
      *edge = centreDiff;
      *best = d;
    }
  };
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    const Rect& c = child->viewBounds;
    // Vertical distance decides which children count for the horizontal snap, and horizontal
    // distance for the vertical one, so that an item lines up with its neighbours in the same row
    // or column.
    long d = RangeDistance(c.top, c.bottom, word.top, word.bottom);
    snap(d, &bestV, &edgeH, &dh,
         {c.left - word.left, c.right - word.right, c.left - word.right, c.right - word.left},
         {c.left - item.left, c.right - item.right, c.left - item.right, c.right - item.left},
         (c.left + c.right) / 2 - (word.left + word.right) / 2,
         (c.left + c.right) / 2 - (item.left + item.right) / 2);
    d = RangeDistance(c.left, c.right, word.left, word.right);
    snap(d, &bestH, &edgeV, &dv,
         {c.top - word.top, c.bottom - word.bottom, c.top - word.bottom, c.bottom - word.top},
         {c.top - item.top, c.bottom - item.bottom, c.top - item.bottom, c.bottom - item.top},
         (c.top + c.bottom) / 2 - (word.top + word.bottom) / 2,
         (c.top + c.bottom) / 2 - (item.top + item.bottom) / 2);
  }
  // An edge value still at the threshold means that nothing was close enough, so the move found
  // for that axis is dropped.
  if (std::labs(edgeH) > kSnapThreshold - 1) dh = 0;
  if (std::labs(edgeV) > kSnapThreshold - 1) dv = 0;
  // An item past the left or top edge is moved in, whatever the snap chose. Past the right or
  // bottom it is cut off instead, so out can be smaller than item.
  if (item.left + dh < viewBounds.left) dh = viewBounds.left - item.left;
  if (item.top + dv < viewBounds.top) dv = viewBounds.top - item.top;
  *out = item;
  OffsetRect(out, dh, dv);
  out->right = std::min(out->right, viewBounds.right);
  out->bottom = std::min(out->bottom, viewBounds.bottom);
}

// ----- Recognition settings -----

TView* RecognitionViewFor(TView* view) {
  if (view == nullptr) return nullptr;
  if (gEditViewServices.getRecognitionView != nullptr) {
    TView* recognitionView = gEditViewServices.getRecognitionView(view);
    if (recognitionView != nullptr) return recognitionView;
  }
  return view;
}

// Answers a bit set: 1 for ink words, 2 for text, so 3 means both and 0 neither. The text bit
// comes from the recognition configuration only when all the vAnythingAllowed flags are set;
// otherwise the view's own text flags decide.
long TextOrInkWordsEnabled(TView* view) {
  TView* recognitionView = RecognitionViewFor(view);
  if (recognitionView == nullptr) return 0;
  const uint64_t flags = recognitionView->viewFlags;
  RefVar config(gEditViewServices.buildRecConfig != nullptr
                    ? gEditViewServices.buildRecConfig(recognitionView, flags & kRecConfigFlagsMask)
                    : NILREF);
  auto configSlot = [&](const char* name) {
    return IsFrame(config) && NOTNIL(GetProtoVariable(config, RefVar(SymbolRef(name)), nullptr));
  };
  long bits = configSlot("doInkWordRecognition") ? 1 : 0;
  bool text = (flags & vAnythingAllowed) == vAnythingAllowed ? configSlot("doTextRecognition")
                                                             : (flags & kTextRecognitionFlags) != 0;
  if (text) bits |= 2;
  return bits;
}
