// The host screen driver: the display kept in memory, one byte a pixel (darkness 0 white to 255 black,
// or a palette index on the colour screen), with power and backlight simulated by a second buffer,
// pixel queries for an embedding host and snapshots as binary PPM, PGM and PBM files.
#pragma once

#include "graphics/ScreenDriver.h"

class THostScreenDriver;

// Set by an embedding host that presents the shown buffer (a window): called, on the thread that
// drew, after the shown pixels of the rectangle (screen coordinates, right and bottom exclusive,
// clipped to the screen) have changed. It must only copy or note the pixels: it runs inside the
// screen update.
extern void (*gHostScreenShownHook)(const THostScreenDriver* driver, long left, long top, long right,
                                    long bottom);

class THostScreenDriver : public TScreenDriver {
 public:
  static const TClassInfo kClassInfo;

  void New();
  void Delete();

  void ScreenSetup() override;
  void GetScreenInfo(ScreenInfo* info) override;
  void PowerInit() override;
  void PowerOn() override;
  void PowerOff() override;
  void Blit(PixelMap* src, Rect* srcRect, Rect* dstRect, long mode) override;
  long GetFeature(long selector) override;
  void SetFeature(long selector, long value) override;
  void AutoAdjustFeatures() override;
  void DoubleBlit(PixelMap* a, PixelMap* b, Rect* srcRect, Rect* dstRect, long mode) override;
  void EnterIdleMode() override;
  void ExitIdleMode() override;

  // Refuses (false, configuration kept) a depth other than 1, 2, 4 or 8 or a side outside 1..32767.
  bool Configure(long width, long height, long depth, long resolution);
  void Render(long left, long top, long right, long bottom);
  long Gray(long x, long y) const;
  long Colour(long x, long y) const;
  // 1 when the whole file was written; 0 without buffers or on any open, write or close failure.
  long WritePPM(const char* path) const;
  long WritePGM(const char* path) const;
  long WritePBM(const char* path) const;

  long Width() const { return fLandscape ? fLongSide : fShortSide; }
  long Height() const { return fLandscape ? fShortSide : fLongSide; }
  long BlitCount() const { return fBlitCount; }
  const Rect& LastBlit() const { return fLastBlit; }
  const uint8_t* ShownBuffer() const { return fShown; }

 private:
  bool ContentLive() const { return fBlanked || fBacklight != 0; }
  uint8_t Derived(uint8_t content) const;
  void DeriveRect(long left, long top, long right, long bottom);
  void SetShown(bool blanked, long backlight);
  void ShownChanged(long left, long top, long right, long bottom) const;
  void FreeBuffers();
  const uint8_t* LevelTable(long depth);
  long WriteSnapshot(const char* path, int kind) const;

  long fBlitCount;
  Rect fLastBlit;
  long fShortSide;
  long fLongSide;
  long fDepth;
  long fResolution;
  bool fLandscape;
  long fContrast;
  long fBacklight;
  long fOrientation;
  bool fPowered;
  bool fBlanked;
  uint8_t* fShown;
  uint8_t* fContent;
  long fBufferSize;
  // Pixel value to screen byte, per depth 1, 2, 4 and 8, made on first use.
  uint8_t fLevels[4][256];
  bool fLevelsMade[4];
};
