// The sound subsystem's error codes. Sound operations answer them as results; script functions throw
// them under "evt.ex.fr".
#pragma once

constexpr long kSoundErrGeneral = -30000;          // a codec threw, or there is no sound server
constexpr long kSoundErrUnknownRequest = -30002;   // a request selector the server does not know
constexpr long kSoundErrNoData = -30008;           // no sound data, no node, or nothing to cancel
constexpr long kSoundErrNotSupported = -30009;     // an encoding, rate or capability that is missing
constexpr long kSoundErrChannelClosed = -30010;    // no such channel, or the channel was stopped
constexpr long kSoundErrCancelled = -30011;        // the node was cancelled
constexpr long kSoundErrStoppedByServer = -30013;  // a stop-all or power-off ended the node
constexpr long kSoundErrNoDriver = -30016;         // no sound driver implementation is registered
