// The calibration screens. Everything is drawn into the current port, which the procedure points at
// the screen; the pen and text style are set here and left as the procedure found them.
#include "recognition/framework/CalibrationScreens.h"

#include "base/Exceptions.h"
#include "base/UnicodeText.h"
#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "graphics/text/TextOnce.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectHeap.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/Calibration.h"
#include "recognition/framework/RecConfig.h"

namespace calibration_screens_cpp {
namespace {

constexpr long kTargetInset = 10;
constexpr long kTextTopPercent = 45;
constexpr long kTextLeftInset = 8;
constexpr long kPictureShift = 7;
constexpr long kHintDistance = 14;
constexpr long kHintLeftLimit = 50;
constexpr long kMaxScreenLines = 6;
// Without the closing zero, for which the text buffer has one more place.
constexpr long kMaxLineCharacters = 63;
constexpr long kBitmapCopyMode = 1;
constexpr long kCrossMarkMode = 10;
constexpr long kCrossPenSize = 3;

// The pictures and the font are script objects: without an object heap (a task world in which no
// world started the object system) nothing may hold them, and the screens show only the crosses.
bool CalibrationObjectsReachable() {
  return gHeap != nullptr;
}

// The bounds of a ROM bitmap frame; false without the bitmap.
bool BitmapBounds(const RefVar& bitmap, Rect* bounds) {
  if (!IsFrame(bitmap)) return false;
  RefVar frame(GetFrameSlotRef(bitmap.Get(), RefVar(Intern("bounds")).Get()));
  return IsFrame(frame) && FromObject(frame, *bounds);
}

// Draws the ROM bitmap at the rectangle that place gives for its bounds; nothing without the bitmap.
template <typename Place>
void DrawROMBitmap(long index, Place&& place) {
  if (!CalibrationObjectsReachable()) return;
  TExceptionHandler handler;
  // An exception while fetching or drawing ends here, so a picture may be left out but the
  // calibration goes on.
  handler.Run([&] {
    RefVar bitmap(RecROMObject(index));
    Rect bounds{};
    if (!BitmapBounds(bitmap, &bounds)) return;
    Rect destination = place(bounds);
    DrawBitmap(bitmap, &destination, kBitmapCopyMode);
  });
}

// Leaves the pen at the second point, from which DrawCalibrationCross draws on.
void Segment(long h1, long v1, long h2, long v2) {
  MoveTo(h1, v1);
  LineTo(h2, v2);
}

}  // namespace
}  // namespace calibration_screens_cpp

namespace csc = calibration_screens_cpp;

CalibrationLayout LayOutCalibration(const Rect& port) {
  CalibrationLayout layout{};
  const long x1 = port.left + csc::kTargetInset;
  const long y1 = port.top + csc::kTargetInset;
  const long x2 = port.right - csc::kTargetInset;
  const long y2 = port.bottom - csc::kTargetInset;
  layout.targets[0] = Point{static_cast<int16_t>(y1), static_cast<int16_t>(x1)};
  layout.targets[1] = Point{static_cast<int16_t>(y2), static_cast<int16_t>(x2)};
  // Off the line through the first two, so a swapped or mirrored axis shows up.
  // ReadCalibrationTargets repeats these quarters in its expected points, so change both together.
  // A port 320 wide and 480 high from (0, 0) has targets at (10, 10), (310, 470) and (235, 125),
  // and its text top at 216.
  layout.targets[2] =
      Point{static_cast<int16_t>(y1 + (y2 - y1) / 4), static_cast<int16_t>(x1 + 3 * (x2 - x1) / 4)};
  layout.textTop = port.top + (port.bottom - port.top) * csc::kTextTopPercent / 100;
  return layout;
}

Rect CalibrationPictureRect(const Rect& bounds, long textTop) {
  Rect moved = bounds;
  // Puts the picture's bottom edge on the text top: a bottom of 60 and a text top of 216 move it
  // down by 156.
  OffsetRect(&moved, csc::kPictureShift, textTop - bounds.bottom);
  return moved;
}

Rect CalibrationHintRect(const Rect& bounds, short x, short y) {
  Rect moved = bounds;
  // The hint goes on the inner side of its target. At (10, 10) its top left corner is at (24, 24);
  // at (310, 470) its bottom right corner is at (296, 456).
  if (x < csc::kHintLeftLimit)
    OffsetRect(&moved, x + csc::kHintDistance - bounds.left, y + csc::kHintDistance - bounds.top);
  else
    OffsetRect(&moved, x - csc::kHintDistance - bounds.right, y - csc::kHintDistance - bounds.bottom);
  return moved;
}

Rect CalibrationTargetRect(short x, short y) {
  // The right and bottom edges are exclusive, so this is 19 pixels each way with the target in the
  // middle: x 10 covers 1 to 19.
  return Rect{static_cast<int16_t>(y - 9), static_cast<int16_t>(x - 9), static_cast<int16_t>(y + 10),
              static_cast<int16_t>(x + 10)};
}

long CalibrationLineHeight() {
  long height = 0;
  // The height stays 0 without an object heap, without the font or after an exception.
  if (!csc::CalibrationObjectsReachable()) return height;
  TExceptionHandler handler;
  handler.Run([&] {
    RefVar font(RecROMObject(kROMIndex_veskfont));
    if (!IsFrame(font)) return;
    FontInfo info{};
    FontSpecInfo(font, &info);
    height = info.ascent + info.descent + info.leading;
  });
  return height;
}

void DrawCalibrationScreen(long screen, const Rect& port, long textTop) {
  EraseRect(&port);
  // The number indexes the table of texts, so one out of range leaves just an erased port.
  if (screen < 0 || screen > 2) return;
  csc::DrawROMBitmap(kROMIndex_veltorveltbitmap,
                     [&](const Rect& bounds) { return CalibrationPictureRect(bounds, textTop); });
  if (!csc::CalibrationObjectsReachable()) return;
  TExceptionHandler handler;
  handler.Run([&] {
    RefVar font(RecROMObject(kROMIndex_veskfont));
    if (!IsFrame(font)) return;
    const long lineHeight = CalibrationLineHeight();
    // The array below only borrows the style record, so this object must outlive the loop.
    TStyleFromSpec style(font);
    StyleRecord* styles[1] = {style.Get()};
    for (long k = 0; k < csc::kMaxScreenLines; ++k) {
      const char* line = kCalibrationScreens[screen][k];
      if (line == nullptr || line[0] == 0) break;
      UniChar text[csc::kMaxLineCharacters + 1];
      long length = 0;
      // Stops at 63 characters to stay inside the buffer. The cast to unsigned char keeps bytes
      // above 127 from turning into wrong characters by sign extension.
      for (; line[length] != 0 && length < csc::kMaxLineCharacters; ++length)
        text[length] = static_cast<unsigned char>(line[length]);
      text[length] = 0;
      const int16_t runs[1] = {static_cast<int16_t>(length)};
      // In 16.16, with the first row one line height below the text top: 216 and a height of 12
      // give 228, then 240.
      const FPoint origin{static_cast<Fixed>(port.left + csc::kTextLeftInset) << 16,
                          static_cast<Fixed>(textTop + (k + 1) * lineHeight) << 16};
      TextOptions options{};
      DrawTextOnce(text, length, styles, runs, &origin, &options, nullptr);
    }
  });
}

void DrawCalibrationCross(short x, short y) {
  // The pen hangs right and down from its position, so a 3 pixel pen drawn from x - 8 to x + 6
  // covers x - 8 to x + 8, centered on the target.
  PenSize(csc::kCrossPenSize, csc::kCrossPenSize);
  csc::Segment(x - 1, y - 1, x - 8, y - 8);
  LineTo(x + 6, y + 6);
  csc::Segment(x + 6, y - 8, x - 8, y + 6);
  PenSize(1, 1);
  PenMode(csc::kCrossMarkMode);
  csc::Segment(x - 2, y, x + 2, y);
  csc::Segment(x, y - 2, x, y + 2);
  // The pen size is already back at 1, so only the mode is left to restore.
  PenMode(kPatternCopyMode);
}

void DrawCalibrationHint(short x, short y) {
  // The same limit as in CalibrationHintRect, so that the picture chosen suits the side it is
  // placed on.
  const long index = x < csc::kHintLeftLimit ? kROMIndex_stylusupbitmap : kROMIndex_stylusdownbitmap;
  csc::DrawROMBitmap(index, [&](const Rect& bounds) { return CalibrationHintRect(bounds, x, y); });
}

void InvertCalibrationTarget(short x, short y) {
  // Nothing inverts it back; the next screen, or the end of the procedure, erases the whole port.
  Rect target = CalibrationTargetRect(x, y);
  InvertRect(&target);
}
