// The splash graphic and the version text. The splash picture comes from whatever implementation of
// `TSplashScreenInfo` the class registry offers under "TMainSplashScreenInfo"; this system ships none.
#include "views/core/Splash.h"

#include <cstring>

#include "base/Memory.h"
#include "graphics/Pictures.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/NativeArguments.h"
#include "views/core/ViewErrors.h"

namespace {

// Centred horizontally and vertically.
constexpr long kSplashJustify = 6;
// "2.1 (410227)": the text of the one build whose numbers the general form does not describe.
constexpr unsigned long kSpecialROMVersion = 0x00020002;
constexpr unsigned long kSpecialROMStage = 0x8000;
constexpr const char* kSpecialVersionText = "2.1 (410227)";
constexpr unsigned long kMaximumPatch = 99;

int16_t BigEndianWord(const uint8_t* p) {
  return static_cast<int16_t>((p[0] << 8) | p[1]);
}

// Appends to the text, keeping room for the terminator.
struct VersionWriter {
  unsigned short* text;
  long length = 0;
  void Put(unsigned short c) {
    if (length < kVersionTextLength - 1) text[length++] = c;
  }
  void Digit(unsigned long value) { Put(static_cast<unsigned short>('0' + value)); }
  void End() { text[length] = 0; }
};

unsigned long Nibble(unsigned long word, int shift) {
  return (word >> shift) & 0xF;
}

}  // namespace

TSplashScreenInfo* TSplashScreenInfo::New(const char* implementationName) {
  return NewProtocolByName<TSplashScreenInfo>(kSplashScreenInfoInterface, implementationName);
}

TVersionString* TVersionString::New(const char* implementationName) {
  return NewProtocolByName<TVersionString>(kVersionStringInterface, implementationName);
}

TSplashScreenInfo* DrawSplashGraphic(unsigned char* drawn, Rect r) {
  *drawn = 0;
  TSplashScreenInfo* info = TSplashScreenInfo::New(kMainSplashScreenInfo);
  if (info == nullptr) return nullptr;
  const uint8_t* picture = nullptr;
  if (!info->GetSplashPicture(&picture) || picture == nullptr) return info;
  // The frame follows the 16-bit size: top, left, bottom, right, big-endian.
  Rect frame{BigEndianWord(picture + 2), BigEndianWord(picture + 4), BigEndianWord(picture + 6),
             BigEndianWord(picture + 8)};
  Rect placed = frame;
  Justify(&placed, r, kSplashJustify);
  // The player reads a picture from a handle: the picture's bytes, as many as its size word gives,
  // are copied into one. A size smaller than the header draws nothing.
  long size = static_cast<uint16_t>(BigEndianWord(picture));
  if (size < kPictureHeaderSize) return info;
  Handle copy = NewHandle(size);
  if (copy == nullptr) return info;
  std::memcpy(*copy, picture, static_cast<size_t>(size));
  DrawPicture(reinterpret_cast<PicHandle>(copy), &placed, false);
  DisposHandle(copy);
  *drawn = 1;
  return info;
}

void VersionString(const TGestaltSystemInfo* info, unsigned short* text) {
  VersionWriter out{text};
  unsigned long version = info->fROMVersion & 0xFFFFFFFF;
  unsigned long stage = info->fROMStage & 0xFFFFFFFF;
  if (version == kSpecialROMVersion && stage == kSpecialROMStage) {
    for (const char* p = kSpecialVersionText; *p != 0; ++p)
      out.Put(static_cast<unsigned short>(*p));
    out.End();
    return;
  }
  {
    // The major number: leading zero nibbles left out, the last always written.
    int first = Nibble(version, 24) != 0 ? 24 : Nibble(version, 20) != 0 ? 20 : 16;
    for (int shift = first; shift >= 16; shift -= 4)
      out.Digit(Nibble(version, shift));
    // The minor number, when there is one.
    if ((version & 0xFFFF) != 0) {
      out.Put('.');
      int from = Nibble(version, 12) != 0  ? 12
                 : Nibble(version, 8) != 0 ? 8
                 : Nibble(version, 4) != 0 ? 4
                                           : 0;
      for (int shift = from; shift >= 0; shift -= 4)
        out.Digit(Nibble(version, shift));
    }
    // The stage letter: the stage byte rotated right by 5 bits as a 64-bit number, so that only the
    // bytes 0x00, 0x20, 0x40, 0x60 and 0x80 name a stage.
    uint64_t b = (stage >> 8) & 0xFF;
    uint64_t kind = (b >> 5) | (b << 59);
    unsigned long number = stage & 0xFF;
    bool release = false;
    switch (kind) {
      case 0:
        out.Put('A');
        out.Put('S');
        break;
      case 1:
        out.Put('d');
        break;
      case 2:
        out.Put('a');
        break;
      case 3:
        out.Put('b');
        break;
      case 4:
        release = true;
        break;
      default:
        break;
    }
    if (!release && !(kind == 0 && number == 0) && (kind == 0 || number != 0)) {
      if (Nibble(number, 4) != 0) out.Digit(Nibble(number, 4));
      out.Digit(Nibble(number, 0));
    }
    unsigned long patch = info->fPatchVersion > kMaximumPatch ? kMaximumPatch : info->fPatchVersion;
    out.Put('.');
    out.Digit(patch / 10);
    out.Digit(patch % 10);
  }
  out.End();
  if (TVersionString* rewriter = TVersionString::New(kMainVersionString)) {
    rewriter->ModifyVersionString(text);
    rewriter->Delete();
  }
}

Ref FDisplaySplashGraphic(const RefVar&, const RefVar& bounds) {
  Rect r{};
  if (!FromObject(bounds, r)) ThrowMsg(kBadBoundsFrameMessage);
  unsigned char drawn = 0;
  if (TSplashScreenInfo* info = DrawSplashGraphic(&drawn, r)) info->Delete();
  return MakeTruth(drawn != 0);
}
