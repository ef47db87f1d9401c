/*
 * Builds and reads the frames of an MNP link: link request, disconnect, transfer header and
 * acknowledgement. A frame starts with its LI, the count of header bytes after it, then a type
 * byte, then values at fixed places or as (type, length, value) fields. The readers check the LI
 * against the bytes received before they touch anything else, then walk the fields. No state is
 * kept between calls, so the caller must pass the transfer and acknowledge functions the same
 * `fixedField` layout its peer uses.
 */
#include "comms/mnp/MNPFrames.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The frame's LI when it fits the bytes received and covers at least `least` bytes after itself.
bool FrameLimit(const uint8_t* frame, size_t length, size_t least, size_t& end) {
  if (frame == nullptr || length < 1) return false;
  const size_t li = frame[0];
  // Bytes beyond the LI are allowed, since a transfer frame carries its data there. With LI 4, at
  // least 5 bytes must have arrived.
  if (li < least || li + 1 > length) return false;
  end = li + 1;
  return true;
}

// Walks the (type, length, value) fields from `pos` to `end`, calling `visit(type, value, length)` for
// each; false when a field runs past the end or `visit` refuses one.
template <class Visit>
bool WalkFields(const uint8_t* frame, size_t pos, size_t end, Visit visit) {
  while (pos < end) {
    if (pos + 2 > end) return false;
    const uint8_t type = frame[pos];
    const size_t len = frame[pos + 1];
    // A zero-length value passes here, so a visitor must check `len` before it reads the value.
    if (pos + 2 + len > end) return false;
    if (!visit(type, frame + pos + 2, len)) return false;
    pos += 2 + len;
  }
  return true;
}

}  // namespace

// Appends fields from `out[1]` on and fills in the LI last, when the size is known. `out` is not
// bounds-checked: the longest request, long form with every optional field, takes 41 bytes.
size_t BuildMNPLinkRequest(const TMNPLinkParms& parms, uint8_t* out) {
  size_t n = 1;
  auto put = [&](std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes)
      out[n++] = byte;
  };
  put({kMNPFrameLR, 0x02});
  put({0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF});
  put({0x02, 0x01, 0x02});
  put({0x03, 0x01, parms.window});
  // This field goes low byte first, so 64 is sent as 40 00 hex; p1 and the speed below go high
  // byte first.
  put({0x04, 0x02, static_cast<uint8_t>(parms.maxData & 0xFF), static_cast<uint8_t>(parms.maxData >> 8)});
  // Bit 1 offers the fixed layout and bit 0 the 256-byte data size, so `offer256` is announced
  // only together with `fixedField`.
  if (parms.fixedField) put({0x08, 0x01, static_cast<uint8_t>(parms.offer256 ? 3 : 2)});
  const unsigned long t = parms.compression;
  if (!parms.shortForm) {
    if ((t & (kMNPCompressClass5 | kMNPCompressType4)) != 0)
      put({0x09, 0x01,
           static_cast<uint8_t>(((t & kMNPCompressType4) != 0 ? 0x2 : 0) |
                                ((t & kMNPCompressClass5) != 0 ? 0x1 : 0))});
    if ((t & kMNPCompressV42bis) != 0)
      put({0x0E, 0x04, parms.p0, static_cast<uint8_t>(parms.p1 >> 8), static_cast<uint8_t>(parms.p1 & 0xFF),
           parms.p2});
  } else if ((t & (kMNPCompressClass5 | kMNPCompressType4 | kMNPCompressV42bis)) != 0) {
    uint8_t value = 0;
    // The short form has no field for p0, p1 and p2, so V.42bis is announced as one bit for p1,
    // and only when p0 is 3. With p1 1024 and class 5 also offered, the value is 0x08 | 0x01 =
    // 0x09.
    if ((t & kMNPCompressV42bis) != 0 && parms.p0 == 3) {
      if (parms.p1 == 512) value = 0x04;
      if (parms.p1 == 1024) value = 0x08;
      if (parms.p1 == 2048) value = 0x10;
    }
    if ((t & kMNPCompressType4) != 0) value |= 0x2;
    if ((t & kMNPCompressClass5) != 0) value |= 0x1;
    put({0x09, 0x01, value});
  }
  // The outer length 6 covers a nested field: its type, its length 4 and the four speed bytes.
  if (parms.speed != 0)
    put({0xC5, 0x06, 0x01, 0x04, static_cast<uint8_t>(parms.speed >> 24),
         static_cast<uint8_t>(parms.speed >> 16), static_cast<uint8_t>(parms.speed >> 8),
         static_cast<uint8_t>(parms.speed)});
  // The LI does not count itself.
  out[0] = static_cast<uint8_t>(n - 1);
  return n;
}

// Starts from our own parameters and lowers them field by field to what the peer's request also
// allows. A malformed frame, a refused field or a service class other than 2 returns the result as
// constructed, with nothing negotiated in it.
TMNPNegotiation NegotiateMNPLinkRequest(const uint8_t* frame, size_t length, const TMNPLinkParms& ours,
                                        bool originator) {
  TMNPNegotiation result;
  size_t end = 0;
  // At least two bytes must follow the LI because the fields start at offset 3, after the type and
  // one byte that is not examined.
  if (!FrameLimit(frame, length, 2, end) || frame[1] != kMNPFrameLR) return result;
  bool haveClass = false, haveWindow = false, haveN401 = false, haveField8 = false;
  uint8_t serviceClass = 0, field8 = 0;
  uint8_t window = ours.window;
  uint16_t n401 = ours.maxData;
  unsigned long chosen = 0;
  uint8_t p0 = ours.p0, p2 = ours.p2;
  uint16_t p1 = ours.p1;
  bool shortForm = ours.shortForm;
  unsigned long speed = 0;
  const bool offersV42 = (ours.compression & kMNPCompressV42bis) != 0;
  const bool walked = WalkFields(frame, 3, end, [&](uint8_t type, const uint8_t* v, size_t len) {
    switch (type) {
      case 0x01:
        return true;
      case 0x02:
        if (len < 1) return false;
        // Any bit above bit 0 counts as class 2, so 3 becomes 2, while 0 and 1 stay and fail the
        // check after the walk.
        serviceClass = (v[0] & ~1u) != 0 ? 2 : v[0];
        haveClass = true;
        return true;
      case 0x03:
        if (len < 1 || v[0] == 0) return false;
        window = std::min(ours.window, v[0]);
        haveWindow = true;
        return true;
      case 0x04: {
        if (len < 2) return false;
        const uint16_t theirs = static_cast<uint16_t>(v[0] | (v[1] << 8));
        if (theirs == 0) return false;
        n401 = std::min(ours.maxData, theirs);
        haveN401 = true;
        return true;
      }
      case 0x08:
        if (len < 1) return false;
        field8 = v[0];
        haveField8 = true;
        return true;
      case 0x09: {
        if (len < 1) return false;
        const uint8_t value = v[0];
        // Takes the largest offered p1 that ours can hold. If only larger ones are offered, p1
        // keeps its value: with ours at 1024, 0x10 leaves 1024 and 0x04 gives 512. p0 and p2 get
        // set values because this field cannot carry them.
        if ((value & 0x1C) != 0 && offersV42) {
          if ((value & 0x10) != 0 && ours.p1 >= 2048) {
            p1 = 2048;
          } else if ((value & 0x08) != 0 && ours.p1 >= 1024) {
            p1 = 1024;
          } else if ((value & 0x04) != 0 && ours.p1 >= 512) {
            p1 = 512;
          }
          p0 = 3;
          p2 = 32;
          chosen = kMNPCompressV42bis;
        } else if (chosen == 0) {
          if ((value & 0x02) != 0 && (ours.compression & kMNPCompressType4) != 0) {
            chosen = kMNPCompressType4;
          } else if ((value & 0x01) != 0) {
            chosen = (ours.compression & kMNPCompressClass5) != 0 ? kMNPCompressClass5 : kMNPCompressNone;
          }
        }
        return true;
      }
      case 0x0E: {
        if (len < 4) return false;
        // Skipping the field, rather than refusing it, leaves an earlier choice of another type in
        // force.
        if (v[0] == 0 || !offersV42) return true;
        p0 = v[0];
        const uint16_t theirP1 = static_cast<uint16_t>((v[1] << 8) | v[2]);
        // A p1 of 512 or more means the long form, and the smaller side wins. A p1 of 8 is
        // accepted only while the short form is on and leaves p1 as it was; other values refuse
        // the request.
        if (theirP1 >= 512) {
          shortForm = false;
          p1 = std::min(ours.p1, theirP1);
        } else if (!(shortForm && theirP1 == 8)) {
          return false;
        }
        if (v[3] < 6 || v[3] > 250) return false;
        p2 = std::min(ours.p2, v[3]);
        chosen = kMNPCompressV42bis;
        return true;
      }
      case 0xC5:
        // The value is itself a list of fields, so the same walk reads it, and a malformed inner
        // field fails the whole request.
        return WalkFields(v, 0, len, [&](uint8_t sub, const uint8_t* s, size_t subLen) {
          if (sub != 1) return true;
          if (subLen < 4) return false;
          const unsigned long theirs = (static_cast<unsigned long>(s[0]) << 24) |
                                       (static_cast<unsigned long>(s[1]) << 16) |
                                       (static_cast<unsigned long>(s[2]) << 8) | s[3];
          speed = std::min(ours.speed, theirs);
          return true;
        });
      default:
        // An unknown field makes the originator refuse the frame, while the answering side skips
        // it.
        return !originator;
    }
  });
  if (!walked || !haveClass || serviceClass != 2) return result;
  // A field the peer left out gets a default here, not our own value.
  result.window = haveWindow ? window : 1;
  result.maxData = haveN401 ? n401 : static_cast<uint16_t>(kMNPMostFrameData);
  result.frameDataSize = result.maxData;
  // The larger size needs both sides' offer and a negotiated `maxData` of exactly 64. `maxData`
  // then stays 64 and only `frameDataSize` becomes 256.
  result.offer256 = ours.offer256 && haveField8 && (field8 & 0x1) != 0 && result.maxData == 64;
  if (result.offer256) result.frameDataSize = 256;
  result.fixedField = ours.fixedField && haveField8 && (field8 & 0x2) != 0;
  result.shortForm = shortForm;
  result.selected = chosen != 0 ? chosen : kMNPCompressNone;
  result.p0 = p0;
  result.p1 = p1;
  result.p2 = p2;
  if (result.selected == kMNPCompressV42bis) {
    if (p0 == 3) {
      result.v42Direction = 3;
    } else if ((p0 == 1 && originator) || (p0 == 2 && !originator)) {
      result.v42Direction = 1;
    } else {
      result.v42Direction = 2;
    }
  }
  result.speed = speed;
  // The selection must be among the types we offered, so falling back to no compression succeeds
  // only if `ours.compression` includes it.
  result.ok = (result.selected & ours.compression) != 0;
  return result;
}

size_t BuildMNPLinkDisconnect(uint8_t reason, uint8_t userCode, uint8_t* out) {
  const uint8_t frame[kMNPLDSize] = {0x07, kMNPFrameLD, 0x01, 0x01, reason, 0x02, 0x01, userCode};
  std::copy(frame, frame + kMNPLDSize, out);
  return kMNPLDSize;
}

// A missing field leaves its output at 0 and the frame still counts as read; a repeated field
// overwrites the earlier value.
bool ReadMNPLinkDisconnect(const uint8_t* frame, size_t length, uint8_t& reason, uint8_t& userCode) {
  reason = 0;
  userCode = 0;
  size_t end = 0;
  if (!FrameLimit(frame, length, 1, end)) return false;
  return WalkFields(frame, 2, end, [&](uint8_t type, const uint8_t* v, size_t len) {
    if (type == 1 || type == 2) {
      if (len < 1) return false;
      (type == 1 ? reason : userCode) = v[0];
    }
    return true;
  });
}

void MNPLinkDisconnectResult(uint8_t reason, long& error, unsigned long& eventValue) {
  // Only reasons 1 to 3 replace this error. Reasons 1 to 6 give the event value reason + 1, and
  // unlisted reasons give 1.
  error = kMNPErrLinkFailed;
  switch (reason) {
    case 254:
      eventValue = 8;
      break;
    case 255:
      eventValue = 9;
      break;
    case 1:
      error = kMNPErrLDReason1;
      eventValue = 2;
      break;
    case 2:
      error = kMNPErrLDReason2;
      eventValue = 3;
      break;
    case 3:
      error = kMNPErrNegotiation;
      eventValue = 4;
      break;
    case 4:
      eventValue = 5;
      break;
    case 5:
      eventValue = 6;
      break;
    case 6:
      eventValue = 7;
      break;
    default:
      eventValue = 1;
      break;
  }
}

// Returns the header size, 3 or 5, which is also the offset where the frame's data must follow.
size_t BuildMNPTransferHeader(bool fixedField, uint8_t ns, uint8_t* out) {
  if (fixedField) {
    out[0] = 0x02;
    out[1] = kMNPFrameLT;
    out[2] = ns;
    return 3;
  }
  const uint8_t header[5] = {0x04, kMNPFrameLT, 0x01, 0x01, ns};
  std::copy(header, header + 5, out);
  return 5;
}

bool ReadMNPTransfer(const uint8_t* frame, size_t length, bool fixedField, uint8_t& ns, size_t& dataOffset) {
  size_t end = 0;
  if (!FrameLimit(frame, length, 1, end)) return false;
  // The data starts right after the header the LI covers: LI 4 gives offset 5. It may be empty, as
  // the check allows a frame that ends there.
  dataOffset = end;
  if (fixedField) {
    if (end < 3) return false;
    ns = frame[2];
    return true;
  }
  bool found = false;
  const bool walked = WalkFields(frame, 2, end, [&](uint8_t type, const uint8_t* v, size_t len) {
    if (type != 1) return true;
    if (len < 1) return false;
    ns = v[0];
    found = true;
    return true;
  });
  return walked && found;
}

size_t BuildMNPAcknowledge(bool fixedField, uint8_t nr, uint8_t credit, uint8_t* out) {
  if (fixedField) {
    const uint8_t frame[4] = {0x03, kMNPFrameLA, nr, credit};
    std::copy(frame, frame + 4, out);
    return 4;
  }
  const uint8_t frame[8] = {0x07, kMNPFrameLA, 0x01, 0x01, nr, 0x02, 0x01, credit};
  std::copy(frame, frame + 8, out);
  return 8;
}

bool ReadMNPAcknowledge(const uint8_t* frame, size_t length, bool fixedField, uint8_t& nr, uint8_t& credit) {
  size_t end = 0;
  if (!FrameLimit(frame, length, 1, end)) return false;
  if (fixedField) {
    // A longer header also passes, and its extra bytes are ignored.
    if (end < 4) return false;
    nr = frame[2];
    credit = frame[3];
    return true;
  }
  bool haveR = false, haveK = false;
  const bool walked = WalkFields(frame, 2, end, [&](uint8_t type, const uint8_t* v, size_t len) {
    if (type != 1 && type != 2) return true;
    if (len < 1) return false;
    if (type == 1) {
      nr = v[0];
      haveR = true;
    } else {
      credit = v[0];
      haveK = true;
    }
    return true;
  });
  // Both fields are required. On failure one output may already have been changed, so the caller
  // must not use either.
  return walked && haveR && haveK;
}

bool ReadMNPFrameType(const uint8_t* frame, size_t length, uint8_t& type) {
  size_t end = 0;
  if (!FrameLimit(frame, length, 1, end)) return false;
  type = frame[1];
  return true;
}

// The row falls with the line rate and the column grows with data size and window. For 9600,
// window 8 and 256 bytes, row 2 and column 2 + 1 = 3 give 4 seconds.
unsigned long MNPRetransmissionSeconds(unsigned long lineRate, unsigned long window, unsigned long dataSize) {
  static constexpr unsigned long kTable[6][4] = {{2, 2, 2, 2}, {2, 2, 2, 3},  {2, 2, 2, 4},
                                                 {2, 3, 3, 6}, {3, 4, 5, 10}, {4, 7, 11, 19}};
  size_t row = 5;
  if (lineRate >= 38400) {
    row = 0;
  } else if (lineRate >= 19200) {
    row = 1;
  } else if (lineRate >= 9600) {
    row = 2;
  } else if (lineRate >= 4800) {
    row = 3;
  } else if (lineRate >= 2400) {
    row = 4;
  }
  const size_t column = (dataSize >= 65 ? 2 : 0) + (window >= 5 ? 1 : 0);
  return kTable[row][column];
}
