// The picture player: a scene drawn directly and the same scene recorded and played give the same
// pixels, at twice the size shapes and pens double, and hand-made streams pin down the clip rule,
// version 1, the version check, reserved opcodes, patterns, bits and the end of bad data.
#include <gtest/gtest.h>

#include "graphics/Blitter.h"
#include "graphics/Shapes.h"
#include "graphics/text/TextObjects.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "tests/graphics/PictureTestSupport.h"
#include "tests/graphics/ShapeTestSupport.h"

namespace {

// Compares drawings as text: Canvas starts a blank port of a given size and depth, and Art gives
// its pixels as rows of characters. Pictures come either from recording real calls or from a
// TStream written opcode by opcode.
class PicturePlayerTest : public ShapePortTest {
 protected:
  // Plays the picture into dst on a fresh white canvas and answers the art.
  std::string Play(PicHandle picture, const Rect& dst, long width = 32, long height = 32, long depth = 1) {
    Canvas(width, height, depth);
    DrawPicture(picture, &dst, false);
    return Art();
  }
  // The scene drawn on a side x side canvas at depth 4, and recorded and played there, give the same art.
  template <typename Scene>
  void ExpectPlayedAsDrawn(Scene scene, int16_t side) {
    // The scene runs twice, once straight to the canvas and once while recording, so it must put
    // back any pen or pattern it changes; otherwise the recording would start from a different
    // state. Frame and destination are the same rectangle, so playback does not scale.
    Canvas(side, side, 4);
    scene();
    const std::string direct = Art();
    Canvas(side, side, 4);
    ClipRect(&fPort.portRect);
    const Rect frame{0, 0, side, side};
    PicHandle picture = OpenPicture(&frame, false);
    scene();
    ClosePicture();
    EXPECT_EQ(Play(picture, frame, side, side, 4), direct);
    KillPicture(picture);
  }
  // Plays a hand-made stream into a canvas of its frame's size.
  std::string PlayStream(TStream& stream, long width, long height, long depth = 1) {
    // The picture belongs to this function and is killed once the art has been taken. Callers give
    // the size of the stream's own frame, which keeps playback at a scale of one.
    PicHandle picture = stream.Picture();
    const Rect dst{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    std::string art = Play(picture, dst, width, height, depth);
    KillPicture(picture);
    return art;
  }
};

// A scene of every recorded kind at depth 1.
void DrawScene(TestPixelMap& bits) {
  // Called both outside and inside a recording, so pen size and pattern are put back to normal
  // along the way and the scene leaves them as it found them. Shapes overlap on purpose where
  // order counts: InvertRect covers the framed rectangle, and the xor copy falls partly on the
  // arc's box.
  const Rect a{2, 2, 12, 14};
  FrameRect(&a);
  PenSize(2, 1);
  const Rect b{14, 3, 24, 15};
  FrameOval(&b);
  PenNormal();
  SetFgPattern(GetStdPattern(kGrayPattern));
  const Rect c{3, 16, 13, 30};
  PaintRoundRect(&c, 6, 4);
  SetFgPattern(GetStdPattern(kBlackPattern));
  const Rect d{16, 16, 30, 30};
  PaintArc(&d, 45, 120);
  InvertRect(&a);
  MoveTo(1, 30);
  LineTo(30, 26);
  LineTo(28, 31);
  // Lines between OpenPoly and ClosePoly are collected into the polygon. It is killed right after
  // painting, so a recording has to keep its own copy of the points for playback.
  Polygon** poly = OpenPoly();
  MoveTo(4, 25);
  LineTo(10, 28);
  LineTo(6, 31);
  LineTo(4, 25);
  ClosePoly();
  PaintPoly(poly);
  KillPoly(poly);
  RgnHandle rgn = NewRgn();
  SetRectRgn(rgn, 20, 1, 26, 5);
  EraseRgn(rgn);
  DisposeRgn(rgn);
  const Rect src{0, 0, 3, 16};
  const Rect dst{26, 12, 29, 28};
  CopyBits(bits.Map(), &GetCurrentPort()->portBits, &src, &dst, kModeXor, nullptr);
}

TEST_F(PicturePlayerTest, ASceneRecordedAndPlayedMatchesTheSceneDrawn) {
  // Six dots, at every third column of the middle row, give the xor copy something other than a
  // solid block to reproduce.
  TestPixelMap bits(16, 3, 1);
  for (long h = 0; h < 16; h += 3)
    bits.Set(h, 1, 1);
  Canvas(32, 32);
  DrawScene(bits);
  const std::string direct = Art();

  Canvas(32, 32);
  const Rect frame{0, 0, 32, 32};
  PicHandle picture = OpenPicture(&frame, false);
  DrawScene(bits);
  ClosePicture();
  EXPECT_EQ(Art().find('#'), std::string::npos);  // recording hides the pen
  EXPECT_EQ(Play(picture, frame), direct);
  // The port comes back as it was.
  EXPECT_EQ(fPort.pnSize.h, 1);
  EXPECT_EQ(fPort.fgPat, GetStdPattern(kBlackPattern));
  EXPECT_TRUE(IsWideOpenRgn(fPort.clipRgn));
  KillPicture(picture);
}

TEST_F(PicturePlayerTest, DeeperPatternsAndBitsPlayBackAsDrawn) {
  TestPattern five(4, 5);
  // A 2-bit map goes onto the 4-bit canvas that ExpectPlayedAsDrawn sets up, so the change of
  // depth must come out the same directly and through the picture.
  TestPixelMap bits(6, 2, 2);
  bits.Set(0, 0, 3);
  bits.Set(5, 1, 1);
  bits.Set(2, 1, 2);
  auto scene = [&] {
    const Rect a{1, 1, 7, 9};
    FillRect(&a, five.Pattern());
    const Rect src{0, 0, 2, 6};
    const Rect dst{8, 2, 10, 8};
    CopyBits(bits.Map(), &GetCurrentPort()->portBits, &src, &dst, kModeCopy, nullptr);
  };
  ExpectPlayedAsDrawn(scene, 12);
}

TEST_F(PicturePlayerTest, DirectBitsPlayBackAsDrawn) {
  for (long depth : {16L, 32L}) {
    SCOPED_TRACE(depth);
    TestPixelMap bits(5, 3, depth);
    // Column and row both enter the value, so no two pixels hold the same one. At depth 32, column
    // 4 of row 2 gets components 200, 160 and 180.
    for (long v = 0; v < 3; ++v)
      for (long h = 0; h < 5; ++h)
        bits.Set(h, v, depth == 16 ? static_cast<uint32_t>((h * 7 + v * 5) << 10 | h << 5 | v)
                                   : static_cast<uint32_t>((h * 50) << 16 | (v * 80) << 8 | (h + v) * 30));
    auto scene = [&] {
      const Rect src{0, 0, 3, 5};
      const Rect dst{2, 2, 5, 7};
      CopyBits(bits.Map(), &GetCurrentPort()->portBits, &src, &dst, kModeCopy, nullptr);
    };
    ExpectPlayedAsDrawn(scene, 8);
  }
}

TEST_F(PicturePlayerTest, AtTwiceTheSizeShapesAndPensDouble) {
  Canvas(16, 16);
  ClipRect(&fPort.portRect);
  // The frame is 16 by 16 and is later played into 32 by 32, a scale of two both ways. The
  // rectangle 1,1,6,7 becomes 2,2,12,14 and the 2 by 1 pen becomes 4 by 2, which is what the
  // direct drawing below uses.
  const Rect frame{0, 0, 16, 16};
  PicHandle picture = OpenPicture(&frame, false);
  const Rect r{1, 1, 6, 7};
  PenSize(2, 1);  // recorded with 0x07
  FrameRect(&r);
  PenNormal();
  ClosePicture();

  Canvas(32, 32);
  PenSize(4, 2);
  const Rect twice{2, 2, 12, 14};
  FrameRect(&twice);
  PenNormal();
  const std::string expected = Art();
  const Rect big{0, 0, 32, 32};
  EXPECT_EQ(Play(picture, big), expected);
  KillPicture(picture);
}

TEST_F(PicturePlayerTest, NothingIsDrawnBeforeTheClipOpcode) {
  // The stream is otherwise well formed, with a version, a filled rectangle and an end; the
  // missing clip is the sole reason for the blank result.
  TStream noClip = TStream::Header(0, 0, 8, 8);
  noClip.Version2().Op(kPicRect + 1).R(1, 1, 3, 3).Op(kPicEnd);
  const std::string blank =
      Rows({"........", "........", "........", "........", "........", "........", "........", "........"});
  EXPECT_EQ(PlayStream(noClip, 8, 8), blank);
}

TEST_F(PicturePlayerTest, VersionOneStreamsAndTheVersionCheck) {
  // Version 1 opcodes are single bytes, so they are written with B where the version 2 streams use
  // Op. The clip's size of 10 counts itself: 2 bytes of size and 8 of rectangle.
  TStream v1 = TStream::Header(0, 0, 4, 4);
  v1.B(kPicVersion).B(1).B(kPicClip).W(10).R(0, 0, 4, 4).B(kPicRect + 1).R(1, 1, 3, 3).B(kPicEnd);
  EXPECT_EQ(PlayStream(v1, 4, 4), Rows({"....", ".##.", ".##.", "...."}));

  // Clip and rectangle are valid here too, but the version operand 0x0201 is not accepted, so
  // playback stops before either of them takes effect.
  TStream wrong = TStream::Header(0, 0, 4, 4);
  wrong.Op(kPicVersion).W(0x0201).Op(kPicClip).W(10).R(0, 0, 4, 4).Op(kPicRect + 1).R(1, 1, 3, 3).Op(kPicEnd);
  EXPECT_EQ(PlayStream(wrong, 4, 4), Rows({"....", "....", "....", "...."}));
}

TEST_F(PicturePlayerTest, ReservedOpcodesAreSkippedByTheirLengths) {
  TStream s = TStream::Header(0, 0, 4, 4);
  s.Version2().Op(kPicClip).W(10).R(0, 0, 4, 4);
  s.Op(0x0100);
  s.Op(0x0101).W(0xFFFF);
  s.Op(0x7F00);
  // The operand of 0x7F00 is 254 bytes, twice the opcode's high byte of 127, just as 0x0101 above
  // is followed by 2 * 1 bytes.
  for (long k = 0; k < 254; ++k)
    s.B(kPicRect + 1);
  // From here the operand sizes vary: 8 bytes, 8 bytes, 8 plus 4, then a 2-byte length with its
  // data and 4-byte lengths with theirs. Skipping too little or too much would make operand bytes
  // read as opcodes, and the final pattern would not appear.
  s.Op(0x6D).R(-1, -1, -1, -1);
  s.Op(0x35).R(-1, -1, -1, -1);
  s.Op(0x65).R(-1, -1, -1, -1).L(0);
  s.Op(0x24).W(3).Raw({1, 2, 3});
  s.Op(0xD0).L(5).Raw({1, 2, 3, 4, 5});
  s.Op(0x8100).L(2).W(0);
  s.Op(0xB0).Op(0x8000).Op(0x3D);
  // 0x0A is played as the pen pattern.
  s.Op(kPicFillPattern).Raw({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
  // The rectangle shows that the player is still in step after all the skips. 0xAA is 10101010 and
  // 0x55 is 01010101, so rows alternate between #.#. and .#.#.
  s.Op(kPicRect + 1).R(0, 0, 4, 4).Op(kPicEnd);
  EXPECT_EQ(PlayStream(s, 4, 4), Rows({"#.#.", ".#.#", "#.#.", ".#.#"}));
}

TEST_F(PicturePlayerTest, BitsPlayAndAZeroHeightDestinationEndsPlayback) {
  TStream s = TStream::Header(0, 0, 4, 8);
  s.Version2().Op(kPicClip).W(10).R(0, 0, 4, 8);
  // Each row is 2 bytes for 8 pixels, so the second byte is padding. 0xF0 and 0x0F land in rows 1
  // and 2 of the canvas, since the destination starts at top 1.
  s.Op(kPicBits).W(2).R(0, 0, 2, 8).R(0, 0, 2, 8).R(1, 0, 3, 8).W(kModeCopy).Raw({0xF0, 0, 0x0F, 0});
  // Top and bottom of the destination are both 3. This ends playback altogether rather than
  // skipping one opcode, so the rectangle after it never blackens row 0.
  s.Op(kPicBits).W(2).R(0, 0, 1, 8).R(0, 0, 1, 8).R(3, 0, 3, 8).W(kModeCopy).Raw({0xFF, 0});
  s.Op(kPicRect + 1).R(0, 0, 1, 8).Op(kPicEnd);
  EXPECT_EQ(PlayStream(s, 8, 4), Rows({"........", "####....", "....####", "........"}));
}

TEST_F(PicturePlayerTest, TheRgbPenColourGraysTheNextPatternOnly) {
  TStream s = TStream::Header(0, 0, 2, 4);
  s.Version2().Op(kPicClip).W(10).R(0, 0, 2, 4);
  s.Op(0x1A).W(0).W(0).W(0);  // black pen
  // The rectangle that follows covers row 0 alone, so the pattern's first byte decides it: the top
  // four bits of 0xA0 are 1010, drawn as F.F. at depth 4.
  s.Op(kPicPenPattern).Raw({0xA0, 0x50, 0, 0, 0, 0, 0, 0});
  s.Op(kPicRect + 1).R(0, 0, 1, 4);
  s.Op(kPicPenPattern).Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  s.Op(kPicRect + 1).R(1, 0, 2, 4).Op(kPicEnd);
  EXPECT_EQ(PlayStream(s, 4, 2, 4), Rows({"F.F.", "FFFF"}));
}

// Streams cut short or with lengths past their end stop without reading beyond the picture.
TEST_F(PicturePlayerTest, BadDataEndsPlaybackInsideThePicture) {
  // Every case starts with a clip and a black row 0, then gets its own bad opcode, then a
  // rectangle in row 3. Row 0 black and row 3 blank means playback reached the bad data and went
  // no further.
  std::vector<TStream> cases(8, TStream::Header(0, 0, 4, 4));
  for (TStream& s : cases)
    s.Version2().Op(kPicClip).W(10).R(0, 0, 4, 4).Op(kPicRect + 1).R(0, 0, 1, 4);
  // The claimed length is so near the 32-bit limit that adding it to an offset of 16 or more
  // passes 0x7FFFFFFF.
  cases[0].Op(0x8100).L(0x7FFFFFF0);
  cases[1].Op(0x24).W(0x7FFF);
  cases[2].Op(kPicRgn + 1).W(200).R(0, 0, 2, 2);                     // a region longer than the picture
  cases[3].Op(kPicRgn + 1).W(14).R(0, 0, 2, 2).W(0x7FFF).W(0x7FFF);  // not a sound region
  // The row's count claims 200 packed bytes, although 64 one-bit pixels unpack to just 8.
  cases[4].Op(kPicPackBits).W(8).R(0, 0, 1, 64).R(0, 0, 1, 64).R(0, 0, 1, 4).W(0).B(200).B(0);
  cases[5].Op(kPicBits).W(1).R(0, 0, 1, 64).R(0, 0, 1, 64).R(0, 0, 1, 4).W(0).B(0);  // rowBytes too small
  // Five characters need a length of 13 + 2 * 5 = 23; the 15 given leaves room for one.
  cases[6].Op(kPicTextChars).L(15).W(5).L(0).L(0).B(0).W(10);                        // counts disagree
  cases[7].Op(kPicBits).W(2).R(0, 0, 1, 16).R(0, 0, 2, 16).R(0, 0, 1, 4).W(0).Raw({0, 0});  // src past bounds
  for (TStream& s : cases) {
    s.Op(kPicRect + 1).R(3, 0, 4, 4).Op(kPicEnd);
    EXPECT_EQ(PlayStream(s, 4, 4), Rows({"####", "....", "....", "...."}));
  }
}

// The text procedure of the text tests: keeps what it was asked to draw.
std::vector<std::string> gDrawn;
// Stands in for the standard text procedure and notes each text instead of drawing it. If the
// first style's family is an ink word, its bytes follow in decimal, so "ab" with data 1, 2, 3 is
// kept as "ab ink 1 2 3". Characters are narrowed to one byte, which is enough for the ASCII used
// here.
long KeepText(long h, Fixed, Fixed) {
  const TextObject* object = TextOf(h);
  std::string line;
  for (long k = 0; k < object->length; ++k)
    line += static_cast<char>(static_cast<const UniChar*>(object->chars)[k]);
  Ref family = object->styles[0]->family.Get();
  if (IsInkWord(family)) {
    line += " ink";
    for (long k = 0; k < Length(family); ++k)
      line += " " + std::to_string(static_cast<uint8_t>(BinaryData(family)[k]));
  }
  gDrawn.push_back(line);
  return 0;
}

TEST_F(PicturePlayerTest, FamiliesGivenAsDataBecomeInkWordsThePlayerOwns) {
  TStream s = TStream::Header(0, 0, 8, 8);
  s.Version2().Op(kPicClip).W(10).R(0, 0, 8, 8);
  auto text = [&](const char* chars, long flags) {
    // The length is 13 fixed bytes (2 + 4 + 4 + 1 + 2) plus 2 for each character, so "ab" gives
    // 17.
    s.Op(kPicTextChars)
        .L(13 + 2 * static_cast<long>(std::strlen(chars)))
        .W(static_cast<long>(std::strlen(chars)));
    s.L(0).L(0).B(flags).W(2 * static_cast<long>(std::strlen(chars)));
    for (const char* c = chars; *c; ++c)
      s.W(*c);
  };
  // The length 32 covers eight 4-byte values: the family word, the size 12 as a 16.16 fixed
  // number, and six zeros.
  s.Op(kPicTextStyle).L(32).L(kPicFamilyAsData).L(12 << 16).L(0).L(0).L(0).L(0).L(0).L(0);
  text("ab", 0x20);
  // The data arrives after the text that needs it, so "ab" can be drawn only now. The length 7 is
  // a 2-byte count of families, a 2-byte size and 3 bytes of data.
  s.Op(kPicTextFamilies).L(2 + 2 + 3).W(1).W(3).Raw({1, 2, 3});
  text("cd", 0x20);  // its data never comes: nothing is drawn
  s.Op(kPicTextStyle).L(32).L(0x800001).L(12 << 16).L(0).L(0).L(0).L(0).L(0).L(0);
  text("ef", 0);  // another family word with bit 23: nothing is drawn
  s.Op(kPicTextStyle).L(32).L(0).L(12 << 16).L(0).L(0).L(0).L(0).L(0).L(0);
  // An ordinary family of 0 is drawn at once, which also shows that the texts dropped before it
  // did not end playback.
  text("gh", 0);
  s.Op(kPicEnd);
  PicHandle picture = s.Picture();
  GfxProcs procs;
  // The table is filled with the standard procedures first, so replacing textProc leaves the rest
  // of the drawing as usual. It lives on this function's stack, so the port must let go of it
  // before returning.
  SetStdProcs(&procs);
  procs.textProc = KeepText;
  Canvas(8, 8);
  fPort.grafProcs = &procs;
  gDrawn.clear();
  const Rect dst{0, 0, 8, 8};
  DrawPicture(picture, &dst, false);
  fPort.grafProcs = nullptr;
  EXPECT_EQ(gDrawn, (std::vector<std::string>{"ab ink 1 2 3", "gh"}));
  KillPicture(picture);
}

long gHookCalls[kPicHookCount];
void CountHook(long opcode, PicPlay* play, GrafPort*) {
  // Opcodes share a hook in groups of 16: anything below 0x100 goes by its high digit, so 0x31
  // counts in group 3. Those from 0x100 up go to 16, and a negative one counts in group 0, which
  // keeps the index inside the array.
  ++gHookCalls[opcode < 0 ? 0 : opcode >= 0x100 ? 16 : opcode >> 4];
  // Each call overwrites the same result slot, so DrawPicture, asked for a result by its last
  // argument, answers the opcode of the last hook that ran.
  play->results[3] = MAKEINT(opcode);
}

TEST_F(PicturePlayerTest, HooksSeeTheirGroupsInsteadOfTheDrawing) {
  TStream s = TStream::Header(0, 0, 4, 4);
  s.Version2().Op(kPicClip).W(10).R(0, 0, 4, 4).Op(kPicRect + 1).R(0, 0, 4, 4).Op(kPicEnd);
  PicHandle picture = s.Picture();
  // Groups left null have no hook. The global points at this local table during playback and must
  // be cleared before the function returns.
  PicHookProc table[kPicHookCount] = {};
  table[0] = CountHook;
  table[3] = CountHook;
  gPictureHooks = table;
  Canvas(4, 4);
  const Rect dst{0, 0, 4, 4};
  Ref result = DrawPicture(picture, &dst, true);
  gPictureHooks = nullptr;
  EXPECT_EQ(Art(), Rows({"....", "....", "....", "...."}));
  EXPECT_EQ(gHookCalls[0], 4);  // the leading no-op byte and the clip, before and after each
  // Group 3 is called once, in place of the drawing, which is why the canvas stays blank, while
  // group 0 is called around its opcodes.
  EXPECT_EQ(gHookCalls[3], 1);
  EXPECT_EQ(result, MAKEINT(kPicRect + 1));
  KillPicture(picture);
}

}  // namespace
