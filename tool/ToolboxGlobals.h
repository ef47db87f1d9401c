// The script globals that the views and the host functions read, installed in `vars` at start-up: the
// font families, the user's preferences and the locales. The command calls it once after the natives
// are registered when it boots from ROM objects; a display's start-up calls the same function.
#pragma once

// In this order, each leaving a slot that is already set alone:
// 1. `vars.fonts`, when NIL: a frame that names each family object of the ROM's `romfontlist` by its
//    family's symbol (an empty frame without the list).
// 2. `vars.userConfiguration`, when NIL: a new frame. In it each preference of the ROM's
//    `globalheapvarwannabes.userConfiguration` that is NIL takes a clone of the ROM's value;
//    `userPenSize` 1 and `letterSetSelection` 2 when NIL.
// 3. `vars.international`, when NIL: a clone of `globalheapvarwannabes.international`.
// Then, when there is a current locale, the locale cache is filled from it (an unusable locale leaves
// the cache as it was).
// 4. `vars.AvailablePrinters`, when NIL: a clone of `globalheapvarwannabes.AvailablePrinters`.
void InitToolboxGlobals();
