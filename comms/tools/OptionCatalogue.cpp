// The generic option classes' constructors: label, length, kind and defaults. `Define` clears the whole
// data part first, so that whatever a constructor does not set, padding included, is zero.
#include "comms/tools/OptionCatalogue.h"

#include <cstring>

// ----- Service and address options -----

TCMOServiceIdentifier::TCMOServiceIdentifier() {
  // Define must come before the field assignments, since it clears the data part and would wipe a
  // value set earlier. The length is a literal, here two 8-byte words, so a new field means
  // changing it by hand.
  Define(kServiceIdentifierLabel, 16, kServiceOption, sizeof *this);
  fServiceId = 0;
  fPortId = 0;
}

TCMARouteAddress::TCMARouteAddress(unsigned long type) {
  // With length 0, the type word is stored but not yet counted as data, so a derived class has to
  // count these 8 bytes in the length it sets.
  Define(kRouteAddressLabel, 0, kAddressOption, sizeof *this);
  fType = type;
}

TCMAPhoneNumber::TCMAPhoneNumber(unsigned long characters) : TCMARouteAddress(kPhoneNumberAddressType) {
  // The clamp comes first because the count and the length both derive from it: a request for 100
  // characters gives count 80 and length 96, which still fits the array.
  if (characters > kMaxPhoneNumberLength) characters = kMaxPhoneNumberLength;
  // The base constructor's `sizeof *this` covers only the base class, so its Define does not reach
  // the count and the characters. This clears those 88 bytes, and any character the caller leaves
  // unwritten reads as zero.
  std::memset(&fCount, 0, sizeof *this - sizeof(TCMARouteAddress));
  fCount = characters;
  // The 16 bytes are the type and count words, so an 11-character number has length 27.
  fLength = 16 + characters;
}

// ----- Serial options -----

TCMOSerialChipSpec::TCMOSerialChipSpec() {
  // The fields end at byte 28; the length of 32 takes in the four bytes of tail padding.
  Define(OptionLabel("sers"), 32, kPlainOption, sizeof *this);
  fMustBeFree = 1;
}

TCMOSerialHWChipLoc::TCMOSerialHWChipLoc() {
  Define(OptionLabel("schp"), 16, kPlainOption, sizeof *this);
  // Since the slot selector applies only with location 0, a caller choosing a slot must also clear
  // this default.
  fHWLoc = OptionLabel("extr");
  fSlotSelector = 0;
}

TCMOSerialMiscConfig::TCMOSerialMiscConfig() {
  Define(OptionLabel("smsc"), 16, kPlainOption, sizeof *this);
  fRxNotifyDelay = 73720;
}

TCMOBreakFraming::TCMOBreakFraming() {
  // The single byte at 16 is followed by seven padding bytes, because the repeat count is aligned
  // to offset 24.
  Define(OptionLabel("sbkf"), 32, kPlainOption, sizeof *this);
}

TCMOSerialEventEnables::TCMOSerialEventEnables() {
  Define(OptionLabel("sevt"), 16, kPlainOption, sizeof *this);
}

TCMOSerialIOStats::TCMOSerialIOStats() {
  Define(OptionLabel("sios"), 40, kPlainOption, sizeof *this);
}

TCMOFlowControlParms::TCMOFlowControlParms() {
  Define(0, 8, kPlainOption, sizeof *this);
  fXonChar = 0x11;
  fXoffChar = 0x13;
}

TCMOInputFlowControlParms::TCMOInputFlowControlParms() {
  // Only the label is replaced. A second Define would clear the XON and XOFF characters that the
  // base constructor has just set.
  fLabel = OptionLabel("iflc");
}

TCMOOutputFlowControlParms::TCMOOutputFlowControlParms() {
  fLabel = OptionLabel("oflc");
}

TCMOSerialHardware::TCMOSerialHardware() {
  Define(OptionLabel("scc "), 24, kPlainOption, sizeof *this);
  fHardwareType = 1;
  // The option holds the address of a string literal, not its characters, so a copy of the option
  // refers to the same text.
  fHardwareName = "1";
  fSlotSelector = 0;
}

TCMOSerialBuffers::TCMOSerialBuffers() {
  Define(OptionLabel("sbuf"), 24, kPlainOption, sizeof *this);
  fSendSize = 512;
  fReceiveSize = 512;
  fReceiveMarks = 8;
}

TCMOSerialIOParms::TCMOSerialIOParms() {
  Define(OptionLabel("siop"), 32, kPlainOption, sizeof *this);
  fStopBits = 0;
  fParity = 0;
  fDataBits = 8;
  fSpeed = 9600;
}

TCMOSerialBitRate::TCMOSerialBitRate() {
  Define(OptionLabel("sbps"), 8, kPlainOption, sizeof *this);
  // This matches the default speed in 'siop'; changing only one makes the two options report
  // different defaults.
  fBitsPerSecond = 9600;
}

TCMOSerialHalfDuplex::TCMOSerialHalfDuplex() {
  // One byte is used but a full word is counted, as in the other single-byte options, so the seven
  // bytes after it travel too.
  Define(OptionLabel("1way"), 8, kPlainOption, sizeof *this);
}

TCMOSerialDTRControl::TCMOSerialDTRControl() {
  Define(OptionLabel("sdtr"), 8, kPlainOption, sizeof *this);
  fDTRAsserted = 1;
}

THMOHiSpeedClockOption::THMOHiSpeedClockOption() {
  Define(OptionLabel("hclk"), 8, kPlainOption, sizeof *this);
  fHighSpeedClock = 1;
}

THMOSerIRLinkConfig::THMOSerIRLinkConfig() {
  Define(OptionLabel("irlk"), 8, kPlainOption, sizeof *this);
}

TCMOSerialBytesAvailable::TCMOSerialBytesAvailable() {
  Define(OptionLabel("sbav"), 8, kPlainOption, sizeof *this);
}

TCMOPCMCIAModemSound::TCMOPCMCIAModemSound() {
  Define(OptionLabel("msnd"), 8, kPlainOption, sizeof *this);
  fSpeakerOn = 1;
}

// ----- Infrared options -----

TCMOSlowIRProtocolType::TCMOSlowIRProtocolType() {
  Define(OptionLabel("irpt"), 16, kPlainOption, sizeof *this);
  fSecond = 1;
}

TCMOSlowIRStats::TCMOSlowIRStats() {
  Define(OptionLabel("irst"), 56, kPlainOption, sizeof *this);
}

TCMOSlowIRSniff::TCMOSlowIRSniff() {
  Define(OptionLabel("irsn"), 8, kPlainOption, sizeof *this);
  fSniff = 1;
}

TCMOSlowIRBitBang::TCMOSlowIRBitBang() {
  Define(OptionLabel("irtv"), 24, kPlainOption, sizeof *this);
  fFirst = 1000;
  fSecond = 1;
}

TCMOSlowIRConnect::TCMOSlowIRConnect() {
  Define(OptionLabel("irco"), 8, kPlainOption, sizeof *this);
}

TCMOIrDADiscovery::TCMOIrDADiscovery() {
  Define(OptionLabel("irdi"), 40, kPlainOption, sizeof *this);
  fWords[0] = 8;
  fWords[1] = 2;
  // In a 64-bit word this sets only the low 32 bits, so it does not equal -1 converted to unsigned
  // long.
  fWords[2] = 0xFFFFFFFF;
  fWords[3] = 0;
  fWords[4] = 1;
}

TCMOIrDAReceiveBuffers::TCMOIrDAReceiveBuffers() {
  Define(OptionLabel("irrb"), 16, kPlainOption, sizeof *this);
  fBufferSize = 512;
  fBufferCount = 1;
}

TCMOIrDALinkDisconnect::TCMOIrDALinkDisconnect() {
  Define(OptionLabel("irld"), 8, kPlainOption, sizeof *this);
  fThreshold = 40;
}

TCMOIrDAConnectionInfo::TCMOIrDAConnectionInfo() {
  // Four words, three halves and 58 bytes make exactly 96, with no tail padding.
  Define(OptionLabel("irci"), 96, kPlainOption, sizeof *this);
  fWords[2] = 1;
  fWords[3] = 1;
  fFirstHalf = 88;
  fSecondHalf = 88;
}

TCMOIrDAConnectUserData::TCMOIrDAConnectUserData() {
  // The length always covers the whole 64-byte buffer; the bytes in use are told by the data
  // length word, which starts at 0.
  Define(OptionLabel("ircd"), 72, kPlainOption, sizeof *this);
}

TCMOIrDAConnectAttrName::TCMOIrDAConnectAttrName() {
  Define(OptionLabel("irca"), 72, kPlainOption, sizeof *this);
  static constexpr char kName[] = "IrDA:IrLMP:LsapSel";
  // `sizeof kName` is 19 with the terminator, so the count is 18, while the copy below takes all
  // 19 bytes.
  fNameLength = sizeof kName - 1;
  std::memcpy(fName, kName, sizeof kName);
}

// ----- Timer options -----

TCMOIdleTimer::TCMOIdleTimer() {
  Define(OptionLabel("citr"), 8, kPlainOption, sizeof *this);
  fIdleTime = 120;
}

TCMOListenTimer::TCMOListenTimer() {
  Define(OptionLabel("cltr"), 8, kPlainOption, sizeof *this);
  fListenTime = 120;
}

// ----- Options the generic tool code serves -----

TCMOCTConnectInfo::TCMOCTConnectInfo() {
  Define(OptionLabel("ctci"), 24, kPlainOption, sizeof *this);
}

TCMOToolSpecificOptions::TCMOToolSpecificOptions() {
  Define(OptionLabel("ctso"), 8, kPlainOption, sizeof *this);
}

TCMOPassiveClaim::TCMOPassiveClaim() {
  Define(OptionLabel("cpcm"), 8, kPlainOption, sizeof *this);
}

TCMOPassiveState::TCMOPassiveState() {
  Define(OptionLabel("cpst"), 8, kPlainOption, sizeof *this);
}

TCMOTransportInfo::TCMOTransportInfo() {
  // Two words and six limits make 64 bytes; a seventh limit would need 72.
  Define(OptionLabel("tinf"), 64, kPlainOption, sizeof *this);
  for (long& limit : fLimits)
    limit = -2;
}
