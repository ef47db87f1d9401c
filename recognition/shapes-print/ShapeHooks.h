// How the rest of the system reaches the shape recognizer: the recognition manager installs it with
// every recognizer, the arbiter reads shape units, synchronous recognition makes stroke units, and
// the edit view makes context shapes of its polygon views. Each is a hook of the lower library that
// `InstallShapeRecognizerHooks` sets.
#pragma once

void InstallShapeRecognizerHooks();
// Clears every hook that `InstallShapeRecognizerHooks` set.
void RemoveShapeRecognizerHooks();
