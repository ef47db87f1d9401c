// The MNP link's frames: the link request as sent, its negotiation field by field, the checks of every
// field and length indicator against the bytes received, LD, LT and LA contents and the timer table.
#include <gtest/gtest.h>

#include <vector>

#include "comms/mnp/MNPFrames.h"

namespace mnp_frames_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks the frame builders and readers against literal bytes, with no world or line running.
// LinkRequest gives the bytes our side would send for an offer, cut to the length the builder
// reports, while PeerRequest wraps hand-written fields as a request from the other side. Negotiate
// sets either one against our own parameters and returns the settled link. The later tests call
// the readers and builders of the other frames directly, with good frames and with ones whose
// lengths do not fit.
Bytes LinkRequest(const TMNPLinkParms& parms) {
  uint8_t out[kMNPMostLRSize] = {};
  const size_t length = BuildMNPLinkRequest(parms, out);
  return Bytes(out, out + length);
}

// An LR from its fields (after LI, type and the constant), with its LI set from its length.
Bytes PeerRequest(const Bytes& fields) {
  // LI counts the bytes after itself, so it is filled in last: class 2 alone makes a frame of 6
  // bytes with LI 5. It is a single byte, so a frame must stay within 256 bytes.
  Bytes frame = {0, kMNPFrameLR, 0x02};
  frame.insert(frame.end(), fields.begin(), fields.end());
  frame[0] = static_cast<uint8_t>(frame.size() - 1);
  return frame;
}

// Each field is a type, a length and that many bytes of data; here type 1 with six bytes.
const Bytes kField1 = {0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF};
const Bytes kClass2 = {0x02, 0x01, 0x02};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TMNPNegotiation Negotiate(const Bytes& frame, bool originator = true, TMNPLinkParms ours = {}) {
  return NegotiateMNPLinkRequest(frame.data(), frame.size(), ours, originator);
}

TEST(MNPFrames, DefaultLinkRequestIsThirtyThreeBytes) {
  // The 33 bytes are the 3 at the front and fields of 8, 3, 3, 4, 3, 3 and 6, and LI is 32. Byte
  // order differs between fields: N401 is low byte first (0x40 0x00 is 64), while the V.42bis P1
  // is high byte first (0x04 0x00 is 1024).
  const Bytes expected = {0x20, 0x01, 0x02, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF,
                          0x02, 0x01, 0x02, 0x03, 0x01, 0x08, 0x04, 0x02, 0x40, 0x00, 0x08,
                          0x01, 0x03, 0x09, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x04, 0x00, 0xFA};
  EXPECT_EQ(LinkRequest(TMNPLinkParms()), expected);
}

TEST(MNPFrames, LinkRequestFieldsFollowTheOffer) {
  // Without fixed fields the 3-byte field 8 goes, and without compression the 3-byte field 9 and
  // the 6-byte field 0x0E go, so 33 bytes become 21.
  TMNPLinkParms plain;
  plain.fixedField = false;
  plain.compression = kMNPCompressNone;
  Bytes frame = LinkRequest(plain);
  EXPECT_EQ(frame.size(), 21u);
  EXPECT_EQ(frame[0], 20);

  TMNPLinkParms shortForm;
  shortForm.shortForm = true;
  shortForm.p1 = 2048;
  shortForm.speed = 57600;
  frame = LinkRequest(shortForm);
  // In the short form the V.42bis offer travels inside field 9, and field 0x0E no longer follows
  // it. The speed comes last as sub-field 1 with four bytes, high byte first: 0x0000E100 is 57600.
  const Bytes tail = {0x08, 0x01, 0x03, 0x09, 0x01, 0x11, 0xC5, 0x06, 0x01, 0x04, 0x00, 0x00, 0xE1, 0x00};
  ASSERT_GE(frame.size(), tail.size());
  EXPECT_EQ(Bytes(frame.end() - static_cast<long>(tail.size()), frame.end()), tail);
  EXPECT_EQ(frame[0] + 1u, frame.size());

  TMNPLinkParms type4;
  type4.compression = kMNPCompressNone | kMNPCompressType4;
  frame = LinkRequest(type4);
  EXPECT_EQ(Bytes(frame.end() - 3, frame.end()), (Bytes{0x09, 0x01, 0x02}));
}

TEST(MNPFrames, TwoDefaultSidesAgreeOnV42bis) {
  const Bytes frame = LinkRequest(TMNPLinkParms());
  // Both roles must settle on the same link from the same request. Class 5 is offered by both
  // sides too, so this also fixes that V.42bis is preferred, and that frames carry 256 bytes
  // although N401 is 64.
  for (bool originator : {true, false}) {
    const TMNPNegotiation n = Negotiate(frame, originator);
    ASSERT_TRUE(n.ok);
    EXPECT_EQ(n.selected, kMNPCompressV42bis);
    EXPECT_EQ(n.v42Direction, 3);
    EXPECT_EQ(n.p1, 1024);
    EXPECT_EQ(n.p2, 250);
    EXPECT_EQ(n.window, 8);
    EXPECT_EQ(n.maxData, 64);
    EXPECT_EQ(n.frameDataSize, 256);
    EXPECT_TRUE(n.fixedField);
    EXPECT_TRUE(n.offer256);
  }
}

// For a row with ok false the window, size and compression are not compared, so their zeros are
// only fillers.
struct NegotiationCase {
  const char* name;
  Bytes fields;
  bool originator;
  bool ok;
  uint8_t window;
  uint16_t dataSize;
  unsigned long selected;
};

TEST(MNPFrames, NegotiationFieldByField) {
  // Fields the peer leaves out fall back to window 1 and 260 data bytes, even though our own offer
  // is 8 and 64. When the field is present the smaller value wins: a peer window of 3 against our
  // 8 gives 3. The rows with a bad length declare more data than the frame holds, or less than the
  // field needs.
  const std::vector<NegotiationCase> cases = {
      {"class 2 alone", Join({kField1, kClass2}), true, true, 1, 260, kMNPCompressNone},
      {"class 1 fails", Join({kField1, {0x02, 0x01, 0x01}}), true, false, 0, 0, 0},
      {"class with other bits is 2", Join({kField1, {0x02, 0x01, 0x06}}), true, true, 1, 260,
       kMNPCompressNone},
      {"no class fails", Join({kField1}), true, false, 0, 0, 0},
      {"window is the smaller", Join({kClass2, {0x03, 0x01, 0x03}}), true, true, 3, 260, kMNPCompressNone},
      {"window 0 fails", Join({kClass2, {0x03, 0x01, 0x00}}), true, false, 0, 0, 0},
      {"N401 is the smaller", Join({kClass2, {0x04, 0x02, 0x20, 0x00}}), true, true, 1, 32, kMNPCompressNone},
      {"N401 0 fails", Join({kClass2, {0x04, 0x02, 0x00, 0x00}}), true, false, 0, 0, 0},
      {"256-byte data on N401 64", Join({kClass2, {0x04, 0x02, 0x40, 0x00, 0x08, 0x01, 0x03}}), true, true, 1,
       256, kMNPCompressNone},
      {"class 5", Join({kClass2, {0x09, 0x01, 0x01}}), true, true, 1, 260, kMNPCompressClass5},
      {"V.42bis long form", Join({kClass2, {0x0E, 0x04, 0x03, 0x02, 0x00, 0x40}}), true, true, 1, 260,
       kMNPCompressV42bis},
      {"V.42bis P2 5 fails", Join({kClass2, {0x0E, 0x04, 0x03, 0x02, 0x00, 0x05}}), true, false, 0, 0, 0},
      {"V.42bis P1 256 fails", Join({kClass2, {0x0E, 0x04, 0x03, 0x01, 0x00, 0x40}}), true, false, 0, 0, 0},
      {"V.42bis short form", Join({kClass2, {0x09, 0x01, 0x05}}), true, true, 1, 260, kMNPCompressV42bis},
      {"speed sub-field", Join({kClass2, {0xC5, 0x06, 0x01, 0x04, 0x00, 0x00, 0x96, 0x00}}), true, true, 1,
       260, kMNPCompressNone},
      {"speed list cut short", Join({kClass2, {0xC5, 0x03, 0x01, 0x04, 0x00}}), true, false, 0, 0, 0},
      {"unknown field fails the originator", Join({kClass2, {0x33, 0x01, 0x00}}), true, false, 0, 0, 0},
      {"unknown field skipped by the answerer", Join({kClass2, {0x33, 0x01, 0x00}}), false, true, 1, 260,
       kMNPCompressNone},
      {"field past the frame", Join({kClass2, {0x03, 0x05, 0x02}}), false, false, 0, 0, 0},
      {"field cut after its type", Join({kClass2, {0x03}}), false, false, 0, 0, 0},
      {"N401 field too short", Join({kClass2, {0x04, 0x01, 0x40}}), false, false, 0, 0, 0},
      {"V.42bis field too short", Join({kClass2, {0x0E, 0x02, 0x03, 0x02}}), false, false, 0, 0, 0},
  };
  for (const NegotiationCase& c : cases) {
    TMNPLinkParms ours;
    ours.speed = 9600;
    const TMNPNegotiation n = Negotiate(PeerRequest(c.fields), c.originator, ours);
    EXPECT_EQ(n.ok, c.ok) << c.name;
    // A refused request settles nothing worth comparing, and an unexpected outcome has already
    // been reported above.
    if (!c.ok || !n.ok) continue;
    EXPECT_EQ(n.window, c.window) << c.name;
    EXPECT_EQ(n.frameDataSize, c.dataSize) << c.name;
    EXPECT_EQ(n.selected, c.selected) << c.name;
  }
  TMNPLinkParms ours;
  // The 256-byte offer counts only when the agreed N401 is 64. Here both sides have 128, so the
  // size stays 128 and the offer is withdrawn, while the fixed fields in the same field 8 remain
  // agreed.
  ours.maxData = 128;
  const TMNPNegotiation wide =
      Negotiate(PeerRequest(Join({kClass2, {0x04, 0x02, 0x80, 0x00, 0x08, 0x01, 0x03}})), true, ours);
  ASSERT_TRUE(wide.ok);
  EXPECT_EQ(wide.frameDataSize, 128) << "no 256-byte data on N401 128";
  EXPECT_FALSE(wide.offer256);
  EXPECT_TRUE(wide.fixedField);
  // The peer's 0x9600 is 38400, so our 9600 is the smaller and wins. With our speed at 0 the
  // result stays 0, whatever the peer sends.
  ours.speed = 9600;
  EXPECT_EQ(
      Negotiate(PeerRequest(Join({kClass2, {0xC5, 0x06, 0x01, 0x04, 0x00, 0x00, 0x96, 0x00}})), true, ours)
          .speed,
      9600u);
  ours.speed = 0;
  EXPECT_EQ(
      Negotiate(PeerRequest(Join({kClass2, {0xC5, 0x06, 0x01, 0x04, 0x00, 0x00, 0x96, 0x00}})), true, ours)
          .speed,
      0u);
}

TEST(MNPFrames, CompressionMustBeOffered) {
  TMNPLinkParms ours;
  // No compression is a choice with its own bit. Leaving that bit out makes an uncompressed link
  // unacceptable, so a peer offering nothing is refused.
  ours.compression = kMNPCompressV42bis;
  EXPECT_FALSE(Negotiate(PeerRequest(kClass2), true, ours).ok) << "no compression is not acceptable here";
  ours.compression = kMNPCompressNone | kMNPCompressV42bis;
  const TMNPNegotiation n = Negotiate(PeerRequest(Join({kClass2, {0x09, 0x01, 0x01}})), true, ours);
  ASSERT_TRUE(n.ok);
  EXPECT_EQ(n.selected, kMNPCompressNone) << "class 5 offered by the peer only";
}

TEST(MNPFrames, V42bisDirectionFollowsP0AndTheSide) {
  const struct {
    uint8_t p0;
    bool originator;
    int direction;
  } cases[] = {{3, true, 3}, {1, true, 1}, {1, false, 2}, {2, false, 1}, {2, true, 2}};
  for (const auto& c : cases) {
    const TMNPNegotiation n =
        Negotiate(PeerRequest(Join({kClass2, {0x0E, 0x04, c.p0, 0x04, 0x00, 0x20}})), c.originator);
    ASSERT_TRUE(n.ok);
    EXPECT_EQ(n.v42Direction, c.direction) << int(c.p0) << " " << c.originator;
    EXPECT_EQ(n.p2, 32);
  }
}

TEST(MNPFrames, LengthIndicatorMustFitTheFrame) {
  Bytes frame = PeerRequest(kClass2);
  frame[0] = static_cast<uint8_t>(frame.size());  // one past the bytes received
  EXPECT_FALSE(Negotiate(frame).ok);
  // LI 1 covers the type alone. The class bytes are still in the buffer, but they lie outside the
  // length and must not be read.
  frame[0] = 1;
  EXPECT_FALSE(Negotiate(frame).ok);
  EXPECT_FALSE(NegotiateMNPLinkRequest(frame.data(), 0, TMNPLinkParms(), true).ok);

  uint8_t type = 0;
  const Bytes shortFrame = {0x05, 0x04, 0x01};
  EXPECT_FALSE(ReadMNPFrameType(shortFrame.data(), shortFrame.size(), type));
  // LI 2 covers the type and N(S) only. The data after it are not counted, so a frame longer than
  // its LI is valid here.
  const Bytes lt = {0x02, 0x04, 0x07, 'a', 'b'};
  ASSERT_TRUE(ReadMNPFrameType(lt.data(), lt.size(), type));
  EXPECT_EQ(type, kMNPFrameLT);
}

TEST(MNPFrames, DisconnectReadsItsFieldsWithinTheFrame) {
  uint8_t frame[kMNPLDSize];
  ASSERT_EQ(BuildMNPLinkDisconnect(4, 9, frame), kMNPLDSize);
  EXPECT_EQ(Bytes(frame, frame + kMNPLDSize), (Bytes{0x07, 0x02, 0x01, 0x01, 0x04, 0x02, 0x01, 0x09}));
  uint8_t reason = 0, user = 0;
  ASSERT_TRUE(ReadMNPLinkDisconnect(frame, kMNPLDSize, reason, user));
  EXPECT_EQ(reason, 4);
  EXPECT_EQ(user, 9);
  EXPECT_FALSE(ReadMNPLinkDisconnect(frame, kMNPLDSize - 1, reason, user)) << "LI past the frame";
  // LI itself fits the frame, but field 1 claims 9 bytes and only one is left.
  const Bytes overrun = {0x04, 0x02, 0x01, 0x09, 0x04};
  EXPECT_FALSE(ReadMNPLinkDisconnect(overrun.data(), overrun.size(), reason, user)) << "field past LI";
  // A disconnect with no fields is still accepted. The reason reads as 0, with nothing left of the
  // 4 read earlier.
  const Bytes bare = {0x01, 0x02};
  ASSERT_TRUE(ReadMNPLinkDisconnect(bare.data(), bare.size(), reason, user));
  EXPECT_EQ(reason, 0);
}

TEST(MNPFrames, DisconnectReasonsMapToErrorsAndEventValues) {
  const struct {
    uint8_t reason;
    long error;
    unsigned long value;
  } cases[] = {{254, -20003, 8}, {255, -20003, 9}, {0, -20003, 1}, {1, -20010, 2}, {2, -20009, 3},
               {3, -20001, 4},   {4, -20003, 5},   {5, -20003, 6}, {6, -20003, 7}, {77, -20003, 1}};
  for (const auto& c : cases) {
    // Both start at zero, a value no row expects, so a result that was not written fails the
    // check.
    long error = 0;
    unsigned long value = 0;
    MNPLinkDisconnectResult(c.reason, error, value);
    EXPECT_EQ(error, c.error) << int(c.reason);
    EXPECT_EQ(value, c.value) << int(c.reason);
  }
}

TEST(MNPFrames, TransfersAndAcknowledgementsInBothForms) {
  uint8_t header[8];
  ASSERT_EQ(BuildMNPTransferHeader(true, 0x81, header), 3u);
  EXPECT_EQ(Bytes(header, header + 3), (Bytes{0x02, 0x04, 0x81}));
  ASSERT_EQ(BuildMNPTransferHeader(false, 0x81, header), 5u);
  EXPECT_EQ(Bytes(header, header + 5), (Bytes{0x04, 0x04, 0x01, 0x01, 0x81}));

  uint8_t ns = 0;
  size_t offset = 0;
  // The data begin at LI + 1: offset 3 in the fixed form and 5 in the long form, where N(S) is
  // wrapped as field 1. The numbers 0xFF and 0x00 check both ends of the one-byte range.
  const Bytes fixedLT = {0x02, 0x04, 0xFF, 'x', 'y'};
  ASSERT_TRUE(ReadMNPTransfer(fixedLT.data(), fixedLT.size(), true, ns, offset));
  EXPECT_EQ(ns, 0xFF);
  EXPECT_EQ(offset, 3u);
  const Bytes longLT = {0x04, 0x04, 0x01, 0x01, 0x00, 'z'};
  ASSERT_TRUE(ReadMNPTransfer(longLT.data(), longLT.size(), false, ns, offset));
  EXPECT_EQ(ns, 0x00);
  EXPECT_EQ(offset, 5u);
  const Bytes badLTs[] = {{0x09, 0x04, 0x01, 'a'},  // LI past the frame
                          {0x01, 0x04},             // no N(S)
                          {0x00, 0x04}};
  for (const Bytes& bad : badLTs)
    EXPECT_FALSE(ReadMNPTransfer(bad.data(), bad.size(), true, ns, offset));
  const Bytes badLongLTs[] = {{0x04, 0x04, 0x02, 0x01, 0x00},         // no field 1
                              {0x04, 0x04, 0x01, 0x05, 0x00},         // field 1 past LI
                              {0x06, 0x04, 0x01, 0x01, 0x00, 0x01}};  // LI past the frame
  for (const Bytes& bad : badLongLTs)
    EXPECT_FALSE(ReadMNPTransfer(bad.data(), bad.size(), false, ns, offset));

  uint8_t la[kMNPMostLASize];
  ASSERT_EQ(BuildMNPAcknowledge(true, 5, 3, la), 4u);
  EXPECT_EQ(Bytes(la, la + 4), (Bytes{0x03, 0x05, 0x05, 0x03}));
  ASSERT_EQ(BuildMNPAcknowledge(false, 5, 3, la), 8u);
  EXPECT_EQ(Bytes(la, la + 8), (Bytes{0x07, 0x05, 0x01, 0x01, 0x05, 0x02, 0x01, 0x03}));
  uint8_t nr = 0, credit = 0;
  // The buffer still holds the long form just built, so this reads back the builder's own output.
  ASSERT_TRUE(ReadMNPAcknowledge(la, 8, false, nr, credit));
  EXPECT_EQ(nr, 5);
  EXPECT_EQ(credit, 3);
  // N(R) is present but the credit field is not. Both are needed, so the frame is refused.
  const Bytes onlyR = {0x04, 0x05, 0x01, 0x01, 0x05};
  EXPECT_FALSE(ReadMNPAcknowledge(onlyR.data(), onlyR.size(), false, nr, credit)) << "field 2 required";
  const Bytes shortLA = {0x02, 0x05, 0x05};
  EXPECT_FALSE(ReadMNPAcknowledge(shortLA.data(), shortLA.size(), true, nr, credit));
}

TEST(MNPFrames, RetransmissionTimeoutTable) {
  // Several rows differ in one input to pin the steps of the table. At 1200 with window 1, size 64
  // gives 4 seconds and size 65 gives 11; at 4800 with size 64, window 2 gives 2 seconds and
  // window 5 gives 3.
  const struct {
    unsigned long rate, window, size, seconds;
  } cases[] = {{38400, 8, 256, 2}, {19200, 8, 256, 3}, {19200, 4, 256, 2}, {9600, 8, 256, 4},
               {9600, 8, 64, 2},   {4800, 2, 64, 2},   {4800, 5, 64, 3},   {4800, 4, 65, 3},
               {4800, 8, 65, 6},   {2400, 1, 32, 3},   {2400, 8, 32, 4},   {2400, 1, 128, 5},
               {2400, 8, 128, 10}, {1200, 1, 64, 4},   {1200, 5, 64, 7},   {1200, 1, 65, 11},
               {300, 8, 256, 19}};
  for (const auto& c : cases)
    EXPECT_EQ(MNPRetransmissionSeconds(c.rate, c.window, c.size), c.seconds) << c.rate << " " << c.window;
}

}  // namespace
}  // namespace mnp_frames_test
