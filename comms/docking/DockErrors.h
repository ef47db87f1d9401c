// The result codes of the docking protocol and the few codes of other subsystems that the docker turns
// its failures into. The docker carries them inside "evt.ex.longerror" and answers them as results.
#pragma once

constexpr long kDockErrBadStoreSignature = -28001;
constexpr long kDockErrNoUniqueId = -28002;
constexpr long kDockErrNilEntry = -28005;
constexpr long kDockErrNoCurrentSoup = -28006;
constexpr long kDockErrBadLength = -28007;
constexpr long kDockErrNoEntry = -28008;
constexpr long kDockErrDesktopUnknownCommand = -28009;
constexpr long kDockErrProtocolTooOld = -28011;
constexpr long kDockErrUnexpectedMessage = -28012;
constexpr long kDockErrStoppedConnecting = -28013;
constexpr long kDockErrNoSuchStore = -28014;
constexpr long kDockErrNoCurrentStore = -28015;
constexpr long kDockErrBadHeader = -28016;
constexpr long kDockErrBadExtension = -28020;
constexpr long kDockErrBadPassword = -28022;
constexpr long kDockErrPasswordRefused = -28023;
constexpr long kDockErrNoSuchCursor = -28026;
constexpr long kDockErrBusy = -28027;
constexpr long kDockErrResultString = -28028;
constexpr long kDockErrBothInitiated = -28029;

// From the transport: a stopped or aborted transfer, and a transfer without a connection.
constexpr long kDockErrAborted = -16005;
constexpr long kDockErrNotConnected = -16009;
// The connection type that the transport refuses.
constexpr long kDockErrConnectionTypeRefused = -16024;
// The docker's own allocations.
constexpr long kDockErrNoMemory = -10007;
// A failure without a code of its own.
constexpr long kDockErrGeneric = -1;

// Exception names the docker throws and catches.
inline constexpr const char kExLongError[] = "evt.ex.longerror";
inline constexpr const char kExOutOfMemory[] = "evt.ex.outofmem";
