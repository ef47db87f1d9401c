/*
 * Answers fax options from a client: the constructors give each option its label, data length and
 * defaults, and ProcessFaxOption picks a branch by label and then by opcode. A set reads the
 * option through a fully defaulted record and writes the session's TFaxOptionState; a get answers
 * from a fresh record, filled from that state only when the current value is asked for. The page
 * options 'fsgp' and 'feom' instead start work through PFaxPageControl and answer that it
 * completes later. Since several settings are kept in more than one form, a set has to update all
 * of them together.
 */
#include "printing/fax/FaxOptions.h"

#include <algorithm>
#include <cstring>

namespace {

// Longest time accepted, in ms. The comparison is unsigned, so a negative number from the client
// reads as a huge one and is refused too, and whatever passes fits the int32_t cast.
constexpr unsigned long kFaxMostScanLineTime = 5000;
constexpr long kFaxOptionFailed = -1;

// Copies a value into the client's option, within the option's own length.
void AnswerOption(TOption* option, const TOption& value) {
  option->CopyDataFrom(&value);
}

// The client's option read into a record of the label's full size; missing bytes keep the defaults.
template <typename T>
T ReadOption(const TOption* option) {
  // The constructor must run before the copy, because it supplies the values for the bytes a short
  // option lacks.
  T value;
  value.CopyDataFrom(option);
  return value;
}

// A NUL-terminated text of at most `limit` characters from an identification field.
void CopyIdText(const char* from, size_t size, char* to, size_t limit) {
  // Both bounds matter: `size` stops the read when the field has no NUL, and `limit` caps the
  // write. The target needs limit + 1 bytes, as the NUL is stored even after a full-length text.
  size_t n = 0;
  while (n < size && n < limit && from[n] != 0) {
    to[n] = from[n];
    ++n;
  }
  to[n] = 0;
}

}  // namespace

TCMOFaxPageSetUp::TCMOFaxPageSetUp() {
  // 24 counts the data part only, three 8-byte words, while sizeof covers the whole object.
  Define(OptionLabel("fpsu"), 24, kPlainOption, sizeof *this);
  verticalResolution = 3;
}

TCMOFaxPassThru::TCMOFaxPassThru() {
  Define(OptionLabel("fpt "), 8, kPlainOption, sizeof *this);
}

TCMOFaxEnableProgressEvent::TCMOFaxEnableProgressEvent() {
  Define(OptionLabel("fepe"), 8, kPlainOption, sizeof *this);
}

TCMOFaxDirection::TCMOFaxDirection() {
  Define(OptionLabel("fdir"), 8, kPlainOption, sizeof *this);
  transmit = 1;
}

TCMOFaxSessionInfo::TCMOFaxSessionInfo() {
  Define(OptionLabel("fsif"), 40, kPlainOption, sizeof *this);
  pageLengthCode = 2;
}

TCMOFaxRemoteId::TCMOFaxRemoteId() {
  Define(OptionLabel("frid"), 24, kPlainOption, sizeof *this);
}

TCMOFaxLocalId::TCMOFaxLocalId() {
  Define(OptionLabel("flid"), 24, kPlainOption, sizeof *this);
}

TCMOFaxMinScanLineTime::TCMOFaxMinScanLineTime() {
  Define(OptionLabel("fmsl"), 8, kPlainOption, sizeof *this);
  minScanLineTime = 1000;
}

TCMOFaxStartPage::TCMOFaxStartPage() {
  Define(OptionLabel("fsgp"), 16, kPlainOption, sizeof *this);
}

TCMOFaxConfigSendBand::TCMOFaxConfigSendBand() {
  Define(OptionLabel("fcsb"), 24, kPlainOption, sizeof *this);
}

TCMOFaxEndMessage::TCMOFaxEndMessage() {
  // The 24 data bytes are the service word and the result, 8 bytes each, then a last word holding
  // the two flags at offsets 16 and 17.
  Define(OptionLabel("feom"), 24, kPlainOption, sizeof *this);
  pageKept = 1;
}

long ProcessFaxOption(TFaxOptionState& state, TOption* option, unsigned long opCode, PFaxPageControl* pages) {
  const bool set = IsSetOpCode(opCode);
  const bool current = opCode == kOptionOpGetCurrent;
  // Other opcodes leave before the option or the state is touched, even for a fax label.
  if (!set && !current && opCode != kOptionOpGetDefault) return kFaxOptionPassOn;
  TT30Capabilities& caps = state.station.capabilities;
  const unsigned long label = option->Label();

  if (label == OptionLabel("fpsu")) {
    if (set) {
      const auto value = ReadOption<TCMOFaxPageSetUp>(option);
      // Only the low four bits are replaced: width in bits 0-1, length in bits 2-3. Length 2 with
      // width 1 gives 0x09, so an octet of 0xF0 becomes 0xF9. Masking with 3 keeps an oversized
      // client code out of the neighbouring bits.
      caps.octets[2] = static_cast<uint8_t>((caps.octets[2] & ~0x0F) | ((value.pageLengthCode & 3) << 2) |
                                            (value.pageWidthCode & 3));
      // Bit 1 tells fine (3) from standard (1); the current-value answer turns capability bit 15
      // back into 3 or 1.
      caps.SetBit(15, (value.verticalResolution & 2) != 0);
      return 0;
    }
    TCMOFaxPageSetUp answer;
    if (current) {
      answer.pageLengthCode = static_cast<unsigned long>(caps.LengthCode());
      answer.pageWidthCode = static_cast<unsigned long>(caps.WidthCode());
      answer.verticalResolution = caps.Bit(15) ? 3 : 1;
    }
    AnswerOption(option, answer);
    return 0;
  }
  if (label == OptionLabel("fmsl")) {
    if (set) {
      const auto value = ReadOption<TCMOFaxMinScanLineTime>(option);
      // Checked before anything is stored, so a refused time leaves the old one in force: 5000
      // passes, 5001 fails.
      if (value.minScanLineTime > kFaxMostScanLineTime) return kFaxOptionFailed;
      state.station.minScanLineTime = static_cast<int32_t>(value.minScanLineTime);
      // The station holds the value for later; this call lets pages already in progress take it up
      // now.
      if (pages != nullptr) pages->MinScanLineTimeChanged(state.station.minScanLineTime);
      return 0;
    }
    TCMOFaxMinScanLineTime answer;
    if (current) answer.minScanLineTime = static_cast<unsigned long>(state.station.minScanLineTime);
    AnswerOption(option, answer);
    return 0;
  }
  if (label == OptionLabel("frid")) {
    // The remote identification can only be read by the client.
    if (set) return kFaxOptionFailed;
    TCMOFaxRemoteId answer;
    if (current) CopyIdText(state.remoteId, sizeof state.remoteId, answer.id, kT30IdentificationSize);
    AnswerOption(option, answer);
    return 0;
  }
  if (label == OptionLabel("fsgp")) {
    // Asking for the value answers the defaults and starts no page.
    if (!set) {
      AnswerOption(option, TCMOFaxStartPage{});
      return 0;
    }
    const long result = pages != nullptr ? pages->StartPage() : kFaxErrNotConnected;
    if (result == 0) return kFaxOptionAsync;
    // The result word is data bytes 8 to 15, so it exists only from a length of 16 up. A shorter
    // option still gets the failure, without the error code.
    if (option->Length() >= 16)
      static_cast<TOptionExtended*>(option)->fExtensionError = static_cast<unsigned long>(result);
    return kFaxOptionFailed;
  }
  if (label == OptionLabel("feom")) {
    if (!set) {
      AnswerOption(option, TCMOFaxEndMessage{});
      return 0;
    }
    // A client option of just 16 bytes carries neither flag and so means lastPage 0 and pageKept
    // 1: the page ends with more to follow, or the received page is confirmed as kept.
    const auto value = ReadOption<TCMOFaxEndMessage>(option);
    // One label serves both directions: Receiving() decides whether it confirms a received page or
    // ends one being sent. Without pages this initial error stands.
    long result = kFaxErrNotConnected;
    if (pages != nullptr)
      result =
          pages->Receiving() ? pages->ConfirmPage(value.pageKept != 0) : pages->EndPage(value.lastPage != 0);
    if (result == 0) return kFaxOptionAsync;
    if (option->Length() >= 16)
      static_cast<TOptionExtended*>(option)->fExtensionError = static_cast<unsigned long>(result);
    return kFaxOptionFailed;
  }
  if (label == OptionLabel("fepe")) {
    if (set) {
      state.station.progressInterval =
          static_cast<int32_t>(ReadOption<TCMOFaxEnableProgressEvent>(option).interval);
      return 0;
    }
    TCMOFaxEnableProgressEvent answer;
    if (current) answer.interval = static_cast<unsigned long>(state.station.progressInterval);
    AnswerOption(option, answer);
    return 0;
  }
  if (label == OptionLabel("flid")) {
    if (set) {
      const auto value = ReadOption<TCMOFaxLocalId>(option);
      // The text must be in localId first, since the station's identification field is built from
      // it.
      CopyIdText(value.id, sizeof value.id, state.localId, kT30IdentificationSize);
      SetIdentification(state.localId, state.station.identification);
      return 0;
    }
    TCMOFaxLocalId answer;
    // The answer is converted back from the station's field, not taken from localId, so the client
    // sees what the station actually holds.
    if (current) {
      char text[kT30IdentificationSize + 1];
      GetIdentification(state.station.identification, kT30IdentificationSize, text);
      CopyIdText(text, sizeof text, answer.id, kT30IdentificationSize);
    }
    AnswerOption(option, answer);
    return 0;
  }
  if (label == OptionLabel("fdir")) {
    if (set) {
      const auto value = ReadOption<TCMOFaxDirection>(option);
      // The direction lives in three forms that must change together: raw bytes for the answer,
      // booleans for the station and two capability bits. A transmit byte of 5 reads back as 5
      // while the station just sees true.
      state.direction[0] = value.transmit;
      state.direction[1] = value.receive;
      state.station.transmit = value.transmit != 0;
      state.station.receive = value.receive != 0;
      caps.SetBit(9, value.transmit != 0);
      caps.SetBit(10, value.receive != 0);
      return 0;
    }
    TCMOFaxDirection answer;
    if (current) {
      answer.transmit = state.direction[0];
      answer.receive = state.direction[1];
    }
    AnswerOption(option, answer);
    return 0;
  }
  if (label == OptionLabel("fcsb")) {
    if (set) {
      const auto value = ReadOption<TCMOFaxConfigSendBand>(option);
      // With the default session width of 216 bytes, a row of 216 is accepted and one of 217
      // refused.
      state.bandRows = value.rowsInBand;
      state.bandBytesPerRow = value.bytesPerRow;
      state.bandLeftOffset = value.leftOffset;
      // The values stay stored even when they are refused.
      if (value.rowsInBand == 0 || value.bytesPerRow > static_cast<unsigned long>(state.sessionBytesPerRow))
        return kFaxOptionFailed;
      return 0;
    }
    TCMOFaxConfigSendBand answer;
    if (current) {
      answer.rowsInBand = state.bandRows;
      answer.bytesPerRow = state.bandBytesPerRow;
      answer.leftOffset = state.bandLeftOffset;
    }
    AnswerOption(option, answer);
    return 0;
  }
  if (label == OptionLabel("mfax")) {
    if (set) {
      // Copied straight into the lasting record, unlike ReadOption: a short option changes only
      // the bytes it carries, and the rest keep their earlier values instead of the defaults.
      state.enabledCaps.CopyDataFrom(option);
      state.station.enabledTransmit = static_cast<uint32_t>(state.enabledCaps.transmitDataMods);
      state.station.enabledReceive = static_cast<uint32_t>(state.enabledCaps.receiveDataMods);
      return 0;
    }
    if (current)
      option->CopyDataFrom(&state.enabledCaps);
    else
      AnswerOption(option, TCMOModemFaxCapabilities{});
    return 0;
  }
  // An unknown label reaches this point with option and state unchanged.
  return kFaxOptionPassOn;
}
