// The correction try string: the one or two characters the user most recently tried while correcting
// a single-character guess; it steers how digit-like and letter-like guesses are ordered.
#pragma once

#include <cstdint>

#include "objects/Objects.h"

extern uint16_t gTryString[4];
extern long gTryIndex;

void ClearTryString();
bool InTryString(uint16_t ch);
long TryStringLength();
void AddTryString(uint16_t ch);

Ref FClearTryString(const RefVar& self);
Ref FAddTryString(const RefVar& self, const RefVar& ch);
Ref FInTryString(const RefVar& self, const RefVar& ch);
Ref FTryStringLength(const RefVar& self);
void RegisterWordListNatives();
