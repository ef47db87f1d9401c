// The key help slip: a view that lists the key commands of the front-most view that has them, grouped
// by category, each with its key, its modifier icons and its name. Its template (among the ROM's
// objects) calls the set-up function when it opens and the drawing function when it draws.
#pragma once

#include "objects/Objects.h"

struct StyleRecord;

// The width of a command's key character (upper-cased) in the style; the `char` slot must hold a
// character.
long GetCommandCharWidth(const RefVar& command, StyleRecord* style);
// The room the command's modifier icons take: 10, plus 11 for command, 11 for shift, 12 for option and
// 12 for control.
long GetModifiersWidth(const RefVar& command);
// Draws the icons of the modifier bits from right to left, their bottoms at bottom.
void DrawModifierIcons(unsigned long modifiers, long right, long bottom);

// The slip's set-up (receiver: the slip's context frame): gathers and groups the commands, and sets
// the slip's columns, height, line height, bounds and column widths. NIL.
Ref FKeyHelpSlipSetup(const RefVar& rcvr);
// Draws the slip's categories and commands. NIL.
Ref FKeyHelpSlipDraw(const RefVar& rcvr);

// Registers "FKeyHelpSlipSetup" and "FKeyHelpSlipDraw".
void RegisterKeyHelpSlipNatives();
