// Synchronized scrolling of a list view: the view shows a window onto a sequence of items (an array of
// child templates, or soup entries reached through a cursor), each with a `height`. Scrolling moves by
// whole items, or by pages inside an item taller than the view, keeps the children in step with the
// items now visible (children that stay keep their views), and slides the contents with a sound.
#pragma once

#include "objects/Objects.h"

class TView;

// Scrolls over an array of item templates from the first visible index by delta items (>= 0 forward,
// < 0 back); the array of templates now visible, or NIL when nothing moves.
Ref SyncScroll(TView* view, const RefVar& items, const RefVar& index, const RefVar& delta);
// Scrolls over the entries of a cursor (direction >= 0 forward, < 0 back); the view's set-up-children
// script rebuilds the child templates from the cursor. NIL.
Ref SyncScrollSoup(TView* view, const RefVar& cursor, const RefVar& direction);
// Plays the sound held in a slot of the view's frame (through `_proto` and `_parent`), if any.
void SoundEffect(TView* view, const RefVar& slot);

// The script function: a frame (a cursor) scrolls the soup form, anything else the array form; the
// receiver's view is required.
Ref FSyncScrollX(const RefVar& rcvr, const RefVar& what, const RefVar& index, const RefVar& upDown);
