// The pin pad drawing interface. It measures text with the system alerts' glyph reader, which checks
// the font data a script hands it before reading it.
#include "system/PinPad.h"

#include <algorithm>

#include "graphics/Rectangles.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/text/TextOnce.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/TabletBuffer.h"
#include "system/AlertDrawing.h"

// Gives a caller without views a rectangle of the screen to draw text and pictures in and to read
// the pen from. Init must run after New and before anything is drawn: it takes over tablet
// polling, the LCD and the current port, and Delete returns them. The style record and the font
// data are set together, so that measuring and drawing follow the same style. Each drawing call
// draws through the current port, then blits from the port that was current before the pad opened
// its own.
constinit const TClassInfo TPinPad::kClassInfo = MakeClassInfo<TPinPad>("TPinPad", "TDrawInterface");

namespace pin_pad {
namespace {

// The family slot that holds the font data of face bits 0 and 1.
const char* const kFaceSlots[] = {"plainData", "boldData", "italicData", "boldItalicData"};
constexpr long kFaceSlotMask = 3;
constexpr long kBoldFace = 1;

PixelMap ScreenMap() {
  PixelMap screen{};
  GetGrafInfo(kGrafInfoPixelMap, &screen);
  return screen;
}

// Answers nil while the table is absent or too short for the index; Init then keeps the empty
// style that New made.
Ref ROMFontSpec() {
  if (gMagicPointerTables[0] == nullptr || kROMIndex_fontsystem9bold >= gMagicPointerTableCounts[0])
    return NILREF;
  return gMagicPointerTables[0][kROMIndex_fontsystem9bold];
}

}  // namespace
}  // namespace pin_pad

namespace pp = pin_pad;

TDrawInterface* TDrawInterface::New(const char* implementationName) {
  TProtocol* part = AllocInstanceByName("TDrawInterface", implementationName);
  if (part == nullptr) return nullptr;
  part->GlueNew();
  return ProtocolCast<TDrawInterface>(part);
}

void TPinPad::New() {
  fBounds = Rect{0, 0, 0, 0};
  fPort = GrafPort{};
  fSavedPort = nullptr;
  fDrawingPort = nullptr;
  fSavedPolling = 0;
  // Stays false until Init has finished, which tells Delete whether there is a screen to give
  // back.
  fOpen = false;
  fFontData = new RefStruct;
  fStyle = new StyleRecord;
  fOptions = TextOptions{};
}

long TPinPad::Init(Rect* rect) {
  // The edges are put in order first, so left 50 and right 10 become 10 to 50 instead of counting
  // as an empty rectangle.
  if (rect->left > rect->right) std::swap(rect->left, rect->right);
  if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
  PixelMap screen = pp::ScreenMap();
  if (!SectRect(rect, &screen.bounds, rect)) *rect = Rect{0, 0, 0, 0};
  fBounds = *rect;
  fSavedPolling = GetTabletPolling();
  SetTabletPolling(1);
  BlockLCDActivity(true);
  StartDrawing(&screen, &fBounds);
  // Must come after StartDrawing and before OpenPort, which makes fPort current: this port is the
  // source of the blits and the one Delete restores.
  GetPort(&fSavedPort);
  fDrawingPort = fSavedPort;
  RefVar spec(pp::ROMFontSpec());
  if (NOTNIL(spec.Get())) CreateTextStyleRecord(spec, fStyle);
  TakeFontData(pp::kBoldFace);
  fOptions = TextOptions{};
  OpenPort(&fPort);
  ClipRect(&fBounds);
  fOpen = true;
  return 0;
}

void TPinPad::TakeFontData(long face) {
  RefVar family(fStyle->family.Get());
  Ref data = NILREF;
  if (IsFrame(family)) {
    // The mask keeps the index within the four slots: face 5 gives 5 & 3 = 1, boldData.
    RefVar tag(Intern(pp::kFaceSlots[face & pp::kFaceSlotMask]));
    data = GetFrameSlotRef(family.Get(), tag.Get());
  }
  *fFontData = data;
}

long TPinPad::DrawPict(Picture** picture, Rect* rect) {
  DrawPicture(picture, rect, false);
  if (fDrawingPort == nullptr) return 0;
  Rect shown{0, 0, 0, 0};
  // Only the part inside the port's bitmap is blitted; without overlap nothing is sent and the
  // answer is still 0.
  if (SectRect(rect, &fDrawingPort->portBits.bounds, &shown))
    BlitToScreens(&fDrawingPort->portBits, &shown, &shown, 0);
  return 0;
}

long TPinPad::DefineStyle(const RefVar& style, long mode) {
  // The record is reused, so its old contents are released and cleared before the new style fills
  // it.
  DisposeStyleRecord(fStyle);
  *fStyle = StyleRecord{};
  CreateTextStyleRecord(style, fStyle);
  fOptions.mode = mode;
  // Reads the family from fStyle, so it has to follow CreateTextStyleRecord.
  TakeFontData(GetFontFace(style));
  return 0;
}

long TPinPad::GetTextWidth(const UniChar* text) {
  if (text == nullptr || text[0] == 0) return 0;
  RefVar data(FontData());
  TAlertGlyph glyphs(data, fStyle->size);
  long width = 0;
  for (const UniChar* c = text; *c != 0; ++c)
    width += glyphs.GetAlertGlyphWidth(*c);
  return width;
}

long TPinPad::DrawText(const UniChar* text, Point origin) {
  if (text == nullptr) return 0;
  // The run length is 16 bits wide, so a text of 40000 characters is cut to 32767.
  long length = std::min<long>(Ustrlen(text), INT16_MAX);
  // Pixels become 16.16 fixed point: 10 turns into 655360.
  FPoint at{static_cast<Fixed>(origin.h) << 16, static_cast<Fixed>(origin.v) << 16};
  StyleRecord* styles[1] = {fStyle};
  int16_t runs[1] = {static_cast<int16_t>(length)};
  DrawTextOnce(text, length, styles, runs, &at, &fOptions, nullptr);
  // The extent of the text is not worked out, so the whole owned rectangle is blitted.
  if (fDrawingPort != nullptr) BlitToScreens(&fDrawingPort->portBits, &fBounds, &fBounds, 0);
  return 0;
}

long TPinPad::GetPoint(Point* point) {
  long at[2] = {0, 0};
  if (long penUp = AlertGetPoint(at)) return penUp;
  // The glyph reader's pair has the vertical coordinate first.
  point->v = static_cast<int16_t>(at[0]);
  point->h = static_cast<int16_t>(at[1]);
  return 0;
}

long TPinPad::BeginPolling() {
  fSavedPolling = GetTabletPolling();
  SetTabletPolling(1);
  return 0;
}

void TPinPad::EndPolling() {
  SetTabletPolling(fSavedPolling);
}

void TPinPad::Delete() {
  if (fOpen) {
    SetTabletPolling(fSavedPolling);
    // Erasing and blitting come first, while fPort is still current; the saved port is then
    // restored before fPort is closed, so that the current port is never a closed one.
    EraseRect(&fBounds);
    if (fDrawingPort != nullptr) BlitToScreens(&fDrawingPort->portBits, &fBounds, &fBounds, 0);
    SetPort(fSavedPort);
    ClosePort(&fPort);
    BlockLCDActivity(false);
    PixelMap screen = pp::ScreenMap();
    StopDrawing(&screen, &fBounds);
    fOpen = false;
  }
  DisposeStyleRecord(fStyle);
  delete fStyle;
  fStyle = nullptr;
  delete fFontData;
  fFontData = nullptr;
}

void RegisterPinPad() {
  // Without a registry nothing is registered, so the registry has to be made first for New to find
  // the pad by name.
  if (gProtocolRegistry != nullptr) TPinPad::kClassInfo.Register();
}
