// The script functions of the styled-text view and the two hooks through which the view system's style
// functions reach a styled-text view.
#pragma once

#include "objects/Ref.h"
#include "text/engine/TXOffsetRange.h"

class RefVar;
class TXView;

// The open styled-text view of a frame; "not a TX view" ("evt.ex.msg") for a view of another class.
TXView* FailGetTXView(const RefVar& frame);
// A range as a range frame, and a range frame read back: trailingfirst false unless set, trailinglast true
// unless present and NIL. With a view the range must lie within its text, else "evt.ex" -8703.
Ref ToObject(const TXOffsetRange& range);
void FromObject(const RefVar& frame, TXOffsetRange* range, TXView* view);

// Installs the style hooks and registers the natives in their order.
void RegisterTXViewNatives();
