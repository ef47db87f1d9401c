// The result codes of the comm options and the comm tools. Comm tools, the comm manager and option
// arrays answer these and never throw; the kernel's own codes (-10006, -10007, -10021, -10033, -10039)
// pass through unchanged.
#pragma once

// Options and option arrays.
constexpr long kOptionNoBlock = -6;        // `CopyOptionAt` on an array without a block or option
constexpr long kOptionDataTruncated = -7;  // the data did not fit and was cut
constexpr long kOptionSourceShorter = -8;  // `CopyDataFrom` from a source with less data
// A status that a tool gives an option whose opcode lies outside 0x100-0x4FF.
constexpr long kOptionBadOpCode = -5;

// Comm tools.
constexpr long kCommToolNotSupported = -16002;      // unknown control code, status kind or opcode
constexpr long kCommToolClosing = -16003;           // the tool is closing; queued requests get it
constexpr long kCommToolKilled = -16005;            // the request was killed
constexpr long kCommToolAlreadyConnected = -16008;  // already connecting or connected
constexpr long kCommToolNotConnected = -16009;      // no connection for this request
constexpr long kCommToolTerminated = -16013;        // the connection ended on the client's request
constexpr long kCommToolEventParked = -16015;       // a comm event waits for a get-comm-event request
constexpr long kCommToolEventDelivered = -16016;    // the parked comm event was delivered
constexpr long kCommToolAlreadyBound = -16018;      // already bound
constexpr long kCommToolReleasing = -16020;         // a release is in progress; no more transfers
constexpr long kCommToolUnknownRequest = -10006;    // a message of an unknown request kind
constexpr long kCommToolReleaseRefused = -10078;    // resource release refused (generic tool)
constexpr long kCommToolClaimRefused = -10079;      // claim notification refused (generic tool)
