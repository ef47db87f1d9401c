// The MNP link's frame contents: building and reading link requests (LR), link disconnects (LD), link
// transfers (LT) and link acknowledgements (LA), the negotiation of a received LR, and the timer table.
// Every reader checks each field and the frame's length indicator against the bytes received, so a
// frame from the line can never make it read past its end.
#pragma once

#include <cstddef>
#include <cstdint>

// Frame types.
constexpr uint8_t kMNPFrameLR = 1;
constexpr uint8_t kMNPFrameLD = 2;
constexpr uint8_t kMNPFrameLT = 4;
constexpr uint8_t kMNPFrameLA = 5;
constexpr uint8_t kMNPFrameLN = 6;
constexpr uint8_t kMNPFrameLNA = 7;

// Errors.
constexpr long kMNPErrNegotiation = -20001;    // a received LR failed negotiation
constexpr long kMNPErrNoLinkRequest = -20002;  // no LR within the acceptor time
constexpr long kMNPErrLinkFailed = -20003;  // retransmission limit, inactivity, protocol error, LD received
constexpr long kMNPErrNoAnswer = -20006;    // four link requests without a valid answer
constexpr long kMNPErrLDReason2 = -20009;
constexpr long kMNPErrLDReason1 = -20010;

// LD reasons this side sends.
constexpr uint8_t kMNPReasonNoAnswer = 1;
constexpr uint8_t kMNPReasonNegotiation = 3;
constexpr uint8_t kMNPReasonRetransmissions = 4;
constexpr uint8_t kMNPReasonInactivity = 5;
constexpr uint8_t kMNPReasonProtocol = 254;
constexpr uint8_t kMNPReasonUser = 255;

// Compression types (bits of 'mnpc').
constexpr unsigned long kMNPCompressNone = 0x1;
constexpr unsigned long kMNPCompressClass5 = 0x2;
constexpr unsigned long kMNPCompressType4 = 0x4;
constexpr unsigned long kMNPCompressV42bis = 0x8;

// The most data an LT carries: the descriptors' 266-byte areas less the longest header.
constexpr unsigned long kMNPMostFrameData = 260;
constexpr unsigned long kMNPFrameArea = 266;

// One side's link settings: what it offers in an LR, and after a negotiation what was agreed.
struct TMNPLinkParms {
  uint8_t window = 8;      // k
  bool fixedField = true;  // fixed-field LT and LA frames
  bool offer256 = true;    // 256-byte data offer (field 8 bit 0x1)
  bool shortForm = false;  // V.42bis offered in field 9's short form
  uint16_t maxData = 64;   // N401
  unsigned long compression = kMNPCompressNone | kMNPCompressClass5 | kMNPCompressV42bis;
  uint8_t p0 = 3;
  uint16_t p1 = 1024;
  uint8_t p2 = 250;
  unsigned long speed = 0;  // speed offer, 0 for none
};

// Builds an LR into `out` (room for kMNPMostLRSize bytes); answers its length (LI + 1).
constexpr size_t kMNPMostLRSize = 48;
size_t BuildMNPLinkRequest(const TMNPLinkParms& parms, uint8_t* out);

// What the negotiation of a received LR settled.
struct TMNPNegotiation {
  bool ok = false;
  uint8_t window = 1;
  uint16_t maxData = 260;        // N401
  uint16_t frameDataSize = 260;  // 256 when the 256-byte offer was kept
  bool fixedField = false;
  bool offer256 = false;
  bool shortForm = false;
  unsigned long selected = kMNPCompressNone;
  uint8_t p0 = 3;
  uint16_t p1 = 1024;
  uint8_t p2 = 250;
  int v42Direction = 0;     // 1 encode only, 2 decode only, 3 both (for V.42bis)
  unsigned long speed = 0;  // negotiated speed, 0 for none
};

// Negotiates a received LR (the whole frame as received, from its LI byte) against this side's offer.
// An originator fails on fields it does not know; an answerer skips them.
TMNPNegotiation NegotiateMNPLinkRequest(const uint8_t* frame, size_t length, const TMNPLinkParms& ours,
                                        bool originator);

// LD: 0x07 0x02 0x01 0x01 reason 0x02 0x01 user-code.
constexpr size_t kMNPLDSize = 8;
size_t BuildMNPLinkDisconnect(uint8_t reason, uint8_t userCode, uint8_t* out);
// Reads an LD's reason and user code (both 0 when absent); false when the frame is malformed.
bool ReadMNPLinkDisconnect(const uint8_t* frame, size_t length, uint8_t& reason, uint8_t& userCode);
// The error and disconnect-event value a received LD reason maps to.
void MNPLinkDisconnectResult(uint8_t reason, long& error, unsigned long& eventValue);

// LT header (2 or 4 bytes before N(S), then N(S)): answers the header's length including N(S).
size_t BuildMNPTransferHeader(bool fixedField, uint8_t ns, uint8_t* out);
// Reads an LT's N(S) and where its data start; false when the frame is malformed.
bool ReadMNPTransfer(const uint8_t* frame, size_t length, bool fixedField, uint8_t& ns, size_t& dataOffset);

// LA.
constexpr size_t kMNPMostLASize = 8;
size_t BuildMNPAcknowledge(bool fixedField, uint8_t nr, uint8_t credit, uint8_t* out);
bool ReadMNPAcknowledge(const uint8_t* frame, size_t length, bool fixedField, uint8_t& nr, uint8_t& credit);

// The frame's type, when its LI fits the frame; false otherwise.
bool ReadMNPFrameType(const uint8_t* frame, size_t length, uint8_t& type);

// The retransmission timeout in seconds for a line rate, window and frame data size.
unsigned long MNPRetransmissionSeconds(unsigned long lineRate, unsigned long window, unsigned long dataSize);
