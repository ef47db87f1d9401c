// Math expression, operator and line views.
#include "views/classes/MathViews.h"

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewInternal.h"

namespace math_views {

// Gaps every expression view starts with: 16 across and 3 down. The constructor sets them after
// the base constructor has run, so they replace any gaps the base set.
constexpr long kExpressionGap = 16;
constexpr long kExpressionSpacing = 3;

// An integer: anything else fails with the bad-type error.
long IntegerOf(Ref value) {
  // Callers pass slot values straight in, so a missing slot that reads as NIL raises here instead
  // of turning into zero.
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// Moves the pen to the first point and draws to the second, so both end points belong to the line.
void Line(long h1, long v1, long h2, long v2) {
  MoveTo(h1, v1);
  LineTo(h2, v2);
}

}  // namespace math_views

void TMathExpView::Constructor(const RefVar& context, TView* parentView) {
  TContainerView::Constructor(context, parentView);
  RefVar font(GetVar(RefVar(SymbolRef("viewFont"))));
  // Without a font frame, face and size stay 0 and the family stays unset. With one, face and size
  // must both be integers or construction fails.
  if (IsFrame(font)) {
    fontFamily = GetFrameSlotRef(font.Get(), SymbolRef("family"));
    fontFace = math_views::IntegerOf(GetFrameSlotRef(font.Get(), SymbolRef("face")));
    fontSize = math_views::IntegerOf(GetFrameSlotRef(font.Get(), SymbolRef("size")));
  }
  horizontalGap = math_views::kExpressionGap;
  verticalGap = math_views::kExpressionSpacing;
}

// An editable expression answers key-up itself with 1, so the container does not see it. Read-only
// views and other commands take the container's path.
long TMathExpView::RealDoCommand(const RefVar& command) {
  if (CommandID(command) == kCmdKeyUp && (viewFlags & vReadOnly) == 0) return 1;
  return TContainerView::RealDoCommand(command);
}

// After a scrub that took effect, also removes the children marked as results, since a computed
// result no longer matches the changed expression.
long TMathExpView::HandleScrub(const Rect& scrub, long mode, PUnitPublic* unit, bool doIt) {
  long answer = TContainerView::HandleScrub(scrub, mode, unit, doIt);
  if (!doIt || answer == 0) return answer;
  for (long index = 0; index < children->Count(); ++index) {
    auto* child = static_cast<TView*>(children->At(index));
    RefVar data(child->DataFrame());
    if (!IsFrame(data)) continue;
    // A child counts as a result only when its isresult slot holds a nonzero integer; NIL and 0
    // both leave it in place.
    Ref result = GetFrameSlotRef(data.Get(), SymbolRef("isresult"));
    if (ISNIL(result) || math_views::IntegerOf(result) == 0) continue;
    RefVar remove(MakeCommand(kCmdRemoveData, this, static_cast<long>(child->id)));
    if (gApplication != nullptr) gApplication->DispatchCommand(remove);
    // The command may have taken the child out of the list, which moves the next one into this
    // index. Stepping back keeps that one from being skipped: after removing index 2, the old
    // index 3 is looked at as 2. The child pointer is only compared here, not followed.
    if (children->GetIdentityIndex(child) < 0) --index;
  }
  return answer;
}

void TMathOpView::Constructor(const RefVar& context, TView* parentView) {
  TDataView::Constructor(context, parentView);
  // The operator is required: a view whose mathoperator is missing or not an integer fails to
  // construct.
  mathOperator = math_views::IntegerOf(GetVar(RefVar(SymbolRef("mathoperator"))));
}

void TMathOpView::RealDraw(Rect&) {
  PenNormal();
  long top = viewBounds.top;
  long left = viewBounds.left;
  long bottom = viewBounds.bottom;
  long right = viewBounds.right;
  // Right and bottom lie one past the last pixel, hence the minus 1. With left 10 and right 21 the
  // columns are 10 to 20 and the middle is 15.
  long xMid = (left + right - 1) / 2;
  long yMid = (top + bottom - 1) / 2;
  switch (mathOperator) {
    case kMathPlus:
      math_views::Line(xMid, top, xMid, bottom - 1);
      math_views::Line(left, yMid, right - 1, yMid);
      break;
    case kMathMinus:
      math_views::Line(left, yMid, right - 1, yMid);
      break;
    case kMathTimes:
      math_views::Line(left, top, right - 1, bottom - 1);
      math_views::Line(right - 1, top, left, bottom - 1);
      break;
    case kMathDivide:
      math_views::Line(right - 1, top, left, bottom - 1);
      break;
    default:
      break;
  }
}

void TMathLineView::Constructor(const RefVar& context, TView* parentView) {
  TDataView::Constructor(context, parentView);
  RefVar frame(GetVar(RefVar(SymbolRef("mathline"))));
  // Stays a zero rectangle when no mathline frame is found, so the drawn line starts and ends at
  // the view's corner.
  line = Rect{};
  if (IsFrame(frame)) FromObject(frame, line);
}

void TMathLineView::RealDraw(Rect&) {
  PenNormal();
  long left = viewBounds.left;
  long top = viewBounds.top;
  // Only the differences between the sides count, so the stored line can sit anywhere. A line with
  // left 5, right 45 and equal top and bottom, in a view at (100, 20), runs to (140, 20).
  math_views::Line(left, top, left + line.right - line.left, top + line.bottom - line.top);
}

// Ties each class number to a factory for its view; the numbers must agree with what ClassID
// answers.
void RegisterMathViewClasses() {
  RegisterViewClass(kMathExpViewClass, [] { return static_cast<TView*>(new TMathExpView); });
  RegisterViewClass(kMathOpViewClass, [] { return static_cast<TView*>(new TMathOpView); });
  RegisterViewClass(kMathLineViewClass, [] { return static_cast<TView*>(new TMathLineView); });
}
