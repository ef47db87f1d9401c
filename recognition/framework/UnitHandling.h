// Unit handling: turns the arbiter's winners into commands for the views under them. For each unit the
// recognizer of its type names a command; the view under the unit receives the command frame through
// the application's dispatch, and the unit is used up (claimed) or stays for later, with the rules for
// taps that follow ink closely, taps on the caret, modal recognition and pop-ups. Exceptions from a
// handler are reported on standard error and never reach the view world.
#pragma once

#include <cstdint>

#include "base/Exceptions.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/UnitPublic.h"

class TUnit;

// The unit being handled: null between units. When it no longer holds the unit after the unit's
// handler ran, the unit was taken away meanwhile and is left alone.
extern TUnit* gUnitBeingHandled;
// Set by a recognizer's handler that turned the unit into typed text itself.
extern uint8_t gHostUnitTyped;

// The arbiter's handler routine: `HandleUnitList` under a handler that reports every exception.
long HandleUnit(TArray* winners);
// True when at least one unit was used up.
bool HandleUnitList(TArray* winners);
long PostAndDoCommand(unsigned long command, TUnitPublic* unit, unsigned long mask);
// The controller's context-unit routine: command 20 for the view under the unit.
unsigned long HandleGetContextUnits(TUnit* unit, long n);
// The controller's expire-stroke routine.
void HandleExpiredStroke(TUnit* unit);
void UpdateStroke(TUnit* unit);
// Reports an exception of a unit handler on standard error.
void SafeExceptionNotify(Exception* exception);
// Installs the routines above as the controller's, the unit handler's and the hit test's.
void InstallUnitHandling();
// Takes back what `InstallUnitHandling` installed (the controller's routines go with the controller).
void RemoveUnitHandling();
