// The host view functions: the global functions through which a script reads back the host screen
// (pixels, colours, size, snapshots) and disassembles code. They are plain global functions defined in
// the functions frame, not bound through the ROM's native table. Without a display the screen readers
// answer NIL. A script presses keys and connects a keyboard through them too.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Defines the functions in table order.
void HostRegisterViewFunctions();

// KeyEvent(keyCode, down): a key down (down not NIL) or up of the integer key code, handed to the key
// handling; KeyboardConnect(connected): a keyboard connected (not NIL) or gone. Both answer NIL.
Ref FKeyEvent(const RefVar& receiver, const RefVar& keyCode, const RefVar& down);
Ref FKeyboardConnect(const RefVar& receiver, const RefVar& connected);
// ScreenSnapshot(path): the screen as a PBM (a name of five characters or more ending ".pbm"), a PPM
// (".ppm") or else a PGM file; the name is written in UTF-8. TRUE, or NIL when there is no display,
// the argument is not a string or the file could not be written.
Ref FScreenSnapshot(const RefVar& receiver, const RefVar& path);
// ScreenPixel(x, y): 0 (black) to 255 (white); ScreenColour(x, y): 0xRRGGBB. NIL without a display,
// for coordinates that are not integers, negative, or off the displayed area.
Ref FScreenPixel(const RefVar& receiver, const RefVar& x, const RefVar& y);
Ref FScreenColour(const RefVar& receiver, const RefVar& x, const RefVar& y);
Ref FScreenWidth(const RefVar& receiver);
Ref FScreenHeight(const RefVar& receiver);
Ref FDisasm(const RefVar& receiver, const RefVar& codeBlock);
