// The modem options' constructors, and the profile's string area. The area may come in an option from
// a script or another task, so every walk over it stops at the end of the area that the option's
// length gives, terminated or not.
#include "comms/tools/ModemOptions.h"

#include <cstring>

// Builds each modem option with its label, length and defaults, and packs and reads the strings at
// the end of a modem profile. Most constructors call Define first, which clears the whole data
// area, and then assign just the fields whose default is not zero; a value assigned before Define
// would be lost. TCMOModemPrefs and TCMOModemFaxEnabledCaps instead adjust what their base
// constructor has set, and the profile goes through SetDefault. Both string methods take their
// bound from fLength, so it must be right before they run.
TCMOModemECType::TCMOModemECType() {
  Define(OptionLabel("mecp"), 8, kPlainOption, sizeof *this);
  ecType = 7;
}

TCMOModemConnectSpeed::TCMOModemConnectSpeed() {
  Define(OptionLabel("mspd"), 8, kPlainOption, sizeof *this);
}

TCMOModemPrefs_Ver_1::TCMOModemPrefs_Ver_1() {
  Define(OptionLabel("mpre"), 40, kPlainOption, sizeof *this);
  identifyModem = 1;
  abortOnCarrierLoss = 1;
  sendConfigString = 1;
  sendDialPrefs = 1;
  hangUpWithCommands = 1;
  serialSpeed = 19200;
  carrierLossDelayLow = 3;
  carrierLossDelayHigh = 15;
}

TCMOModemPrefs::TCMOModemPrefs() {
  // The base constructor cleared only its own 64 bytes; this clears the 8 that the derived type
  // adds, stripDialDashes and the padding behind it.
  std::memset(&stripDialDashes, 0, sizeof *this - sizeof(TCMOModemPrefs_Ver_1));
  // The label stays 'mpre', so the length, 48 against 40, tells the two forms apart.
  fLength = 48;
  stripDialDashes = 1;
}

TCMOModemProfile::TCMOModemProfile(unsigned long size) {
  std::memset(strings, 0, sizeof strings);
  // Cut before SetDefault, so that the length cannot reach past `strings`: 600 becomes 512, for a
  // length of 568.
  if (size > kMaxModemStringsSize) size = kMaxModemStringsSize;
  SetDefault(size);
}

// Only the fixed part is written: a record inside an array holds just `size` bytes of strings.
void TCMOModemProfile::SetDefault(unsigned long size) {
  std::memset(Data(), 0, kModemProfileFixedSize);
  // The size is not capped here: the caller must have that many string bytes behind the fixed
  // part, since StringAreaSize takes its bound from this length.
  fLength = kModemProfileFixedSize + size;
  fFlags = kPlainOption | kOptionOpSet;
  Reset();
  SetAsOption(OptionLabel("mpro"));
  speedFollowsLine = 1;
  capabilityMask = 255;
  serialSpeed = 19200;
  responseTimeout = 2000;
  maxCommandLength = 40;
  commandDelay = 25;
  stringsSize = size;
}

unsigned long TCMOModemProfile::StringAreaSize() const {
  // A length of 56 or less means no area; a plain subtraction would wrap to a huge size.
  return fLength > kModemProfileFixedSize ? fLength - kModemProfileFixedSize : 0;
}

const char* TCMOModemProfile::GetModemString(long index) const {
  if (index >= kModemStringCount) return nullptr;
  unsigned long size = StringAreaSize();
  unsigned long at = 0;
  for (long skipped = 0; skipped < index; ++skipped) {
    // `at` never passes `size`, so the subtraction cannot wrap. With "ab" and "c" stored, index 1
    // finds the terminator at 2 and goes on from 3.
    const void* end = std::memchr(strings + at, 0, size - at);
    if (end == nullptr) return nullptr;
    at = static_cast<unsigned long>(static_cast<const char*>(end) - strings) + 1;
  }
  // The string itself must end inside the area.
  if (at >= size || std::memchr(strings + at, 0, size - at) == nullptr) return nullptr;
  return strings + at;
}

void TCMOModemProfile::SetModemStrings(const char* s0, const char* s1, const char* s2, const char* s3,
                                       const char* s4, const char* s5) {
  const char* each[kModemStringCount] = {s0, s1, s2, s3, s4, s5};
  unsigned long size = StringAreaSize();
  unsigned long at = 0;
  for (const char* text : each) {
    if (text == nullptr) text = "";
    unsigned long bytes = std::strlen(text) + 1;
    // The terminator counts: in an area of 5, "ATZ" takes 4 and leaves room for just an empty
    // string.
    if (bytes > size - at) return;
    std::memcpy(strings + at, text, bytes);
    at += bytes;
  }
}

TCMOModemFaxCapabilities::TCMOModemFaxCapabilities() {
  Define(OptionLabel("mfax"), 56, kPlainOption, sizeof *this);
  serviceClasses = 7;
  transmitDataMods = kAllDataModulations;
  transmitHDLCMods = kV21Modulation;
  receiveDataMods = kAllDataModulations;
  receiveHDLCMods = kV21Modulation;
}

TCMOModemFaxEnabledCaps::TCMOModemFaxEnabledCaps() {
  fLabel = OptionLabel("mfec");
}

TCMOModemFaxClassesSupported::TCMOModemFaxClassesSupported() {
  Define(OptionLabel("mfsq"), 24, kPlainOption, sizeof *this);
}

TCMOModemFaxClass::TCMOModemFaxClass() {
  Define(OptionLabel("mfsc"), 24, kPlainOption, sizeof *this);
  serviceClass = 7;
}

TCMOModemFaxClass1Cap::TCMOModemFaxClass1Cap() {
  Define(OptionLabel("mf1c"), 48, kPlainOption, sizeof *this);
  transmitDataMods = kAllDataModulations;
  transmitHDLCMods = kV21Modulation;
  receiveDataMods = kAllDataModulations;
  receiveHDLCMods = kV21Modulation;
}

TCMOModemVoiceSupport::TCMOModemVoiceSupport() {
  Define(OptionLabel("mvso"), 8, kPlainOption, sizeof *this);
}

TCMOModemConnectType::TCMOModemConnectType() {
  Define(OptionLabel("mcto"), 8, kPlainOption, sizeof *this);
  dataConnection = 1;
}

TCMOModemDialing::TCMOModemDialing() {
  // The last field ends at 25; the length takes in the padding up to 32.
  Define(OptionLabel("mdo "), 32, kPlainOption, sizeof *this);
  speakerOn = 1;
  detectDialTone = 1;
  detectBusy = 1;
  dtmfToneDialing = 1;
  speakerVolume = '2';
  waitForCarrier = 55;
  waitBeforeBlindDial = 4;
  commaDelay = 1;
  ringToAnswerAfter = 2;
  countryCode = 1;
}

TCMOTAPISpeaker::TCMOTAPISpeaker() {
  Define(OptionLabel("tasp"), 8, kPlainOption, sizeof *this);
  speakerOn = 1;
}

TCMOHandsetManagement::TCMOHandsetManagement() {
  Define(OptionLabel("hsmn"), 8, kPlainOption, sizeof *this);
  handsetManaged = 1;
}

TCMOTAPIService::TCMOTAPIService() {
  Define(OptionLabel("taps"), 8, kPlainOption, sizeof *this);
  unused3 = 1;
}
