// The view functions for scripts: their registration by host name, the frame of methods that every view
// inherits through the root view, and the functions themselves. Each receives the receiver first (for a
// method, the view's context frame). They are registered in every run, but the root view exists only
// once the views start: until then a function that needs a view answers as it does for a frame with
// no view (NIL, or "nil view"), and none of them reaches for the missing root view.
#pragma once

#include "objects/Objects.h"

class PStrokePublic;
class PUnitPublic;
class TView;

// Registers the view functions in their fixed order (the functions of the other view groups among
// them), stores `IdleViews` in the global functions frame, defines `Visible` and makes the root view's
// template take its methods from `MakeViewMethods`. Registering again rebinds the same functions.
void RegisterViewNatives();
// The view functions registered after the others.
void RegisterViewExtraNatives();
// The methods frame: one native function for each method whose host function is bound, and `Open`
// and `Toggle` compiled from source.
Ref MakeViewMethods();

// Sends a command with a parameter to the frame's view: 0 when the frame has no view of its own, else
// the view's answer.
long SendViewCommand(const RefVar& frame, unsigned long id, const RefVar& parameter);

// The view of the receiver (none before the views start) and the view that must exist ("nil view").
TView* ReceiverView(const RefVar& receiver);
TView* RequiredView(const RefVar& receiver);
// The context frame of a view; NIL for none.
Ref ContextOf(TView* view);
// The live unit a script passes as its address ("nil unit" for anything else), and that unit's stroke
// ("nil stroke" when it has none).
PUnitPublic* UnitArgument(const RefVar& unit);
PStrokePublic* UnitStrokeArgument(const RefVar& unit);

// Small functions.
Ref FTableLookup(const RefVar& rcvr, const RefVar& table, const RefVar& key);
Ref FRelBounds(const RefVar& rcvr, const RefVar& left, const RefVar& top, const RefVar& width,
               const RefVar& height);
Ref FSetBounds(const RefVar& rcvr, const RefVar& left, const RefVar& top, const RefVar& right,
               const RefVar& bottom);
Ref FUnionPoint(const RefVar& rcvr, const RefVar& bounds, const RefVar& x, const RefVar& y);
Ref FBubbleArraySlot(const RefVar& rcvr, const RefVar& array, const RefVar& from, const RefVar& to);
Ref FMatchedChar(const RefVar& rcvr, const RefVar& character, const RefVar& code);
Ref FIdleViews(const RefVar& rcvr);

// The view tree, visibility and effects.
Ref RealOpenX(const RefVar& frame, bool bypassModal);
Ref FOpenX(const RefVar& rcvr);
Ref FShowX(const RefVar& rcvr);
Ref FHideX(const RefVar& rcvr);
Ref FCloseX(const RefVar& rcvr);
Ref FToggleX(const RefVar& rcvr);
Ref FRedoChildrenX(const RefVar& rcvr);
Ref FSyncChildrenX(const RefVar& rcvr);
Ref FAddView(const RefVar& rcvr, const RefVar& parent, const RefVar& viewTemplate);
Ref FAddStepView(const RefVar& rcvr, const RefVar& parent, const RefVar& viewTemplate);
Ref FRemoveView(const RefVar& rcvr, const RefVar& parent, const RefVar& child);
Ref FRemoveStepView(const RefVar& rcvr, const RefVar& parent, const RefVar& child);
Ref FMoveBehindX(const RefVar& rcvr, const RefVar& other);
Ref FGlobalBoxX(const RefVar& rcvr);
Ref FLocalBoxX(const RefVar& rcvr);
Ref FVisibleBox(const RefVar& rcvr);
Ref FGetDrawBoxX(const RefVar& rcvr);
Ref FTieViews(const RefVar& rcvr, const RefVar& main, const RefVar& dependent, const RefVar& message);
Ref FDragX(const RefVar& rcvr, const RefVar& unit, const RefVar& limitBounds);
Ref FDragAndDrop(const RefVar& rcvr, const RefVar& unit, const RefVar& bounds, const RefVar& pinBounds,
                 const RefVar& copy, const RefVar& dragInfo);
Ref FDragAndDropLtd(const RefVar& rcvr, const RefVar& unit, const RefVar& bounds, const RefVar& limits,
                    const RefVar& copy, const RefVar& dragInfo);
Ref FEffectX(const RefVar& rcvr, const RefVar& effect, const RefVar& hide, const RefVar& sound,
             const RefVar& message, const RefVar& args);
Ref FSlideEffectX(const RefVar& rcvr, const RefVar& distance, const RefVar& mode, const RefVar& sound,
                  const RefVar& message, const RefVar& args);
Ref FRevealEffectX(const RefVar& rcvr, const RefVar& distance, const RefVar& bounds, const RefVar& sound,
                   const RefVar& message, const RefVar& args);
Ref FDeleteX(const RefVar& rcvr, const RefVar& message, const RefVar& args);
Ref FDoScrubEffect(const RefVar& rcvr, const RefVar& unit);
Ref FDoPopup(const RefVar& rcvr, const RefVar& items, const RefVar& xOrBounds, const RefVar& y,
             const RefVar& context);

// Hilites, the caret and tracking.
Ref FTrackHiliteX(const RefVar& rcvr, const RefVar& unit);
Ref FTrackButtonX(const RefVar& rcvr, const RefVar& unit);
Ref FSetHiliteNoUpdateX(const RefVar& rcvr, const RefVar& start, const RefVar& end, const RefVar& unique);
Ref FSetHiliteX(const RefVar& rcvr, const RefVar& start, const RefVar& end, const RefVar& unique);
Ref FGetHilitedTextItems(const RefVar& rcvr);
Ref FDropHilites(const RefVar& rcvr);
Ref FSetKeyView(const RefVar& rcvr, const RefVar& view, const RefVar& value);
Ref FGetCaretInfo(const RefVar& rcvr);
Ref FSetCaretInfo(const RefVar& rcvr, const RefVar& view, const RefVar& info);
Ref FGetCaretBox(const RefVar& rcvr);
Ref FPositionCaret(const RefVar& rcvr, const RefVar& x, const RefVar& y, const RefVar& flag);
Ref FKeyboardInputX(const RefVar& rcvr);
Ref FVoteOnWordUnit(const RefVar& rcvr, const RefVar& unit);

// Message texts of the hilite and caret functions.
inline constexpr const char* kNotAnEditViewMessage = "not an edit view";
inline constexpr const char* kReadOnlyViewMessage = "read-only view";
inline constexpr const char* kNotAParagraphViewMessage = "not a paragraph view";
