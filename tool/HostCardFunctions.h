// The host card functions for scripts: make a card image file, insert one into a host card socket and
// remove it again. Each is a row of the native table.
#pragma once

#include "objects/Ref.h"

class RefVar;

// HostCreateCard(path, sizeInMegabytes): writes a flash card image named "Host card" (a size that is
// not an integer counts as 4). NIL, or the error as an integer (-10006 for a bad size or path).
Ref FHostCreateCard(const RefVar& receiver, const RefVar& path, const RefVar& size);
// HostInsertCard(socket, path): inserts the image writable. NIL, or the error as an integer; a socket
// that is not an integer throws the not-an-integer error.
Ref FHostInsertCard(const RefVar& receiver, const RefVar& socket, const RefVar& path);
// HostRemoveCard(socket): removes the card; NIL. A socket that is not an integer throws.
Ref FHostRemoveCard(const RefVar& receiver, const RefVar& socket);

// Binds the three functions' rows of the native table; called with the card natives whatever the
// display.
void HostRegisterCardFunctions();
