// The options of the class-one modem tool: error correction and speed, preferences, the modem profile
// with its command strings, the connection type, dialing, voice and telephony switches, and the fax
// capability options that the fax tool exchanges with the modem. All are plain options; their fields lie
// at the offsets the comments give within the data part. The extended ones begin their data with the
// service id and error words (0, 8), their own fields from 16.
#pragma once

#include <cstdint>

#include "comms/tools/Option.h"

// 'mecp': bit 0 a connection without error correction is acceptable, bits 1-3 error correction wanted,
// bit 4 the tool's own MNP wanted.
class TCMOModemECType : public TOption {
 public:
  TCMOModemECType();
  unsigned long ecType;  // 0: word = 7
};

class TCMOModemConnectSpeed : public TOption {  // 'mspd'
 public:
  TCMOModemConnectSpeed();
  unsigned long connectSpeed;  // 0: word = 0
};

// 'mpre' in its 40-byte form, without `stripDialDashes`.
class TCMOModemPrefs_Ver_1 : public TOption {
 public:
  TCMOModemPrefs_Ver_1();
  uint8_t directConnect;               // 0 = 0
  uint8_t identifyModem;               // 1 = 1
  uint8_t requireKnownModem;           // 2 = 0
  uint8_t abortOnCarrierLoss;          // 3 = 1
  uint8_t unused4;                     // 4 = 0, not read
  uint8_t sendConfigString;            // 5 = 1
  uint8_t sendDialPrefs;               // 6 = 1
  uint8_t hangUpWithCommands;          // 7 = 1
  uint8_t bypassModem;                 // 8 = 0
  uint8_t unused9;                     // 9 = 0, not read
  unsigned long serialSpeed;           // 16 = 19200
  unsigned long carrierLossDelayLow;   // 24 = 3 (seconds)
  unsigned long carrierLossDelayHigh;  // 32 = 15 (seconds)
};

// 'mpre' in its 48-byte form.
class TCMOModemPrefs : public TCMOModemPrefs_Ver_1 {
 public:
  TCMOModemPrefs();
  uint8_t stripDialDashes;  // 40 = 1
};

// The profile's six strings, in this order.
enum ModemStringIndex : long {
  kModemIdString = 0,
  kModemNoECString = 1,
  kModemECOnlyString = 2,
  kModemECFallbackString = 3,
  kModemCellularString = 4,
  kModemDirectString = 5,
  kModemStringCount = 6,
};
// The string area a profile holds in itself; a larger `stringsSize` is cut to this.
constexpr unsigned long kMaxModemStringsSize = 512;
constexpr unsigned long kModemProfileFixedSize = 56;

// 'mpro': what the modem can do and how to talk to it, then six zero-terminated strings in an area of
// `stringsSize` bytes; length 56 + stringsSize.
class TCMOModemProfile : public TOption {
 public:
  explicit TCMOModemProfile(unsigned long size = 0);
  // The fixed defaults on an existing record, length 56 + size; the string area is left as it is.
  void SetDefault(unsigned long size);
  // None above 5; the first string for 0 or below; otherwise the string after `index` terminators.
  // A string area that ends before the string or its terminator gives none.
  const char* GetModemString(long index) const;
  // Copies the strings with their terminators in order while each fits in the area's bytes left; the
  // first that does not fit ends the copy, leaving it and the later ones as they were. A null string
  // counts as empty.
  void SetModemStrings(const char* s0, const char* s1, const char* s2, const char* s3, const char* s4,
                       const char* s5);

  uint8_t supportsCellular;            // 0 = 0
  uint8_t supportsEC;                  // 1 = 0
  uint8_t unused2;                     // 2 = 0, not read
  uint8_t speedFollowsLine;            // 3 = 1
  unsigned long capabilityMask;        // 8 = 255
  unsigned long serialSpeed;           // 16 = 19200
  unsigned long responseTimeout;       // 24 = 2000 (ms)
  unsigned long maxCommandLength;      // 32 = 40
  unsigned long commandDelay;          // 40 = 25 (ms)
  unsigned long stringsSize;           // 48
  char strings[kMaxModemStringsSize];  // 56: the string area

 private:
  // The bytes of the area that lie inside the option, by its length.
  unsigned long StringAreaSize() const;
};

// Modulation masks: bit 0 V.21 channel 2, bits 1-12 the twelve data modulations.
constexpr unsigned long kAllDataModulations = 8190;
constexpr unsigned long kV21Modulation = 1;

// 'mfax' and 'mfec': the fax classes and modulations the modem supports or has enabled.
class TCMOModemFaxCapabilities : public TOptionExtended {
 public:
  TCMOModemFaxCapabilities();
  unsigned long serviceClasses;    // 16 = 7
  unsigned long transmitDataMods;  // 24 = 8190
  unsigned long transmitHDLCMods;  // 32 = 1
  unsigned long receiveDataMods;   // 40 = 8190
  unsigned long receiveHDLCMods;   // 48 = 1
};
class TCMOModemFaxEnabledCaps : public TCMOModemFaxCapabilities {
 public:
  TCMOModemFaxEnabledCaps();
};

class TCMOModemFaxClassesSupported : public TOptionExtended {  // 'mfsq'
 public:
  TCMOModemFaxClassesSupported();
  unsigned long serviceClasses;  // 16 = 0
};

// 'mfsc': service classes bit 0 data, 1 class 1, 2 class 2, 3 class 2.0.
class TCMOModemFaxClass : public TOptionExtended {
 public:
  TCMOModemFaxClass();
  unsigned long serviceClass;  // 16 = 7
};

class TCMOModemFaxClass1Cap : public TOptionExtended {  // 'mf1c'
 public:
  TCMOModemFaxClass1Cap();
  unsigned long transmitDataMods;  // 16 = 8190
  unsigned long transmitHDLCMods;  // 24 = 1
  unsigned long receiveDataMods;   // 32 = 8190
  unsigned long receiveHDLCMods;   // 40 = 1
};

class TCMOModemVoiceSupport : public TOption {  // 'mvso'
 public:
  TCMOModemVoiceSupport();
  uint8_t voiceSupported;  // 0 = 0
};

class TCMOModemConnectType : public TOption {  // 'mcto'
 public:
  TCMOModemConnectType();
  uint8_t voiceConnection;  // 0 = 0
  uint8_t faxConnection;    // 1 = 0
  uint8_t dataConnection;   // 2 = 1
  uint8_t unused3;          // 3 = 0, not read
  uint8_t callInProgress;   // 4 = 0
};

// 'mdo ': dialing. `speakerVolume` is an ASCII digit '0'-'3'; the waits are seconds, the rings a count.
class TCMOModemDialing : public TOption {
 public:
  TCMOModemDialing();
  uint8_t speakerOn;            // 0 = 1
  uint8_t detectDialTone;       // 1 = 1
  uint8_t detectBusy;           // 2 = 1
  uint8_t dtmfToneDialing;      // 3 = 1
  uint8_t manualDial;           // 4 = 0
  uint8_t speakerVolume;        // 5 = '2'
  uint8_t waitForCarrier;       // 6 = 55
  uint8_t waitBeforeBlindDial;  // 7 = 4
  uint8_t commaDelay;           // 8 = 1
  uint8_t ringToAnswerAfter;    // 9 = 2
  unsigned long countryCode;    // 16 = 1
  uint8_t cellularConnection;   // 24 = 0
};

class TCMOTAPISpeaker : public TOption {  // 'tasp'
 public:
  TCMOTAPISpeaker();
  uint8_t speakerOn;  // 0 = 1
};

class TCMOHandsetManagement : public TOption {  // 'hsmn'
 public:
  TCMOHandsetManagement();
  uint8_t handsetManaged;  // 0 = 1
};

class TCMOTAPIService : public TOption {  // 'taps'
 public:
  TCMOTAPIService();
  uint8_t telephonyEnabled;  // 0 = 0
  uint8_t telephonyActive;   // 1 = 0
  uint8_t unused2;           // 2 = 0, not read
  uint8_t unused3;           // 3 = 1, not read
};
