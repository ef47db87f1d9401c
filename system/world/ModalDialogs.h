// Script functions of the booted world only: modal dialogs that block the calling fork while the
// world goes on serving events, filter dialogs that do not block, scripts run in a fork of their own,
// yielding to other forks, and frame inspection for debugging. A modal dialog's wait state is known
// to the view system only by the address in its `modalstate` slot; nothing here trusts that address
// unless this file registered it as a live wait state.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The receiver is a view's frame for the three dialog functions.
Ref FModalDialog(const RefVar& view);
Ref FFilterDialog(const RefVar& view);
Ref FExitModalDialog(const RefVar& view);
// (function, arguments): the function run in the running fork while a new fork serves the world.
Ref FForkScript(const RefVar& receiver, const RefVar& function, const RefVar& args);
Ref FYieldToFork(const RefVar& receiver);
// (object, selector): 0 a frame's map, 1 a fault block's fourth word, 2 and 3 the undo stacks.
Ref FGetFrameStuff(const RefVar& receiver, const RefVar& object, const RefVar& selector);

// "FModalDialog", "FFilterDialog", "FExitModalDialog", "FForkScript", "FYieldToFork", in that order;
// also installs the view system's hooks that check and wake a dialog's wait state.
void RegisterModalDialogNatives();
// "FGetFrameStuff".
void RegisterAppDebugNatives();

// Whether an address is the wait state of a modal dialog that is blocked now.
bool IsLiveModalWaitState(const void* address);
