// The pin pad: a small drawing interface, made by name through the protocol class registry, for code
// that draws a simple screen of its own and reads pen points without the view system. Between `Init`
// and `Delete` it owns a rectangle of the screen: screen updates are blocked, the tablet polls, and
// its own port (clipped to the rectangle) is current; what it draws goes to the screens at once.
#pragma once

#include "base/Protocols.h"
#include "base/UnicodeText.h"
#include "graphics/GrafPorts.h"
#include "graphics/Pictures.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextLayout.h"
#include "objects/RefHandles.h"

class TDrawInterface : public TProtocol {
 public:
  // An instance of the implementation, or null when it is not registered or its New glue fails.
  static TDrawInterface* New(const char* implementationName);

  virtual long Init(Rect* rect) = 0;
  virtual long DrawPict(Picture** picture, Rect* rect) = 0;
  virtual long DefineStyle(const RefVar& style, long mode) = 0;
  virtual long GetTextWidth(const UniChar* text) = 0;
  virtual long DrawText(const UniChar* text, Point origin) = 0;
  virtual long GetPoint(Point* point) = 0;
};

class TPinPad : public TDrawInterface {
 public:
  static const TClassInfo kClassInfo;

  // Makes the font data and style holders; everything else starts cleared.
  void New();
  // Gives back what `Init` took (when it ran) and frees the holders.
  void Delete();

  // Normalises the rectangle in place and cuts it to the screen: the owned rectangle.
  long Init(Rect* rect) override;
  long DrawPict(Picture** picture, Rect* rect) override;
  // The style from a font spec (frame or packed integer); the font data is its family's slot for face
  // bits 0 and 1 (plainData, boldData, italicData, boldItalicData).
  long DefineStyle(const RefVar& style, long mode) override;
  // The sum of the advances up to the NUL in the current font data, through the alerts' glyph reader.
  long GetTextWidth(const UniChar* text) override;
  long DrawText(const UniChar* text, Point origin) override;
  // Nonzero at once when a poll reports the pen up (point untouched); else the pen's pixel and 0.
  long GetPoint(Point* point) override;
  long BeginPolling();
  void EndPolling();

  const Rect& Bounds() const { return fBounds; }
  Ref FontData() const { return fFontData != nullptr ? fFontData->Get() : NILREF; }
  const StyleRecord* Style() const { return fStyle; }

 private:
  void TakeFontData(long face);

  Rect fBounds;
  GrafPort fPort;
  GrafPort* fSavedPort;
  GrafPort* fDrawingPort;
  unsigned char fSavedPolling;
  bool fOpen;
  RefStruct* fFontData;
  StyleRecord* fStyle;
  TextOptions fOptions;
};

void RegisterPinPad();
