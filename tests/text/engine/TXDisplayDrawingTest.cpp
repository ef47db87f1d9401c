// The display drawing into a port on an offscreen pixel map: after each random edit, and after
// scrolling, the pixels equal those of a full redraw of the same document, in one frame and on pages;
// text that an edit only moved is copied rather than drawn again.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "tests/graphics/TestPixelMap.h"
#include "tests/text/engine/EngineRootFixture.h"
#include "text/engine/TXGraphicsRun.h"

namespace tx_display_drawing_test {

using namespace engine_root_fixture;

constexpr long kViewWidth = 120;
constexpr long kViewHeight = 60;

// Pages that remember which of them the display invalidated, for the test to draw them as the view's
// next update would.
class TInvalidatedPages : public TXPageFrames {
 public:
  void InvalFramePart(long frame, int flags, long, RgnHandle) override {
    if (flags & kTXFrameInvalWhole) fInvalidated.push_back(frame);
  }
  std::vector<long> fInvalidated;
};

// A picture 14 pixels wide and 8 tall, a filled block inside its rectangle, that frames itself when it
// is the selection.
class TFramedPicture : public TXGraphicsRun {
 public:
  TXAttrObject* CreateNew() const override { return new TFramedPicture; }
  unsigned long GetClassId() const override { return kPictureRunClass; }
  void Assign(const TXAttrObject*) override {}
  Ref GetVSObject() const override { return NILREF; }
  void SetVSObject(const RefVar&) override {}
  void GetDimensions(int* height, int* width) override {
    *height = 8;
    *width = 14;
  }
  void DrawContent(const Rect& rect) override {
    Rect inner = rect;
    InsetRect(&inner, 3, 2);
    PaintRect(&inner);
  }
};

class TXDisplayDrawingTest : public ::testing::Test {
 protected:
  // The engine's frames (null: one frame) and their height.
  virtual TXFrames* NewFrames() { return nullptr; }
  virtual long FrameHeight() { return 0; }
  void SetUp() override {
    TXFrames* frames = NewFrames();
    fPages = dynamic_cast<TInvalidatedPages*>(frames);
    InitGraf();
    OpenPort(&fPort);
    SetPortBits(fPixels.Map());
    fPort.portRect = Rect{0, 0, static_cast<int16_t>(kViewHeight), static_cast<int16_t>(kViewWidth)};
    RectRgn(fPort.visRgn, &fPort.portRect);
    RectRgn(fPort.clipRgn, &fPort.portRect);
    fDoc = std::make_unique<TEngineDoc>(frames, FrameHeight());
    RgnHandle view = NewRgn();
    SetRectRgn(view, 0, 0, kViewWidth, kViewHeight);
    Root().Display()->SetViewRgn(view);
    DisposeRgn(view);
    Root().SetTextPort(&fPort);
  }
  void TearDown() override {
    fDoc.reset();
    TEngineDoc::TearDownRegistries();
    ClosePort(&fPort);
  }
  Dazidizivi& Root() { return fDoc->fRoot; }

  // Draws the whole view afresh on a blank map.
  void FullRedraw() {
    Rect view{0, 0, static_cast<int16_t>(kViewHeight), static_cast<int16_t>(kViewWidth)};
    GrafPort* previous = nullptr;
    GetPort(&previous);
    SetPort(&fPort);
    fPixels.Fill(0);
    Root().Display()->Draw(view);
    SetPort(previous);
  }

  // The view's update: every invalidated page is erased and drawn.
  void DrawInvalidated() {
    if (fPages == nullptr) return;
    GrafPort* previous = nullptr;
    GetPort(&previous);
    SetPort(&fPort);
    Rect view{0, 0, static_cast<int16_t>(kViewHeight), static_cast<int16_t>(kViewWidth)};
    for (long page : fPages->fInvalidated) {
      Rect bounds;
      fPages->GetFrameBounds(page, &bounds);
      if (!SectRect(&bounds, &view, &bounds)) continue;
      EraseRect(&bounds);
      Root().Display()->Draw(bounds);
    }
    fPages->fInvalidated.clear();
    SetPort(previous);
  }

  void RandomEditsLeaveTheFullRedraw(unsigned seed);
  void RandomSelectionChangesLeaveAFreshDrawing(unsigned seed);

  // A picture of one character at offset; the run list takes the run's reference.
  void InsertPicture(long at, TXRun* run) {
    TXReplaceParams params;
    std::u16string picture = u"P";
    params.Set(reinterpret_cast<unsigned short*>(picture.data()), 1);
    params.types = kTXImportText;
    params.run = run;
    params.options = 0;
    ASSERT_EQ(Root().ReplaceRange(at, at, &params), 0);
  }
  // Whether the pixels drawn step by step are those of drawing everything afresh.
  bool LeavesAFreshDrawing() {
    TestPixelMap incremental = fPixels;
    FullRedraw();
    return incremental == fPixels;
  }

  TInvalidatedPages* fPages = nullptr;
  GrafPort fPort;
  TestPixelMap fPixels{kViewWidth, kViewHeight, 4};
  std::unique_ptr<TEngineDoc> fDoc;
};

void TXDisplayDrawingTest::RandomEditsLeaveTheFullRedraw(unsigned seed) {
  std::mt19937 random(seed);
  const char16_t alphabet[] = u"abcdefg \r";
  Root().Display()->Draw(Rect{0, 0, static_cast<int16_t>(kViewHeight), static_cast<int16_t>(kViewWidth)});
  for (int step = 0; step < 120; ++step) {
    long length = Root().TextLength();
    long at = length == 0 ? 0 : static_cast<long>(random() % static_cast<unsigned>(length + 1));
    int op = static_cast<int>(random() % 4);
    if (op < 2) {
      std::u16string text;
      for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n)
        text += alphabet[random() % 9];
      ASSERT_EQ(fDoc->Insert(at, text), 0);
    } else if (op == 2) {
      long end = std::min(length, at + static_cast<long>(random() % 15));
      ASSERT_EQ(fDoc->Insert(at, u"", end), 0);
    } else {
      TXLongPoint delta{static_cast<long>(random() % 41) - 20, 0};
      Root().Display()->Scroll(&delta);
    }
    TXLongPoint scrolled;
    Root().Display()->GetScrolledValues(&scrolled);
    ASSERT_GE(scrolled.v, 0);
    ASSERT_LE(scrolled.v, std::max(0L, Root().Frames()->GetTotalHeight() - kViewHeight));
    DrawInvalidated();
    TestPixelMap incremental = fPixels;
    FullRedraw();
    ASSERT_TRUE(incremental == fPixels) << "step " << step;
  }
  long inked = 0;
  for (long v = 0; v < kViewHeight; ++v)
    for (long h = 0; h < kViewWidth; ++h)
      inked += fPixels.Get(h, v) != 0;
  EXPECT_GT(inked, 100);  // the text was drawn
}

TEST_F(TXDisplayDrawingTest, EditsAndScrollingLeaveThePixelsOfAFullRedraw) {
  RandomEditsLeaveTheFullRedraw(125);
}

// Pages 26 pixels tall (two lines), 5 pixels apart: lines flow from page to page, pages come and go.
class TXDisplayPagesDrawingTest : public TXDisplayDrawingTest {
 protected:
  TXFrames* NewFrames() override { return new TInvalidatedPages; }
  long FrameHeight() override { return 26; }
};

TEST_F(TXDisplayPagesDrawingTest, EditsAndScrollingLeaveThePixelsOfAFullRedraw) {
  RandomEditsLeaveTheFullRedraw(173);
  EXPECT_GT(Root().Frames()->Formatter()->GetCountFrames(), 2);
}

// A mark in the blank of a line that the edit did not change shows whether that line was drawn again
// (the mark would be erased) or its pixels moved (the mark moves with them).
TEST_F(TXDisplayDrawingTest, AnEditCopiesTheLinesBelowTheChangedOnesInsteadOfDrawingThem) {
  ASSERT_EQ(fDoc->Insert(0, u"ab\rcd\ref\r"), 0);
  FullRedraw();
  Rect third;
  ASSERT_TRUE(Root().Frames()->GetLineBounds(2, &third));
  const long lineHeight = third.bottom - third.top;
  const long markH = kViewWidth - 2;
  const long markV = third.top + 1;
  fPixels.Set(markH, markV, 5);

  ASSERT_EQ(fDoc->Insert(1, u"x"), 0);  // the first line changes, its height does not
  EXPECT_EQ(fPixels.Get(markH, markV), 5);

  ASSERT_EQ(fDoc->Insert(1, u"\r"), 0);  // a line more: the lines below move down by one line
  EXPECT_EQ(fPixels.Get(markH, markV + lineHeight), 5);

  ASSERT_EQ(fDoc->Insert(1, u"", 2), 0);  // and back up
  EXPECT_EQ(fPixels.Get(markH, markV), 5);
}

// Moving either end of a shown selection to random places, across lines and back over the other end,
// leaves the pixels of drawing the text and the new selection afresh; so does making it inactive.
TEST_F(TXDisplayDrawingTest, MovingOneEndOfTheSelectionLeavesThePixelsOfAFreshDrawing) {
  ASSERT_EQ(fDoc->Insert(0, u"abc def\rgh ijklmnopqrstu vwxyz abcdefg\r\rhij klm"), 0);
  TXHilite* hilite = Root().Hilite();
  Root().Display()->Activate(1, 1);
  fDoc->Select(3, 12);
  ASSERT_EQ(hilite->State(), kTXHiliteShown);
  FullRedraw();
  std::mt19937 random(131);
  const long length = Root().TextLength();
  long inverted = 0;
  for (int step = 0; step < 60; ++step) {
    TXOffsetPos position{static_cast<long>(random() % static_cast<unsigned>(length + 1)),
                         static_cast<unsigned char>(random() % 2)};
    hilite->AdjustCharOffset(&position);
    if (random() % 2)
      hilite->SetHiliteEnd(position);
    else
      hilite->SetHiliteStart(position);
    TestPixelMap incremental = fPixels;
    FullRedraw();
    ASSERT_TRUE(incremental == fPixels) << "step " << step << " selection " << hilite->Range().start.offset
                                        << "-" << hilite->Range().end.offset;
    inverted += fPixels.Get(0, 0) != 0 || fPixels.Get(kViewWidth - 1, 13) != 0;
  }
  EXPECT_GT(inverted, 0);  // whole lines were selected at times
  fDoc->Select(2, 30);
  Root().Display()->Activate(0, 0);  // the outline of an inactive selection
  ASSERT_EQ(hilite->State(), kTXHiliteInactive);
  TestPixelMap outlined = fPixels;
  FullRedraw();
  EXPECT_TRUE(outlined == fPixels);
}

// The hilite region covers exactly the pixels that the selection inverts; hidden, it is empty.
TEST_F(TXDisplayDrawingTest, TheHiliteRegionCoversWhatTheSelectionInverts) {
  ASSERT_EQ(fDoc->Insert(0, u"abc def\rgh ijklmnopqrstu vwxyz abcdefg\r"), 0);
  TXHilite* hilite = Root().Hilite();
  Root().Display()->Activate(1, 0);
  fDoc->Select(5, 20);
  Root().Display()->Activate(1, 0);
  ASSERT_EQ(hilite->State(), kTXHiliteHidden);
  RgnHandle hidden = hilite->GetHiliteRgn(0, 0);
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(EmptyRgn(hidden));
  DisposeRgn(hidden);
  FullRedraw();
  TestPixelMap plain = fPixels;

  Root().Display()->Activate(1, 1);
  ASSERT_EQ(hilite->State(), kTXHiliteShown);
  FullRedraw();
  RgnHandle region = hilite->GetHiliteRgn(0, 0);
  RgnHandle outline = hilite->GetHiliteRgn(1, 0);
  ASSERT_NE(region, nullptr);
  ASSERT_NE(outline, nullptr);
  long covered = 0;
  for (long v = 0; v < kViewHeight; ++v)
    for (long h = 0; h < kViewWidth; ++h) {
      Point point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
      bool inverted = fPixels.Get(h, v) != plain.Get(h, v);
      ASSERT_EQ(PtInRgn(point, region), inverted) << h << "," << v;
      covered += inverted;
      if (PtInRgn(point, outline)) {
        ASSERT_TRUE(inverted);
      }
    }
  EXPECT_GT(covered, 100);
  EXPECT_FALSE(EmptyRgn(outline));
  EXPECT_TRUE(PtInRgn(Point{0, 5 * 6}, outline));  // the top edge of the first line's part
  EXPECT_FALSE(PtInRgn(Point{14, 60}, outline));   // inside the second line
  EXPECT_TRUE(PtInRgn(Point{14, 60}, region));
  DisposeRgn(region);
  DisposeRgn(outline);
}

// A selection of exactly a picture that frames itself is drawn by the picture: a frame around it (the
// picture itself not inverted), none while inactive, and taken off when the selection grows or moves.
TEST_F(TXDisplayDrawingTest, APictureThatIsTheSelectionDrawsItsOwnFrame) {
  ASSERT_EQ(fDoc->Insert(0, u"abc def\rgh ij"), 0);
  auto* picture = new TFramedPicture;
  InsertPicture(2, picture);
  TXHilite* hilite = Root().Hilite();
  Root().Display()->Activate(1, 1);
  fDoc->Select(0, 0);
  FullRedraw();
  TestPixelMap plain = fPixels;

  fDoc->Select(2, 3);
  EXPECT_EQ(hilite->IsCustomHilite(hilite->Range()), picture);
  EXPECT_EQ(picture->HiliteState(), kTXHiliteShown);
  ASSERT_TRUE(LeavesAFreshDrawing());
  Rect bounds;
  Root().GetRangeBounds(hilite->Range(), &bounds);
  long framed = 0;
  for (long v = 0; v < kViewHeight; ++v)
    for (long h = 0; h < kViewWidth; ++h) {
      if (fPixels.Get(h, v) == plain.Get(h, v)) continue;
      ++framed;
      Point point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
      EXPECT_TRUE(PtInRect(point, &bounds)) << h << "," << v;
    }
  EXPECT_EQ(framed, 2 * (14 + 4) + 2 * (8 + 4) - 4);  // the frame around the picture and its inset
  RgnHandle region = hilite->GetHiliteRgn(0, 0);
  ASSERT_NE(region, nullptr);
  EXPECT_FALSE(EmptyRgn(region));
  DisposeRgn(region);

  Root().Display()->Activate(0, 0);
  EXPECT_EQ(picture->HiliteState(), 0);
  EXPECT_TRUE(fPixels == plain);
  ASSERT_TRUE(LeavesAFreshDrawing());
  Root().Display()->Activate(1, 1);
  EXPECT_EQ(picture->HiliteState(), kTXHiliteShown);
  ASSERT_TRUE(LeavesAFreshDrawing());

  hilite->SetHiliteEnd(TXOffsetPos{6, 0});  // now text is inverted, the frame is gone
  EXPECT_EQ(picture->HiliteState(), 0);
  ASSERT_TRUE(LeavesAFreshDrawing());
  EXPECT_FALSE(fPixels == plain);
  fDoc->Select(2, 3);
  ASSERT_TRUE(LeavesAFreshDrawing());
  fDoc->Select(9, 9);
  EXPECT_EQ(picture->HiliteState(), 0);
  ASSERT_TRUE(LeavesAFreshDrawing());
  EXPECT_TRUE(fPixels == plain);
}

// Random moves of either end, whole new ranges (some exactly a picture) and changes between shown and
// inactive, over a text with a picture that frames itself and one that is inverted like text: after each
// step the pixels are those of a fresh drawing.
void TXDisplayDrawingTest::RandomSelectionChangesLeaveAFreshDrawing(unsigned seed) {
  ASSERT_EQ(fDoc->Insert(0, u"abc def\rgh ijklmnopqrstu vwxyz abcdefg\r\rhij klm"), 0);
  InsertPicture(5, new TFramedPicture);
  InsertPicture(20, new TPictureRun);
  TXHilite* hilite = Root().Hilite();
  Root().Display()->Activate(1, 1);
  fDoc->Select(3, 12);
  FullRedraw();
  std::mt19937 random(seed);
  const long length = Root().TextLength();
  int inactiveSteps = 0;
  for (int step = 0; step < 200; ++step) {
    auto position = [&] {
      TXOffsetPos at{static_cast<long>(random() % static_cast<unsigned>(length + 1)),
                     static_cast<unsigned char>(random() % 2)};
      hilite->AdjustCharOffset(&at);
      return at;
    };
    int op = static_cast<int>(random() % 10);
    if (op < 3) {
      hilite->SetHiliteEnd(position());
    } else if (op < 6) {
      hilite->SetHiliteStart(position());
    } else if (op == 6) {
      long at = random() % 2 ? 5 : 20;  // exactly one of the pictures
      fDoc->Select(at, at + 1);
    } else if (op == 7) {
      TXOffsetPos a = position();
      TXOffsetPos b = position();
      Root().SetHiliteRange(TXOffsetRange(a, b), 1, 0);
    } else {
      bool active = hilite->State() == kTXHiliteInactive;
      Root().Display()->Activate(active ? 1 : 0, active ? 1 : 0);
    }
    inactiveSteps += hilite->State() == kTXHiliteInactive;
    ASSERT_TRUE(LeavesAFreshDrawing())
        << "step " << step << " selection " << hilite->Range().start.offset << "-"
        << hilite->Range().end.offset << " state " << static_cast<int>(hilite->State());
  }
  EXPECT_GT(inactiveSteps, 20);
}

TEST_F(TXDisplayDrawingTest, SelectionChangesOverPicturesAndWhileInactiveLeaveAFreshDrawing) {
  RandomSelectionChangesLeaveAFreshDrawing(174);
}

TEST_F(TXDisplayPagesDrawingTest, SelectionChangesOverPicturesAndWhileInactiveLeaveAFreshDrawing) {
  RandomSelectionChangesLeaveAFreshDrawing(175);
}

}  // namespace tx_display_drawing_test
