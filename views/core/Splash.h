// The splash graphic drawn before the system world runs, and the version text made from the system
// information's ROM version, stage and patch numbers. Both look for a replaceable implementation in the
// class registry and work without one: no splash picture, and the version text as it is made here.
#pragma once

#include <cstdint>

#include "base/Protocols.h"
#include "graphics/GrafPorts.h"
#include "objects/Objects.h"

// The words of the system information record that the version text reads (the record's third, fourth
// and eighth words; the others are there to keep its layout).
struct TGestaltSystemInfo {
  unsigned long fManufacturer = 0;
  unsigned long fMachineType = 0;
  unsigned long fROMVersion = 0;  // major nibbles in bits 16-27, minor nibbles in bits 0-15
  unsigned long fROMStage = 0;    // stage byte in bits 8-15, stage number in bits 0-7
  unsigned long fRAMSize = 0;
  unsigned long fScreenWidth = 0;
  unsigned long fScreenHeight = 0;
  unsigned long fPatchVersion = 0;
};

// A source of the splash picture. The picture is in the recorded picture format: a 16-bit size, the
// frame as four big-endian 16-bit values (top, left, bottom, right), then the opcodes.
class TSplashScreenInfo : public TProtocol {
 public:
  static TSplashScreenInfo* New(const char* implementationName);
  // Stores the picture's address and answers true; false when there is no picture.
  virtual bool GetSplashPicture(const uint8_t** picture) = 0;
  // Stores text line index (0 to 2) to show under the splash picture, a 0-terminated UTF-16 text, and
  // answers true; false when the source has no such line (a source without text lines keeps this).
  virtual bool GetSplashTextLine(long index, const unsigned short** text) { return false; }
};

// A rewriter of the finished version text (0-terminated UTF-16, at most kVersionTextLength units with
// the terminator), which it may change in place.
class TVersionString : public TProtocol {
 public:
  static TVersionString* New(const char* implementationName);
  virtual void ModifyVersionString(unsigned short* text) = 0;
};

inline constexpr const char* kSplashScreenInfoInterface = "TSplashScreenInfo";
inline constexpr const char* kMainSplashScreenInfo = "TMainSplashScreenInfo";
inline constexpr const char* kVersionStringInterface = "TVersionString";
inline constexpr const char* kMainVersionString = "TMainVersionString";
constexpr long kVersionTextLength = 32;

// Draws the splash picture centred in r when an implementation gives one; *drawn tells whether it drew.
// Answers the implementation it used (null for none), which the caller deletes.
TSplashScreenInfo* DrawSplashGraphic(unsigned char* drawn, Rect r);
// Writes the version text of info into text (room for kVersionTextLength units).
void VersionString(const TGestaltSystemInfo* info, unsigned short* text);

// `DisplaySplashGraphic(bounds)`: TRUE when a splash picture was drawn in the rectangle.
Ref FDisplaySplashGraphic(const RefVar& rcvr, const RefVar& bounds);
