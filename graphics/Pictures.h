// Pictures: recorded sequences of drawing operations that play back into any rectangle. While a
// picture is open on a port, every standard drawing procedure first appends the opcodes that repeat
// its call (state changes only when they differ from what was last recorded); `DrawPicture` reads the
// stream back through the port's own procedures. Recording never throws for lack of memory: the
// picture becomes the failed 10-byte picture instead. Playback never reads outside the picture.
//
// The picture (a relocatable handle, big-endian throughout):
//
//   offset 0   u16    picSize   low 16 bits of the whole size; 0xFFFF (frame all zero) for a picture
//                               whose recording ran out of memory
//   offset 2   Rect   picFrame  top, left, bottom, right (i16 each), the frame given to `OpenPicture`
//   offset 10  opcodes          version 2: 0x0011 0x02FF first, then 16-bit opcodes each at an even
//                               offset from the start (one zero byte pads an odd one), ending 0x00FF
#pragma once

#include <cstdint>
#include <vector>

#include "base/FixedMath.h"
#include "graphics/Curves.h"
#include "graphics/GrafPorts.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextLayout.h"
#include "objects/Ref.h"
#include "objects/RefHandles.h"

struct Picture {
  uint8_t picSize[2];
  uint8_t picFrame[8];
};
using PicHandle = Picture**;

constexpr long kPictureHeaderSize = 10;
constexpr long kPictureGrowStep = 256;

// Opcodes that the recorder and the player share.
enum PictureOpcode : long {
  kPicNop = 0x00,
  kPicClip = 0x01,
  kPicBackPattern = 0x02,
  kPicTextFont = 0x03,
  kPicTextFace = 0x04,
  kPicTextMode = 0x05,
  kPicSpaceExtra = 0x06,
  kPicPenSize = 0x07,
  kPicPenMode = 0x08,
  kPicPenPattern = 0x09,
  kPicFillPattern = 0x0A,
  kPicOvalSize = 0x0B,
  kPicOrigin = 0x0C,
  kPicTextSize = 0x0D,
  kPicTextRatio = 0x10,
  kPicVersion = 0x11,
  kPicBackPixelPattern = 0x12,
  kPicPenPixelPattern = 0x13,
  kPicFillPixelPattern = 0x14,
  kPicLine = 0x20,
  kPicLineFromEnd = 0x21,
  kPicShortLine = 0x22,
  kPicShortLineFromEnd = 0x23,
  kPicText = 0x28,
  kPicRect = 0x30,
  kPicRRect = 0x40,
  kPicOval = 0x50,
  kPicArc = 0x60,
  kPicPoly = 0x70,
  kPicRgn = 0x80,
  kPicBits = 0x90,
  kPicBitsRgn = 0x91,
  kPicPackBits = 0x98,
  kPicPackBitsRgn = 0x99,
  kPicDirectBits = 0x9A,
  kPicDirectBitsRgn = 0x9B,
  kPicShortComment = 0xA0,
  kPicLongComment = 0xA1,
  kPicEnd = 0xFF,
  kPicCurve = 0x0C80,
  kPicPaths = 0x8190,
  kPicTextOptions = 0x81A0,
  kPicTextStyle = 0x81A1,
  kPicTextRuns = 0x81A2,
  kPicTextChars = 0x81A3,
  kPicTextFamilies = 0x81A4,
};
constexpr long kPicSameShape = 0x08;         // the same-Rect (or same-curve) form of a shape opcode
constexpr long kPicVersion2 = 0x02FF;        // the version word of word opcodes
constexpr long kDirectPixelKind = 16;     // the pixel kind of direct-colour pixel maps
constexpr long kPicFamilyAsData = 0x800000;  // the family word of a family carried in 0x81A4
constexpr long kPicMaxTextChars = 32767;     // 0x81A3 counts its bytes in 16 bits
constexpr long kPixelMapFlag = 0x8000;       // rowBytes bit 15: a pixel-map record follows
constexpr long kPackedRowsFrom = 8;          // rows of fewer bytes are stored unpacked
constexpr long kByteCountRowsUpTo = 250;     // longer packed rows count their bytes in 16 bits
constexpr long kTextFlagRuns = 0x80;         // 0x81A3 flags: style runs were given,
constexpr long kTextFlagOptions = 0x40;      // text options were given,
constexpr long kTextFlagFamilies = 0x20;     // family data follows in 0x81A4
constexpr long kTextOptionsLength = 28;      // the lengths of 0x81A0 and 0x81A1
constexpr long kTextStyleLength = 32;
constexpr unsigned long kClassicEncoding = 1;  // the 8-bit text encoding of the classic opcodes

// The recording state, reached from the port's `picSave`; locked while the picture is open.
struct PicSaveState {
  PicHandle picture;
  int64_t capacity;
  int64_t size;  // 0 once an allocation failed: the picture records nothing more
  RgnHandle clip;
  PatternHandle penPattern;
  PatternHandle backPattern;
  Fixed textHScale;
  Fixed textVScale;
  Point lineEnd;
  Point penSize;
  int64_t penMode;
  Rect rect;
  Point ovalSize;
  Point origin;
  curve lastCurve;
  uint8_t classicText;
  Fixed justification;
  Fixed flush;
  Fixed width;
  long spare;
  long mode;
  uint32_t measuredWidth;
  StyleRecord style;  // a NIL family: the next text records its style again
};

// Recording.
PicHandle OpenPicture(const Rect* frame, bool classicText);
void ClosePicture();
void KillPicture(PicHandle picture);
bool CheckPic();
void PutPicVerb(long verb);
void PutPicOpcode(long op);
void PutPicByte(long value);
void PutPicWord(long value);
void PutPicLong(long value);
void PutPicData(const void* bytes, long n);
void PutPicPoint(Point point);
void PutPicRect(long op, const Rect* rect);
void PutPicRgn(Handle record);  // a region or a polygon
void PutPicCurve(long op, const curve* segment);
void PutPicPaths(paths** outlines);
void PutPicPat(PatternHandle pattern);
void PutPixPat(PixelMap* pattern);
void PutPat1Data(PixelMap* pattern);
void PutPixMap(PixelMap* map);
void PutColorTable(long depth);
void PutGrayTable(PixelMap* map);
void PutPixData(PixelMap* pattern);
bool EqualPat(PatternHandle a, PatternHandle b);
// Packs n bytes as one PackBits row; both pointers advance. At most n + (n + 127) / 128 bytes.
void PackBits(const char** src, char** dst, long n);
void DoPutText(long h, Fixed hScale, Fixed vScale);
long PicFamilyWord(Ref family);
void PutPicStyleWords(const StyleRecord* style);
long DefaultScanner(const void* base, long index, long count, long elementSize, void** out);

// What the standard drawing procedures record, each after `CheckPic` answers true.
void PicRecordRect(long verb, const Rect* rect);
void PicRecordRRect(long verb, const Rect* rect, long ovalWidth, long ovalHeight);
void PicRecordOval(long verb, const Rect* rect);
void PicRecordArc(long verb, const Rect* rect, long startAngle, long arcAngle);
void PicRecordPoly(long verb, Handle poly);
void PicRecordRgn(long verb, RgnHandle rgn);
void PicRecordLine(Point end);
void PicRecordBits(PixelMap* src, const Rect* srcRect, const Rect* dstRect, long mode, RgnHandle mask);
void PicRecordCurve(long verb, const curve* segment);
void PicRecordPaths(long verb, paths** outlines);

// The picture's frame from its header.
Rect PictureFrame(const Picture* picture);

// Playback.
struct PicPlay;
using PicHookProc = void (*)(long opcode, PicPlay* play, GrafPort* port);
constexpr long kPicHookCount = 17;
// Where a text style's family stands: resolved, waiting for its data in 0x81A4, or naming nothing
// this system can draw (another family word with bit 23 set).
enum class EPicFamily { kResolved, kAwaitsData, kNothing };

// One playback's state; hooks read and write it.
struct PicPlay {
  Rect lastRect{};
  curve lastCurve{};
  Point lastLineEnd{};
  Point textLocation{};
  Point ovalSize{};
  Rect frame{};
  Rect destination{};
  Fixed hScale = kFixedOne;
  Fixed vScale = kFixedOne;
  Fixed textHScale = kFixedOne;
  Fixed textVScale = kFixedOne;
  RgnHandle pictureClip = nullptr;
  RgnHandle callerClip = nullptr;
  int64_t version = 1;
  TextOptions textOptions{};
  bool haveTextOptions = false;
  StyleRecord style;
  EPicFamily styleFamily = EPicFamily::kResolved;
  std::vector<StyleRecord> runStyles;
  std::vector<EPicFamily> runFamilies;
  std::vector<long> runStyleIndex;
  std::vector<int16_t> runLengths;
  std::vector<UniChar> textChars;
  long textFlags = 0;
  FPoint textOrigin{};
  bool textPending = false;
  TextOptions classicOptions{};
  StyleRecord classicStyle;
  long spaceExtra = 0;
  Point hookPoint{};
  Rect hookRect{};
  int64_t hookWord1 = 0;
  int64_t hookWord2 = 0;
  Handle hookHandle = nullptr;
  PixelMap* hookBits = nullptr;
  const char* hookText = nullptr;
  unsigned long pendingPenGray = 0;
  unsigned long pendingBackGray = 0;
  int64_t hookScratch[2] = {0, 0};
  RefStruct results[4];
  PicHookProc* table = nullptr;
};

Ref DrawPicture(PicHandle picture, const Rect* destination, bool runHooks);
// Reads and executes one opcode: 0 ends playback (the end, bad data, no memory), else 1.
long ParsePicCodes(PicPlay* play, PicHookProc* table);
void MapFPoint(FPoint* p, const Rect* from, const Rect* to);
// The hook table that `DrawPicture` uses when asked to run hooks (null: none installed).
extern PicHookProc* gPictureHooks;
PicHookProc LookupOpcodeEntry(long opcode, PicHookProc* table);
bool ImpossibleToDraw(GrafPort* port);
void PicComment(short kind, short dataSize, char** data);
// Decode PackBits data until n bytes are made; false when the source ends first (srcEnd) and nothing
// is written past dst + n.
bool UnpackBits(const char** src, const char* srcEnd, char** dst, long n);
bool UnpackWords(const char** src, const char* srcEnd, char** dst, long n);
