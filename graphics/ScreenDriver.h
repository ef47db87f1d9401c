// The screen driver interface: what graphics needs of a display, made by implementation name through
// the protocol class registry. The operations are virtual in slot order; there is no destructor slot.
#pragma once

#include <cstdint>

#include "base/Protocols.h"
#include "graphics/PixelMaps.h"

// Cleared before it is filled; fields in order.
struct ScreenInfo {
  long height;
  long width;
  long depth;
  long reserved1;
  int16_t verticalResolution;
  int16_t horizontalResolution;
  uint8_t reserved2[4];
  long unknown1;  // 1 from the host driver; nothing reads it
  long unknown2;  // 8 from the host driver; nothing reads it
};

// Display features.
constexpr long kFeatureContrast = 0;
constexpr long kFeatureBacklight = 2;
constexpr long kFeatureOrientation = 4;

class TScreenDriver : public TProtocol {
 public:
  static TScreenDriver* New(const char* implementationName) {
    return NewProtocolByName<TScreenDriver>("TScreenDriver", implementationName);
  }

  virtual void ScreenSetup() = 0;
  virtual void GetScreenInfo(ScreenInfo* info) = 0;
  virtual void PowerInit() = 0;
  virtual void PowerOn() = 0;
  virtual void PowerOff() = 0;
  virtual void Blit(PixelMap* src, Rect* srcRect, Rect* dstRect, long mode) = 0;
  virtual long GetFeature(long selector) = 0;
  virtual void SetFeature(long selector, long value) = 0;
  virtual void AutoAdjustFeatures() = 0;
  virtual void DoubleBlit(PixelMap* a, PixelMap* b, Rect* srcRect, Rect* dstRect, long mode) = 0;
  virtual void EnterIdleMode() = 0;
  virtual void ExitIdleMode() = 0;
};
