// The comm tool request and reply records byte for byte: sizes, the offsets of their fields, the
// header and the defaults each constructor writes, the request kinds and their channels.
#include "comms/tools/CommToolRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comms/tools/CommErrors.h"

namespace comm_tool_requests_test {

// Byte distance from the start of a record to one of its fields. Both come by reference, so the
// addresses are those of the caller's object; the field must be a member of that same record or
// the difference means nothing.
template <typename Record, typename Field>
long OffsetOf(const Record& record, const Field& field) {
  return reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record);
}

// Copies the word out with memcpy, so the record's bytes can be read whatever the type of the
// field there. The caller must keep offset plus the word size within the record.
template <typename Record>
unsigned long WordAt(const Record& record, size_t offset) {
  unsigned long word = 0;
  std::memcpy(&word, reinterpret_cast<const char*>(&record) + offset, sizeof word);
  return word;
}

// The header, then every word from 16 on: what the constructor leaves, as a list of words.
template <typename Record>
std::vector<unsigned long> Words() {
  // Default construction, so the words show what the constructor wrote. Bytes between fields count
  // too: the get request has one-byte flags at 32, 33 and 34, and the rest of that word must also
  // be zero to match.
  Record record;
  std::vector<unsigned long> words;
  // Steps by 8, taking unsigned long as eight bytes wide. The number of words thus checks the
  // record's size as well: a control request gives three words for 24 bytes, a connect ten for 80.
  for (size_t offset = 0; offset + 8 <= sizeof record; offset += 8)
    words.push_back(WordAt(record, offset));
  return words;
}

// The two header words that start every record in these tests. OptionLabel puts the first
// character in the highest byte: 'v', 'e', 'l', 't' are 0x76, 0x65, 0x6C, 0x74, which makes
// 0x76656C74.
const unsigned long kVelt = OptionLabel("velt");
const unsigned long kComt = OptionLabel("comt");

}  // namespace comm_tool_requests_test

namespace {

using comm_tool_requests_test::kComt;
using comm_tool_requests_test::kVelt;
using comm_tool_requests_test::OffsetOf;
using comm_tool_requests_test::Words;

// Compares whole records, so a field added, removed or given another default fails here. A
// deliberate change to a record needs its row changed together with the offsets in the next test.
TEST(CommToolRequestsTest, ConstructorsWriteHeaderDefaultsAndZeros) {
  using W = std::vector<unsigned long>;
  struct Case {
    const char* name;
    W words;
    W want;
  };
  // After the two header words, a control request has its request code: 1 for open, 3 for connect,
  // 10 for option management. A reply has its result and then its own size in bytes, so the fourth
  // word must agree with the length of the row: the put reply says 40 and has five words, the
  // event reply says 72 and has nine.
  const Case cases[] = {
      {"control", Words<TCommToolControlRequest>(), {kVelt, kComt, 0}},
      {"open", Words<TCommToolOpenRequest>(), {kVelt, kComt, 1, 0, 0, 0}},
      {"connect", Words<TCommToolConnectRequest>(), {kVelt, kComt, 3, 0, 0, 0, 0, 0, 0, 0}},
      {"disconnect", Words<TCommToolDisconnectRequest>(), {kVelt, kComt, 6, 0, 0, 0, 0}},
      {"bind", Words<TCommToolBindRequest>(), {kVelt, kComt, 8, 0, 0, 0, 0, 0}},
      {"option management", Words<TCommToolOptionMgmtRequest>(), {kVelt, kComt, 10, 0, 0, 0, 0}},
      {"get protocol address", Words<TCommToolGetProtAddrRequest>(), {kVelt, kComt, 11, 0, 0, 0}},
      {"get", Words<TCommToolGetRequest>(), {kVelt, kComt, 0, 0, 0, 0, 0}},
      {"put", Words<TCommToolPutRequest>(), {kVelt, kComt, 0, 0, 0, 0, 0}},
      {"kill", Words<TCommToolKillRequest>(), {kVelt, kComt, 15}},
      {"status", Words<TCommToolStatusRequest>(), {kVelt, kComt, 1, 0}},
      {"resource arbitration", Words<TCommToolResArbRequest>(), {kVelt, kComt, 0, 0, 0}},
      {"reply", Words<TCommToolReply>(), {kVelt, kComt, 0, 32}},
      {"put reply", Words<TCommToolPutReply>(), {kVelt, kComt, 0, 40, 0}},
      {"get reply", Words<TCommToolGetReply>(), {kVelt, kComt, 0, 48, 0, 0}},
      {"open reply", Words<TCommToolOpenReply>(), {kVelt, kComt, 0, 40, 0}},
      {"connect reply", Words<TCommToolConnectReply>(), {kVelt, kComt, 0, 40, 0}},
      {"bind reply", Words<TCommToolBindReply>(), {kVelt, kComt, 0, 40, 0}},
      {"event reply", Words<TCommToolGetEventReply>(), {kVelt, kComt, 0, 72, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.words, c.want) << c.name;
  // 'velt' and 'comt' as the words hold them.
  EXPECT_EQ(kVelt, 0x76656C74u);
  EXPECT_EQ(kComt, 0x636F6D74u);
  // The connect record also serves for listen and accept: the constructor takes the code, and the
  // default seen above is 3, for connect.
  TCommToolConnectRequest listen(kCommToolListen);
  EXPECT_EQ(listen.fRequestCode, 4u);
}

// Most words a constructor leaves are zero, so two fields that changed places would still pass the
// test above. Their offsets show the difference.
TEST(CommToolRequestsTest, FieldOffsets) {
  TCommToolOpenRequest open;
  TCommToolConnectRequest connect;
  TCommToolBindRequest bind;
  TCommToolOptionMgmtRequest management;
  TCommToolGetProtAddrRequest address;
  TCommToolGetRequest get;
  TCommToolPutRequest put;
  TCommToolKillRequest kill;
  TCommToolStatusRequest status;
  TCommToolResArbRequest arbitration;
  TCommToolPutReply putReply;
  TCommToolGetReply getReply;
  TCommToolOpenReply openReply;
  TCommToolConnectReply connectReply;
  TCommToolGetEventReply eventReply;
  struct Case {
    const char* field;
    // Signed, because OffsetOf returns a pointer difference.
    long offset, want;
  };
  // Similar records do not share one layout. Open has its options at 24 and the shared flag after
  // them at 40, while bind has the flag at 40 and the options at 48. The shared flag is the third
  // byte of the flag word in a get, at 34, but the first in a put, at 32. Code that fills one
  // record cannot be carried over to another by position.
  const Case cases[] = {
      {"open code", OffsetOf(open, open.fRequestCode), 16},
      {"open options", OffsetOf(open, open.fOptions), 24},
      {"open count", OffsetOf(open, open.fOptionCount), 32},
      {"open shared", OffsetOf(open, open.fOptionsShared), 40},
      {"connect options", OffsetOf(connect, connect.fOptions), 40},
      {"connect count", OffsetOf(connect, connect.fOptionCount), 48},
      {"connect data", OffsetOf(connect, connect.fData), 56},
      {"connect value", OffsetOf(connect, connect.fConnectValue), 64},
      {"connect shared", OffsetOf(connect, connect.fShared), 72},
      {"bind shared", OffsetOf(bind, bind.fOptionsShared), 40},
      {"bind options", OffsetOf(bind, bind.fOptions), 48},
      {"bind count", OffsetOf(bind, bind.fOptionCount), 56},
      {"management options", OffsetOf(management, management.fOptions), 24},
      {"management count", OffsetOf(management, management.fOptionCount), 32},
      {"management opcode", OffsetOf(management, management.fOpCode), 40},
      {"management shared", OffsetOf(management, management.fOptionsShared), 48},
      {"management reserved", OffsetOf(management, management.fReserved), 49},
      {"address byte", OffsetOf(address, address.fReserved3), 40},
      {"get buffer", OffsetOf(get, get.fData), 16},
      {"get threshold", OffsetOf(get, get.fThreshold), 24},
      {"get immediate", OffsetOf(get, get.fImmediate), 32},
      {"get framed", OffsetOf(get, get.fFrameData), 33},
      {"get shared", OffsetOf(get, get.fShared), 34},
      {"get options", OffsetOf(get, get.fOptions), 40},
      {"get count", OffsetOf(get, get.fOptionCount), 48},
      {"put buffer", OffsetOf(put, put.fData), 16},
      {"put size", OffsetOf(put, put.fSize), 24},
      {"put shared", OffsetOf(put, put.fShared), 32},
      {"put framed", OffsetOf(put, put.fFrameData), 33},
      {"put end of frame", OffsetOf(put, put.fEndOfFrame), 34},
      {"put options", OffsetOf(put, put.fOptions), 40},
      {"kill mask", OffsetOf(kill, kill.fRequestTypeMask), 16},
      {"status kind", OffsetOf(status, status.fStatusKind), 16},
      {"status memory", OffsetOf(status, status.fStatusMemId), 24},
      {"arbitration kind", OffsetOf(arbitration, arbitration.fKind), 16},
      {"arbitration name", OffsetOf(arbitration, arbitration.fResName), 24},
      {"arbitration type", OffsetOf(arbitration, arbitration.fResType), 32},
      {"put reply bytes", OffsetOf(putReply, putReply.fPutBytesCount), 32},
      {"get reply end of frame", OffsetOf(getReply, getReply.fEndOfFrame), 32},
      {"get reply bytes", OffsetOf(getReply, getReply.fGetBytesCount), 40},
      {"open reply port", OffsetOf(openReply, openReply.fPortId), 32},
      {"connect reply value", OffsetOf(connectReply, connectReply.fConnectValue), 32},
      {"event code", OffsetOf(eventReply, eventReply.fEventCode), 32},
      {"event time", OffsetOf(eventReply, eventReply.fEventTime), 40},
      {"event value", OffsetOf(eventReply, eventReply.fEventValue), 56},
      {"event service", OffsetOf(eventReply, eventReply.fServiceId), 64},
      {"reply result", OffsetOf(putReply, putReply.fResult), 16},
      {"reply size", OffsetOf(putReply, putReply.fSize), 24},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.offset, c.want) << c.field;
  // The short forms end where the options begin.
  EXPECT_EQ(kCommToolBindRequestSize, 48u);
  // A get without options stops at byte 40, where fOptions begins, although the whole record has
  // 56 bytes. The same holds for put, and for bind at 48 of 64. Moving the options means changing
  // these constants too.
  EXPECT_EQ(kCommToolGetRequestSize, 40u);
  EXPECT_EQ(kCommToolPutRequestSize, 40u);
}

TEST(CommToolRequestsTest, KindsAndChannels) {
  // Listed by channel number, since the loop below takes the index of a kind as the channel it
  // expects.
  const unsigned long kinds[] = {kCommToolGetRequestType,     kCommToolPutRequestType,
                                 kCommToolControlRequestType, kCommToolGetEventRequestType,
                                 kCommToolKillRequestType,    kCommToolStatusRequestType,
                                 kCommToolResArbRequestType};
  for (long channel = 0; channel < kCommToolChannelCount; ++channel) {
    // Each kind is a single bit and its channel is the position of that bit: the control kind is
    // third in the list, so it is 1 << 2 = 4 and belongs to channel 2.
    EXPECT_EQ(kinds[channel], 1ul << channel);
    EXPECT_EQ(CommToolChannel(kinds[channel]), channel);
  }
  // Only a value that is exactly one of the kinds has a channel. 0 has no bit, 3 is get and put
  // together, 128 is one bit past the last kind, and 0x2000004 is the control bit with a higher
  // bit added. Each gives -1, so a caller has to check the result before using it as an index.
  for (unsigned long other : {0ul, 3ul, 128ul, 0x2000004ul})
    EXPECT_EQ(CommToolChannel(other), -1) << other;
  // A kill with no further setting kills get, put, control and comm-event requests only.
  TCommToolKillRequest kill;
  EXPECT_EQ(kill.fRequestTypeMask & (kCommToolStatusRequestType | kCommToolResArbRequestType), 0u);
  // 15 is 1 + 2 + 4 + 8, the first four kinds. The kill kind itself, 16, is outside the default
  // mask too.
  EXPECT_EQ(kill.fRequestTypeMask, 15u);
  // In numeric order without gaps, from 1 to 11, which leaves 0 free as the code of a plain
  // control request. The loop's bound of 11 has to follow the length of this list.
  const unsigned long codes[] = {kCommToolOpen,   kCommToolClose,      kCommToolConnect,    kCommToolListen,
                                 kCommToolAccept, kCommToolDisconnect, kCommToolRelease,    kCommToolBind,
                                 kCommToolUnbind, kCommToolOptionMgmt, kCommToolGetProtAddr};
  for (unsigned long k = 0; k < 11; ++k)
    EXPECT_EQ(codes[k], k + 1);
  // Paired with the list of numbers below by position, so a new result goes into both at the same
  // place. A mismatch prints its index: 5, for example, is kCommToolTerminated against -16013.
  const long results[] = {kCommToolNotSupported,     kCommToolClosing,        kCommToolKilled,
                          kCommToolAlreadyConnected, kCommToolNotConnected,   kCommToolTerminated,
                          kCommToolEventParked,      kCommToolEventDelivered, kCommToolAlreadyBound,
                          kCommToolReleasing,        kCommToolUnknownRequest, kCommToolReleaseRefused,
                          kCommToolClaimRefused};
  const long want[] = {-16002, -16003, -16005, -16008, -16009, -16013, -16015,
                       -16016, -16018, -16020, -10006, -10078, -10079};
  for (size_t k = 0; k < std::size(want); ++k)
    EXPECT_EQ(results[k], want[k]) << k;
}

}  // namespace
