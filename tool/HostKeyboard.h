// The desktop keyboard as the handheld's hardware keyboard: the window thread reports keys going down
// and up by their key codes; a simulated interrupt sends them, one by one and in order, to the main
// world, which translates them through the locale's key mapping (with the modifiers held) and posts
// them to the view that takes keys.
#pragma once

// The key code of a USB HID usage (SDL's scancodes are those), or -1 for a key the handheld's keyboard
// does not have.
long HostKeyCodeOfUsage(long usage);
// Prepares the message and registers the interrupt source; called once on a kernel task (the world's
// user main) before any key is pressed.
void HostKeyboardStart();
// A key going down or up; from any thread. Keys pressed before the start wait for it.
void HostKeyboardKey(unsigned long keyCode, bool down);
