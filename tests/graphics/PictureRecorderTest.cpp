// The picture recorder: hand-made byte streams for each standard procedure, state written only when
// it changed, the opcode padding, PackBits, the bits records, text in both forms, comments and the
// failed picture.
#include <gtest/gtest.h>

#include <random>

#include "base/Exceptions.h"
#include "graphics/Blitter.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/text/TextObjects.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/graphics/PictureTestSupport.h"
#include "tests/graphics/ShapeTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace {

// Checks the picture recorder by drawing into a port and comparing the recorded bytes with a
// stream built by hand through TStream. Record sets the canvas and clip, opens the picture, runs
// the drawing, closes the picture and copies its bytes out, and Start supplies the matching
// opening bytes. Order matters in the expected streams: the recorder remembers the rectangle, pen,
// patterns and text style it last wrote, so moving one drawing call can change what later calls
// emit. PictureTextTest adds helpers for the text records. The packing and memory tests call
// PackBits or OpenPicture directly instead of going through Record.
class PictureRecorderTest : public ShapePortTest {
 protected:
  // Opens a picture on a 32 x 32 canvas clipped to itself, runs the drawing and answers the bytes.
  template <typename Draw>
  Bytes Record(Draw draw, long depth = 1, bool classic = false) {
    Canvas(32, 32, depth);
    ClipRect(&fPort.portRect);
    const Rect frame{0, 0, 32, 32};
    PicHandle picture = OpenPicture(&frame, classic);
    EXPECT_NE(picture, nullptr);
    draw();
    // Closing has to come before the copy: it appends the end opcode that the expected streams
    // finish with, and the size word they compare covers it.
    ClosePicture();
    Bytes bytes = PictureBytes(picture);
    KillPicture(picture);
    return bytes;
  }
  // The start of every stream drawn here: header, version and the canvas clip.
  static TStream Start() {
    // These are 26 bytes: 10 of header, 4 of version, and a clip opcode with a 10-byte rectangular
    // region (its own size word and four coordinates). The clip is not part of opening a picture.
    // It precedes the first drawing, so tests that draw nothing build on Header and Version2
    // instead.
    TStream s = TStream::Header(0, 0, 32, 32);
    s.Version2().Op(kPicClip).W(10).R(0, 0, 32, 32);
    return s;
  }
};

TEST_F(PictureRecorderTest, AnEmptyPictureIsSixteenBytes) {
  Canvas(8, 8);
  const Rect frame{1, 2, 3, 4};
  PicHandle picture = OpenPicture(&frame, false);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(OpenPicture(&frame, false), nullptr);  // one per port
  // Recording hides the pen by taking pnVis from 0 to -1, and ClosePicture has to bring it back to
  // 0.
  EXPECT_EQ(fPort.pnVis, -1);
  ClosePicture();
  EXPECT_EQ(fPort.pnVis, 0);
  EXPECT_EQ(fPort.picSave, nullptr);
  // The first word is the size, 0x0010 = 16. The frame, the version opcode with its word and the
  // end opcode follow, with no clip because nothing was drawn.
  EXPECT_EQ(PictureBytes(picture),
            (Bytes{0x00, 0x10, 0, 1, 0, 2, 0, 3, 0, 4, 0x00, 0x11, 0x02, 0xFF, 0x00, 0xFF}));
  KillPicture(picture);
}

// Opcodes here are a shape's base plus the verb (0 frame, 1 paint, 2 erase, 3 invert, 4 fill),
// plus 8 when the rectangle equals the last one written. That memory is shared between shapes, so
// the oval, round rect and arc all use the short form after a single FrameRect.
TEST_F(PictureRecorderTest, ShapesWriteStateOnlyWhenItChanged) {
  const Rect r{2, 3, 10, 12};
  const Bytes bytes = Record([&] {
    FrameRect(&r);
    FrameRect(&r);  // the same Rect: 0x38 alone
    PaintRect(&r);  // the same pen: no state
    PenSize(2, 3);
    FrameOval(&r);
    PaintRoundRect(&r, 4, 6);
    PaintRoundRect(&r, 4, 6);  // the same corner: no 0x0B
    EraseArc(&r, 90, 45);
    InvertRect(&r);
  });
  TStream s = Start();
  s.Op(kPicRect).R(2, 3, 10, 12);
  s.Op(kPicRect + 8);
  s.Op(kPicRect + 9);
  // PenSize(2, 3) takes width then height, but the stream stores the vertical value first, hence 3
  // before 2. The corner size in the next line is swapped in the same way.
  s.Op(kPicPenSize).W(3).W(2).Op(kPicOval + 8);
  s.Op(kPicOvalSize).W(6).W(4).Op(kPicRRect + 9).Op(kPicRRect + 9);
  // The arc drops its rectangle like the others, but its start angle and extent still follow the
  // opcode.
  s.Op(kPicArc + 10).W(90).W(45);
  s.Op(kPicRect + 11);
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
}

// The form depends on where the line starts and how far it goes. From (1, 2) to (200, 2) is 199
// across, beyond a signed byte, so both points are written in full. From there to (205, 2) starts
// at the last end and needs just the offsets 5 and 0.
TEST_F(PictureRecorderTest, LinesChooseTheShortestForm) {
  const Bytes bytes = Record([&] {
    MoveTo(1, 2);
    LineTo(200, 2);  // long: both Points
    LineTo(205, 2);  // from the last end, short: 0x23 and two bytes
    MoveTo(3, 4);
    LineTo(3, 0);  // short from elsewhere: 0x22
  });
  TStream s = Start();
  s.Op(kPicLine).W(2).W(1).W(2).W(200);
  s.Op(kPicShortLineFromEnd).B(5).B(0);
  // The start point goes out as vertical 4, horizontal 3, while the offsets go horizontal first: 0
  // across, then -4 down as a signed byte.
  s.Op(kPicShortLine).W(4).W(3).B(0).B(-4);
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
}

// The pixel-map record and colour table of a 4-bit 8 x 8 pattern.
void PixelPatternHeader(TStream& s) {
  // The high bit of the row-bytes word marks a pixel map rather than a bitmap, and the low part is
  // 4 bytes for eight 4-bit pixels. The two 72 << 16 longs are resolutions in fixed point.
  s.L(0).W(0x8004).R(0, 0, 8, 8).W(0).W(0).L(0).L(72 << 16).L(72 << 16).W(0).W(4).W(1).W(4).L(0).L(0).L(0);
  s.Raw({0x00, 0x61, 0x63, 0x73}).W(0).W(15);
  // Sixteen gray entries run from white to black: entry 0 is 65535, and entry 15 is 65535 - 15 *
  // 4369 = 0. The word 15 before them is the last index, not the count.
  for (long i = 0; i < 16; ++i)
    s.W(i).W(65535 - i * 4369).W(65535 - i * 4369).W(65535 - i * 4369);
}

// Setting a pattern, mode or origin emits nothing by itself; the recorder writes what differs when
// a shape next needs it. The two restoring calls at the end of the drawing therefore leave no
// trace in the expected stream.
TEST_F(PictureRecorderTest, PatternsModesOriginAndRegions) {
  TestPattern five(4, 5);
  TestPattern black(4, 15);
  const Rect r{0, 0, 4, 4};
  const Bytes bytes = Record(
      [&] {
        PenMode(kModePattern | kModeXor);
        SetFgPattern(five.Pattern());
        PaintRect(&r);
        SetBgPattern(black.Pattern());
        EraseRect(&r);
        // This moves the port rectangle to (7, 5, 39, 37) as top, left, bottom, right. The clip
        // set from it next differs from the recorded one, so the fill has to be preceded by a new
        // origin and a new clip.
        SetOrigin(5, 7);
        ClipRect(&fPort.portRect);
        FillRect(&r, five.Pattern());
        RgnHandle rgn = NewRgn();
        SetRectRgn(rgn, 1, 2, 3, 4);
        InvertRgn(rgn);
        DisposeRgn(rgn);
        // The standard patterns go back into the port while five and black still exist, as both
        // end with the test body.
        SetFgPattern(GetStdPattern(kBlackPattern));
        SetBgPattern(GetStdPattern(kWhitePattern));
      },
      4);
  TStream s = Start();
  s.Op(kPicPenMode).W(kModePattern | kModeXor);
  // A 4-bit pattern that is neither black nor white: a pixel pattern, every pixel set in its
  // approximation.
  s.Op(kPicFillPixelPattern).W(1).Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  PixelPatternHeader(s);
  // 64 pixels of value 5 at two to a byte make 32 bytes of 0x55.
  for (long k = 0; k < 32; ++k)
    s.B(0x55);
  s.Op(kPicRect + 1).R(0, 0, 4, 4);
  // Solid black at depth 4: the 1-bit form.
  s.Op(kPicBackPattern).Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).Op(kPicRect + 10);
  // The recorded pen pattern is equal to the fill pattern: nothing before the fill.
  s.Op(kPicOrigin).W(5).W(7).Op(kPicClip).W(10).R(7, 5, 39, 37).Op(kPicRect + 12);
  // SetRectRgn takes left, top, right, bottom, so (1, 2, 3, 4) is stored as top 2, left 1, bottom
  // 4, right 3.
  s.Op(kPicRgn + 3).W(10).R(2, 1, 4, 3);
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
}

TEST_F(PictureRecorderTest, OddOffsetsArePaddedBeforeTheNextOpcode) {
  const Bytes bytes = Record([&] {
    PutPicOpcode(kPicTextFace);
    PutPicByte(1);
    PutPicOpcode(kPicNop);
  });
  TStream s = TStream::Header(0, 0, 32, 32);
  // After the 14 opening bytes the face opcode and its byte end at offset 17, so a zero is due
  // before the next opcode at 18. The zero and the no-op are written by hand with B and W, because
  // TStream's Op pads too and would otherwise supply the very byte being checked.
  s.Version2().Op(kPicTextFace).B(1).B(0).W(kPicNop).Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
}

TEST_F(PictureRecorderTest, PackBitsCodesRunsOfThreeAndKeepsPairsLiteral) {
  struct Case {
    Bytes row;
    Bytes packed;
  };
  // A count byte below 0x80 announces that many plus one literal bytes, and one above it is a
  // negative number standing for a run: 0xFD is -3, giving 4 copies. The 130 sevens need 0x81
  // (-127, so 128 copies), and the remaining two are too short for a run and go out as the literal
  // 1, 7, 7.
  const Case cases[] = {
      {{1, 1, 1, 1}, {0xFD, 1}},
      {{1, 2, 2, 3}, {3, 1, 2, 2, 3}},
      {{1, 2, 3, 3, 3, 4}, {1, 1, 2, 0xFE, 3, 0, 4}},
      {Bytes(130, 7), {0x81, 7, 1, 7, 7}},
      {Bytes(1, 9), {0, 9}},
  };
  for (const Case& c : cases) {
    Bytes out(c.row.size() * 2 + 2);
    const char* in = reinterpret_cast<const char*>(c.row.data());
    char* to = reinterpret_cast<char*>(out.data());
    PackBits(&in, &to, static_cast<long>(c.row.size()));
    // PackBits moves the output pointer forward, so the packed length is the distance it has
    // travelled.
    out.resize(static_cast<size_t>(to - reinterpret_cast<char*>(out.data())));
    EXPECT_EQ(out, c.packed);
    // The player's decoder gives the row back.
    Bytes back(c.row.size());
    const char* from = reinterpret_cast<const char*>(out.data());
    char* into = reinterpret_cast<char*>(back.data());
    EXPECT_TRUE(UnpackBits(&from, from + out.size(), &into, static_cast<long>(back.size())));
    EXPECT_EQ(back, c.row);
  }
  // Random rows of every length round-trip within the worst-case size.
  std::mt19937 random(54);
  // The worst case is all literals, with one count byte per started group of 128: 299 bytes need
  // at most 299 + 3. Drawing from just three values makes runs, pairs and single bytes all turn
  // up, and the fixed seed repeats the same rows in each run.
  for (long n = 1; n < 300; ++n) {
    Bytes row(static_cast<size_t>(n));
    for (auto& b : row)
      b = static_cast<uint8_t>(random() % 3);
    Bytes out(static_cast<size_t>(n + (n + 127) / 128));
    const char* in = reinterpret_cast<const char*>(row.data());
    char* to = reinterpret_cast<char*>(out.data());
    PackBits(&in, &to, n);
    ASSERT_LE(to - reinterpret_cast<char*>(out.data()), static_cast<long>(out.size()));
    Bytes back(static_cast<size_t>(n));
    const char* from = reinterpret_cast<const char*>(out.data());
    char* into = reinterpret_cast<char*>(back.data());
    ASSERT_TRUE(UnpackBits(&from, to, &into, n));
    EXPECT_EQ(back, row);
  }
}

// Rows of fewer than 8 bytes are stored as they are, and longer ones are packed behind a count.
// The bounds written are those of the columns kept, which may be wider than the source rectangle:
// the second copy starts at column 3, yet its bounds start at 0.
TEST_F(PictureRecorderTest, BitsAreCutToTheSourceRectAndPackedFromEightRowBytes) {
  TestPixelMap narrow(16, 2, 1);
  narrow.Set(0, 0, 1);
  narrow.Set(15, 1, 1);
  TestPixelMap wide(80, 1, 1);
  for (long h = 0; h < 80; h += 2)
    wide.Set(h, 0, 1);
  const Bytes bytes = Record([&] {
    const Rect src{0, 0, 2, 16};
    const Rect dst{4, 4, 6, 20};
    CopyBits(narrow.Map(), &fPort.portBits, &src, &dst, kModeCopy, nullptr);
    const Rect wideSrc{0, 3, 1, 80};  // columns from 0 (a whole byte), width rounded to 80
    const Rect wideDst{10, 3, 11, 80};
    CopyBits(wide.Map(), &fPort.portBits, &wideSrc, &wideDst, kModeOr, nullptr);
  });
  TStream s = Start();
  s.Op(kPicBits).W(2).R(0, 0, 2, 16).R(0, 0, 2, 16).R(4, 4, 6, 20).W(kModeCopy);
  s.Raw({0x80, 0x00, 0x00, 0x01});
  s.Op(kPicPackBits).W(10).R(0, 0, 1, 80).R(0, 3, 1, 80).R(10, 3, 11, 80).W(kModeOr);
  // Every second pixel set gives ten bytes of 0xAA. They pack to 0xF7 (-9, so 10 copies) and the
  // value, and the leading 2 is the packed length of the row.
  s.B(2).Raw({0xF7, 0xAA});
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
}

TEST_F(PictureRecorderTest, DeeperBitsCarryThePixelMapRecordAndItsGrayTable) {
  TestPixelMap map(4, 1, 2);
  map.Set(1, 0, 3);
  const Bytes bytes = Record(
      [&] {
        const Rect r{0, 0, 1, 4};
        CopyBits(map.Map(), &fPort.portBits, &r, &r, kModeCopy, nullptr);
      },
      2);
  TStream s = Start();
  // The record lacks the leading zero long that PixelPatternHeader writes before the row bytes.
  // Otherwise the layout is the same, here for 2-bit pixels in rows of 2 bytes.
  s.Op(kPicBits).W(0x8002).R(0, 0, 1, 4).W(0).W(0).L(0).L(72 << 16).L(72 << 16).W(0).W(2).W(1).W(2);
  s.L(0).L(0).L(0).Raw({0x00, 0x61, 0x63, 0x73}).W(0).W(3);
  for (long i = 0; i < 4; ++i)
    s.W(i).W(65535 - i * 21845).W(65535 - i * 21845).W(65535 - i * 21845);
  // Pixel 1 holds 3, so the bits 00 11 00 00 make 0x30, and the second byte fills up the row.
  s.R(0, 0, 1, 4).R(0, 0, 1, 4).W(kModeCopy).Raw({0x30, 0x00});
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
}

TEST_F(PictureRecorderTest, DirectBitsCarryTheirPixelsWithoutAColourTable) {
  for (long depth : {16L, 32L}) {
    TestPixelMap map(2, 1, depth);
    map.Set(0, 0, depth == 16 ? 0x7C00 : 0x11223344);
    map.Set(1, 0, depth == 16 ? 0x001F : 0x55667788);
    const Bytes bytes = Record(
        [&] {
          const Rect r{0, 0, 1, 2};
          CopyBits(map.Map(), &fPort.portBits, &r, &r, kModeCopy, nullptr);
        },
        4);
    // Two pixels take 2 * depth / 8 bytes, which is 4 at depth 16 and 8 at depth 32. The two
    // depths therefore fall on either side of the limit for packing.
    const long rowBytes = depth / 4;
    TStream s = Start();
    s.Op(rowBytes >= 8 ? kPicPackBits : kPicBits).W(0x8000 | rowBytes).R(0, 0, 1, 2).W(0).W(0).L(0);
    s.L(72 << 16).L(72 << 16).W(16).W(depth).W(3).W(depth == 16 ? 5 : 8).L(0).L(0).L(0);
    s.R(0, 0, 1, 2).R(0, 0, 1, 2).W(kModeCopy);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    // The expected pixels are copied from the map's own memory, so the comparison holds whichever
    // byte order the map keeps its pixels in.
    std::memcpy(row.data(), GetPixelMapBits(map.Map()), row.size());
    if (rowBytes >= 8) {
      // One literal group of the row's bytes.
      s.B(rowBytes + 1).B(rowBytes - 1);
    }
    for (uint8_t b : row)
      s.B(b);
    s.Op(kPicEnd);
    EXPECT_EQ(bytes, s.Done()) << depth;
  }
}

// Comments carry no port state, so the expected stream has no clip, unlike those that begin with
// Start.
TEST_F(PictureRecorderTest, CommentsNeedOnlyAnOpenPicture) {
  Handle data = NewHandle(3);
  std::memcpy(*data, "abc", 3);
  const Bytes bytes = Record([&] {
    fPort.pnVis = -5;  // comments do not check the pen
    StdComment(100, 0, nullptr);
    StdComment(101, 3, data);
    // Puts back the value that OpenPicture left, so that ClosePicture brings the pen level to 0
    // again.
    fPort.pnVis = -1;
  });
  TStream s = TStream::Header(0, 0, 32, 32);
  s.Version2().Op(kPicShortComment).W(100).Op(kPicLongComment).W(101).W(3).Raw({'a', 'b', 'c'});
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
  DisposHandle(data);
}

TEST_F(PictureRecorderTest, APictureThatOutgrowsMemoryBecomesTheFailedPicture) {
  // The heap is declared first and so is destroyed last, after the picture has been killed.
  TScratchHeap heap(64 * 1024, 64 * 1024);
  Canvas(32, 32);
  const Rect frame{1, 2, 3, 4};
  PicHandle picture = OpenPicture(&frame, false);
  ASSERT_NE(picture, nullptr);
  // Each rectangle differs from the one before and costs 10 bytes, an opcode and four words. 20000
  // of them come to about 200,000 bytes, far beyond the 64 KB heap.
  for (long k = 0; k < 20000; ++k) {
    Rect r{static_cast<int16_t>(k), 0, static_cast<int16_t>(k + 1), 1};
    InvertRect(&r);
  }
  ClosePicture();
  // A failed picture shrinks to ten bytes, a size word of 0xFFFF and an empty frame; the frame
  // passed to OpenPicture is lost as well.
  EXPECT_EQ(PictureBytes(picture), (Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  KillPicture(picture);
}

TEST_F(PictureRecorderTest, PicturesBeyondSixtyFourKilobytesKeepTheLowSizeBits) {
  Canvas(32, 32);
  const Rect frame{0, 0, 32, 32};
  PicHandle picture = OpenPicture(&frame, false);
  // 7000 rectangles of 10 bytes pass the range of the 16-bit size word. A stream of exactly 70,000
  // bytes, for example, would show 70,000 - 65,536 = 4,464 there.
  for (long k = 0; k < 7000; ++k) {
    Rect r{static_cast<int16_t>(k), 0, static_cast<int16_t>(k + 1), 1};
    InvertRect(&r);
  }
  ClosePicture();
  const Bytes bytes = PictureBytes(picture);
  ASSERT_GT(bytes.size(), 65535u);
  EXPECT_EQ(bytes[0] << 8 | bytes[1], static_cast<long>(bytes.size() & 0xFFFF));
  KillPicture(picture);
}

// Text: the own form writes options, style and family data only when they changed; the classic form
// always writes font, size and face before 0x28.
class PictureTextTest : public PictureRecorderTest {
 protected:
  // A text object of the characters in one style or in runs, with options when given.
  void Put(const char* text, StyleRecord** styles, const int16_t* runs, TextOptions* options,
           long length = -1) {
    std::vector<UniChar> chars;
    for (const char* c = text; *c; ++c)
      chars.push_back(static_cast<unsigned char>(*c));
    // A given length replaces the text with that many x characters, which lets a caller ask for
    // more than is practical to spell out.
    if (length >= 0) chars.assign(static_cast<size_t>(length), 'x');
    const FPoint origin{3 * kFixedOne, 9 * kFixedOne};
    // Disposes of the text at the end of Put. The object is declared after chars and so goes
    // first, while the character buffer still exists.
    struct TText {
      long h;
      ~TText() { DisposeText(h); }
    } object{NewText(chars.data(), static_cast<long>(chars.size()), styles, runs, &origin, options)};
    DoPutText(object.h, kFixedOne, kFixedOne);
  }
  static void Chars(TStream& s, const char* text, long flags) {
    const long n = static_cast<long>(std::strlen(text));
    // The length covers 13 fixed bytes (count, two origin longs, flags, byte count) and two per
    // character. With its opcode and length long the record comes to 19 + 2n bytes, an odd number,
    // so the next opcode is preceded by a padding byte. In flags, 0x20 stands for family data to
    // follow, 0x40 for options and 0x80 for runs.
    s.Op(kPicTextChars).L(13 + 2 * n).W(n).L(3 << 16).L(9 << 16).B(flags).W(2 * n);
    for (const char* c = text; *c; ++c)
      s.W(*c);
  }
  static void StyleWords(TStream& s, const StyleRecord& style) {
    // Seven longs make 28 bytes. Callers write the family word first, which gives the 32 bytes per
    // style found in the record lengths.
    s.L(style.size).L(style.face).L(0).L(0).L(0).L(0).L(0);
  }
};

TEST_F(PictureTextTest, TheOwnFormWritesStyleAndOptionsOnlyWhenTheyChange) {
  StyleRecord plain;
  RefVar system(SearchFont(0, nullptr));
  MakeSimpleStyle(&plain, system, 12 * kFixedOne, 0);
  RefVar family(AllocateFrame());
  SetFrameSlot(family, RefVar(Intern("brixFontID")), RefVar(MAKEINT(7)));
  StyleRecord bold;
  MakeSimpleStyle(&bold, family, 10 * kFixedOne, kFaceBold);
  StyleRecord* plainStyles[1] = {&plain};
  StyleRecord* boldStyles[2] = {&bold, &plain};
  TextOptions options{};
  options.width = 50 * kFixedOne;
  options.mode = 1;
  const int16_t runs[2] = {1, 2};
  const Bytes bytes = Record([&] {
    Put("ab", plainStyles, nullptr, nullptr);  // the default style: no 0x81A1
    Put("cd", boldStyles, nullptr, &options);
    Put("ef", boldStyles, nullptr, &options);  // nothing changed
    options.mode = 2;
    Put("gh", boldStyles, nullptr, &options);  // only the mode: 0x05
    // The run lengths 1 and 2 cover the three characters and use both entries of boldStyles.
    // Without runs, as in the calls above, the first entry alone is used.
    Put("ijk", boldStyles, runs, nullptr);     // runs: always written
  });
  TStream s = Start();
  Chars(s, "ab", 0);
  s.Op(kPicTextOptions).L(28).L(0).L(0).L(50 << 16).L(0).L(1).L(0).L(0);
  s.Op(kPicTextStyle).L(32).L(7);
  StyleWords(s, bold);
  Chars(s, "cd", 0x40);
  Chars(s, "ef", 0x40);
  s.Op(kPicTextMode).W(2);
  Chars(s, "gh", 0x40);
  // The length is two count bytes, two 4-byte runs and two 32-byte styles, 74 in all. A run holds
  // the style index in its high word and the character count in its low word, so 1 << 16 | 2 gives
  // style 1 to two characters.
  s.Op(kPicTextRuns).L(2 + 8 + 64).B(2).B(2).L(1).L(1 << 16 | 2).L(7);
  StyleWords(s, bold);
  s.L(PicFamilyWord(system.Get()));
  StyleWords(s, plain);
  Chars(s, "ijk", 0x80);
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());
}

TEST_F(PictureTextTest, InkFamiliesTravelAsDataAndLongTextsStopAtTheLimit) {
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 3));
  std::memcpy(BinaryData(ink.Get()), "\x01\x02\x03", 3);
  StyleRecord inked;
  MakeSimpleStyle(&inked, ink, 12 * kFixedOne, 0);
  StyleRecord* styles[1] = {&inked};
  const Bytes bytes = Record([&] {
    Put("a", styles, nullptr, nullptr);
    Put("b", styles, nullptr, nullptr);  // the family was data: its style is written again
  });
  TStream s = Start();
  for (const char* text : {"a", "b"}) {
    s.Op(kPicTextStyle).L(32).L(kPicFamilyAsData);
    StyleWords(s, inked);
    Chars(s, text, 0x20);
    // The data follows the characters it belongs to: a word with the number of families, then for
    // each a length word and its bytes.
    s.Op(kPicTextFamilies).L(2 + 2 + 3).W(1).W(3).Raw({1, 2, 3});
  }
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());

  StyleRecord plain;
  MakeSimpleStyle(&plain, RefVar(SearchFont(0, nullptr)), 12 * kFixedOne, 0);
  StyleRecord* plainStyles[1] = {&plain};
  // The limit keeps the byte count in its word: 2 * 32767 is 65534, while one more character would
  // need 65536.
  const Bytes longText = Record([&] { Put("", plainStyles, nullptr, nullptr, 40000); });
  // Start (26 bytes), then 0x81A3: its length, count and byte count agree on 32767 characters.
  ASSERT_GT(longText.size(), 40u);
  // Skips the 26 opening bytes and the opcode. From here the length is at 0, the character count
  // at 4, the origin at 6, the flags at 14 and the byte count at 15.
  const uint8_t* record = longText.data() + 28;
  EXPECT_EQ((record[0] << 24 | record[1] << 16 | record[2] << 8 | record[3]), 13 + 2 * 32767);
  EXPECT_EQ((record[4] << 8 | record[5]), 32767);
  EXPECT_EQ((record[15] << 8 | record[16]), 2 * 32767);
  EXPECT_EQ(longText.size(), 28u + 4 + 13 + 2 * 32767 + 1 + 2);
}

TEST_F(PictureTextTest, IntegerInkFamiliesTravelAsTheBytesOfTheirItems) {
  // An ink item as the text layout hands it out: a 16-bit length in host order, then the bytes.
  alignas(4) uint8_t item[8] = {};
  const uint16_t length = 3;
  std::memcpy(item, &length, sizeof length);
  std::memcpy(item + 2, "\x07\x08\x09", 3);
  const Ref family = MAKEINT(static_cast<int64_t>(reinterpret_cast<uintptr_t>(item)));
  StyleRecord inked;
  MakeSimpleStyle(&inked, RefVar(family), 12 * kFixedOne, 0);
  StyleRecord* styles[1] = {&inked};
  const int16_t runs[1] = {1};
  Bytes marked;
  {
    // The item counts as handed out while the mark lives. The inner block ends it before the
    // second recording, which uses the same style and must then find nothing to read.
    TInkFamilyMark mark(family, item);
    marked = Record([&] {
      Put("a", styles, nullptr, nullptr);
      Put("b", styles, runs, nullptr);
    });
  }
  TStream s = Start();
  s.Op(kPicTextStyle).L(32).L(kPicFamilyAsData);
  StyleWords(s, inked);
  Chars(s, "a", 0x20);
  s.Op(kPicTextFamilies).L(2 + 2 + 3).W(1).W(3).Raw({7, 8, 9});
  s.Op(kPicTextRuns).L(2 + 4 + 32).B(1).B(1).L(1).L(kPicFamilyAsData);
  StyleWords(s, inked);
  // 0xA0 combines the runs flag 0x80 with the family data flag 0x20.
  Chars(s, "b", 0xA0);
  s.Op(kPicTextFamilies).L(2 + 2 + 3).W(1).W(3).Raw({7, 8, 9});
  s.Op(kPicEnd);
  EXPECT_EQ(marked, s.Done());

  // An integer that stands for no ink item the layout handed out is not read: family word 0, no data.
  const Bytes unmarked = Record([&] { Put("a", styles, nullptr, nullptr); });
  TStream u = Start();
  u.Op(kPicTextStyle).L(32).L(0);
  StyleWords(u, inked);
  Chars(u, "a", 0);
  u.Op(kPicEnd);
  EXPECT_EQ(unmarked, u.Done());
}

TEST_F(PictureTextTest, TheClassicFormWritesFontSizeFaceAndEightBitText) {
  RefVar family(AllocateFrame());
  SetFrameSlot(family, RefVar(Intern("brixFontID")), RefVar(MAKEINT(3)));
  StyleRecord style;
  // The size is 9.5 in fixed point and is expected as 10, since the classic form holds whole
  // sizes.
  MakeSimpleStyle(&style, family, 9 * kFixedOne + 0x8000, kFaceItalic);
  StyleRecord* styles[1] = {&style};
  const Bytes bytes = Record([&] { Put("Hi", styles, nullptr, nullptr); }, 1, true);
  TStream s = Start();
  s.Op(kPicTextFont).W(3).Op(kPicTextSize).W(10).Op(kPicTextFace).B(kFaceItalic);
  // The origin is written vertical first, 9 then 3, the reverse of the own form. The count is a
  // single byte, followed by one byte per character.
  s.Op(kPicText).W(9).W(3).B(2).Raw({'H', 'i'});
  s.Op(kPicEnd);
  EXPECT_EQ(bytes, s.Done());

  // A family without an integer id cannot be written in the classic form.
  RefVar nameless(AllocateFrame());
  MakeSimpleStyle(&style, nameless, 9 * kFixedOne, 0);
  const Rect frame{0, 0, 8, 8};
  PicHandle picture = OpenPicture(&frame, true);
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { Put("x", styles, nullptr, nullptr); });
  ASSERT_NE(caught, nullptr);
  EXPECT_TRUE(Subexception(caught->name, exBadType));
  // The exception leaves the picture open on the port, so it still has to be closed before it is
  // killed.
  ClosePicture();
  KillPicture(picture);
}

}  // namespace
