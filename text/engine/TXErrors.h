// The styled-text engine's error codes. Engine operations report failures by returning these (never by
// throwing); where the engine calls the object layer, which throws, it catches the exception at that
// boundary and returns the exception's code instead.
#pragma once

#include "base/BaseErrors.h"

constexpr long kTXNoErr = 0;
constexpr long kTXErrOutOfMemory = kOSErrOutOfMemory;  // -10007: storage could not be had or grown
constexpr long kTXErrNotHeld = -102;                   // a value that a container does not hold
constexpr long kTXErrInconsistent = -8701;             // text data missing or inconsistent
constexpr long kTXErrShortRead = -8702;                // a stream held fewer bytes than were asked for
constexpr long kTXErrRangeOutOfBounds = -8703;
constexpr long kTXErrOffsetOutOfBounds = -8704;

// The busy indicator's code for "working": shown before large allocations of the engine.
constexpr long kTXBusyBoxWorking = 51;
