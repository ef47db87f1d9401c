// The unistroke recognizer: every template's own path reads as its character (the digit mode decides
// between letters and digits of the same shape), the special strokes, degenerate strokes, one match
// per character in ascending order, the template paths and examples, and the engine hosted by a word
// domain: the shift state, the area's digit mode and how confident it is of a unit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/Protocols.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Unistroke.h"
#include "recognition/framework/WRecDomain.h"
#include "recognition/framework/WordUnits.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace unistroke_test {
namespace {

using Points = std::vector<double>;

// The template's resampled path at 100 pixels.
Points TemplatePoints(unsigned short c, unsigned char digit) {
  // Two doubles, x then y, are stored for each of the kUnistrokePoints points. The count returned
  // then trims the buffer, so a character without a template for this digit flag gives an empty
  // path instead of trailing zeros.
  Points points(2 * kUnistrokePoints);
  long n = UnistrokeTemplatePath(c, digit, 100.0, points.data(), kUnistrokePoints);
  points.resize(static_cast<size_t>(2 * n));
  return points;
}

// The result is cut to the count UnistrokeClassify returns, so empty() means no match and entry 0
// is the best one. One slot is allocated even for k = 0, which keeps indexing and data() usable,
// while k itself is passed on unchanged.
std::vector<UnistrokeMatch> Classify(const Points& points, UnistrokeMode mode, long k = 4) {
  std::vector<UnistrokeMatch> matches(static_cast<size_t>(std::max<long>(k, 1)));
  long n = UnistrokeClassify(points.data(), static_cast<long>(points.size() / 2), mode, matches.data(), k);
  matches.resize(static_cast<size_t>(n));
  return matches;
}

// A straight stroke from (x0, y0) to (x1, y1) in 20 samples.
Points Line(double x0, double y0, double x1, double y1) {
  // Dividing by 19 for 20 samples puts sample 0 exactly on the start and sample 19 exactly on the
  // end, so Line(0, 50, 100, 50) ends at x = 100.
  Points points;
  for (int i = 0; i < 20; ++i) {
    points.push_back(x0 + (x1 - x0) * i / 19);
    points.push_back(y0 + (y1 - y0) * i / 19);
  }
  return points;
}

// Lower scores are better. Letters are read in letter mode and digits in digit mode, because
// shapes shared by both kinds go to whichever kind the mode favours.
TEST(Unistroke, EveryTemplatePathReadsAsItsCharacter) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (char c : letters) {
    SCOPED_TRACE(std::string(1, c));
    auto matches = Classify(TemplatePoints(static_cast<unsigned char>(c), 0), kUnistrokeLetters);
    ASSERT_FALSE(matches.empty());
    EXPECT_EQ(matches[0].character, static_cast<unsigned char>(c));
    EXPECT_LT(matches[0].score, 50);  // resampling the resampled path cuts its corners a little
  }
  // The digits are checked for their character alone; the limit of 50 on the score is asked of the
  // letters only.
  for (char c = '0'; c <= '9'; ++c) {
    SCOPED_TRACE(std::string(1, c));
    auto matches = Classify(TemplatePoints(static_cast<unsigned char>(c), 1), kUnistrokeDigits);
    ASSERT_FALSE(matches.empty());
    EXPECT_EQ(matches[0].character, static_cast<unsigned char>(c));
  }
}

// One downward stroke and one circle are each read in both modes, so the mode is the only thing
// that can change the winner. In letter mode 'i' beats '1' by exactly 30 points; in digit mode
// their order is reversed.
TEST(Unistroke, TheDigitModeDecidesBetweenShapesAlike) {
  Points down = Line(50, 0, 50, 100);
  auto letters = Classify(down, kUnistrokeLetters);
  auto digits = Classify(down, kUnistrokeDigits);
  // Both lists must hold two entries before the winner and the runner-up are indexed below.
  ASSERT_GE(letters.size(), 2u);
  ASSERT_GE(digits.size(), 2u);
  EXPECT_EQ(letters[0].character, 'i');
  EXPECT_EQ(letters[1].character, '1');
  EXPECT_EQ(letters[1].score - letters[0].score, 30);
  EXPECT_EQ(digits[0].character, '1');
  EXPECT_EQ(digits[1].character, 'i');
  Points circle = TemplatePoints('o', 0);
  EXPECT_EQ(Classify(circle, kUnistrokeLetters)[0].character, 'o');
  EXPECT_EQ(Classify(circle, kUnistrokeDigits)[0].character, '0');
}

// Direction is part of the shape: the same horizontal line is a space one way and a backspace the
// other. Since y grows downwards, the stroke from y = 100 to y = 0 goes up and means shift. The
// falling diagonal is here to show that a straight stroke can still be an ordinary letter.
TEST(Unistroke, SpecialStrokes) {
  struct Case {
    const char* name;
    Points points;
    uint16_t expected;
  } cases[] = {
      {"left to right", Line(0, 50, 100, 50), kUnistrokeSpace},
      {"right to left", Line(100, 50, 0, 50), kUnistrokeBackspace},
      {"top right to bottom left", Line(100, 0, 0, 100), kUnistrokeReturn},
      {"bottom to top", Line(50, 100, 50, 0), kUnistrokeShift},
      {"top left to bottom right", Line(0, 0, 100, 100), 'x'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto matches = Classify(c.points, kUnistrokeLetters);
    ASSERT_FALSE(matches.empty());
    EXPECT_EQ(matches[0].character, c.expected);
  }
}

// Zero is the answer for a single point, for several points in one place (a path of no length),
// for no room in the output and for a null path.
TEST(Unistroke, DegenerateStrokesGiveNoMatch) {
  UnistrokeMatch out[4];
  double one[] = {5, 5};
  double still[] = {5, 5, 5, 5, 5, 5, 5, 5};
  double line[] = {0, 0, 10, 10};
  EXPECT_EQ(UnistrokeClassify(one, 1, kUnistrokeLetters, out, 4), 0);
  EXPECT_EQ(UnistrokeClassify(still, 4, kUnistrokeLetters, out, 4), 0);
  EXPECT_EQ(UnistrokeClassify(line, 2, kUnistrokeLetters, out, 0), 0);
  EXPECT_EQ(UnistrokeClassify(nullptr, 2, kUnistrokeLetters, out, 4), 0);
  // This is the control for the cases above: the same two-point line that gave nothing with k = 0
  // fills all four entries once there is room.
  EXPECT_EQ(UnistrokeClassify(line, 2, kUnistrokeLetters, out, 4), 4);
}

TEST(Unistroke, OneMatchPerCharacterBestFirst) {
  // 't' and 'v' have two templates each; a stroke near both keeps one entry for the character.
  for (unsigned short c : {'t', 'v'}) {
    // Ten matches are asked for instead of the usual four, so that a second entry for the same
    // character would have room to show up.
    auto matches = Classify(TemplatePoints(c, 0), kUnistrokeLetters, 10);
    ASSERT_EQ(matches.size(), 10u);
    for (size_t i = 0; i < matches.size(); ++i) {
      if (i > 0) {
        // Equal scores may stand next to each other; only a worse match ahead of a better one
        // breaks the order.
        EXPECT_LE(matches[i - 1].score, matches[i].score);
      }
      // Every later entry is compared, not just the neighbour, since a duplicate with a different
      // score could lie anywhere further down.
      for (size_t j = i + 1; j < matches.size(); ++j)
        EXPECT_NE(matches[i].character, matches[j].character);
    }
  }
  EXPECT_EQ(Classify(TemplatePoints('a', 0), kUnistrokeLetters, 1).size(), 1u);
}

// Forty points leave 39 gaps, so a path 39 long has a step of exactly 1 and point i must land on x
// = i.
TEST(Unistroke, ResampleSpacesFortyPointsEvenly) {
  double path[] = {0, 0, 39, 0};
  Shape shape;
  Resample(path, 2, &shape);
  for (long i = 0; i < kUnistrokePoints; ++i) {
    EXPECT_NEAR(shape.x[i], static_cast<double>(i), 1e-9);
    EXPECT_EQ(shape.y[i], 0.0);
  }
  // A single point has no length to divide; its position is repeated through the last of the forty
  // points.
  double single[] = {3, 4};
  Resample(single, 1, &shape);
  EXPECT_EQ(shape.x[0], 3.0);
  EXPECT_EQ(shape.y[39], 4.0);
  // A corner: the path turns, the spacing along it stays even.
  double corner[] = {0, 0, 20, 0, 20, 19};
  // The two legs are 20 and 19 long, 39 together, so the step is 1 again: point 20 falls on the
  // corner (20, 0) and point 39 on the end (20, 19).
  Resample(corner, 3, &shape);
  EXPECT_NEAR(shape.x[20], 20.0, 1e-9);
  EXPECT_NEAR(shape.y[20], 0.0, 1e-9);
  EXPECT_NEAR(shape.y[39], 19.0, 1e-9);
}

// The output is interleaved, so out[78] and out[79] are x and y of the fortieth point. That end
// point is what tells the two 't' templates apart.
TEST(Unistroke, TemplatePathsTakeTheFirstTemplate) {
  double out[2 * kUnistrokePoints];
  ASSERT_EQ(UnistrokeTemplatePath('t', 0, 1.0, out, 40), 40);
  // Template 19 ends at the bottom right; the other 't' ends at the bottom middle.
  EXPECT_NEAR(out[78], 1.0, 1e-6);
  EXPECT_NEAR(out[79], 1.0, 1e-6);
  // Less room cuts the path short and does not spread it over fewer points: the spacing stays that
  // of forty points, as the second point shows.
  EXPECT_EQ(UnistrokeTemplatePath('t', 0, 2.0, out, 10), 10);
  // The path is 2 long: the second point lies 2/39 along it, scaled by 2.
  EXPECT_NEAR(out[2], 2.0 * 2.0 / 39.0, 1e-9);
  EXPECT_NEAR(out[3], 0.0, 1e-9);
  // No points come back for an output without room, for a letter asked for as a digit, or for a
  // capital; the template for '1' is found with the digit flag set.
  EXPECT_EQ(UnistrokeTemplatePath('t', 0, 1.0, out, 0), 0);
  EXPECT_EQ(UnistrokeTemplatePath('t', 1, 1.0, out, 40), 0);
  EXPECT_EQ(UnistrokeTemplatePath('A', 0, 1.0, out, 40), 0);
  EXPECT_EQ(UnistrokeTemplatePath('1', 1, 1.0, out, 40), 40);
}

// Runs the recognizer inside a real controller and word domain. Write() takes a stroke through
// grouping and classification as one step, so the tests can look at the resulting words and at the
// engine state that carries over from stroke to stroke.
class UnistrokeEngineTest : public ObjectSystemTest {
 protected:
  // Answers to one engine name and gives null for others. Engine() casts without a check and
  // relies on this being the class that was made.
  static TWRecognizer* MakeEngine(const char* name) {
    if (std::string(name) != "TUnistrokeRecognizer") return nullptr;
    return NewProtocolFrom<TWRecognizer>(TUnistrokeRecognizer::kClassInfo);
  }
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    fSaved = gController;
    fController = TController::Make();
    ASSERT_NE(fController, nullptr);
    gController = fController;
    // The hook has to be in place before MakeHostEngine is called, because the engine is asked for
    // there by its name.
    gNewHostWordEngineHook = MakeEngine;
    HostAdvanceClock(1000 * (kTimeUnitsPerSecond / 60));
    fDomain = TWRecDomain::MakeHostEngine(fController, kUnistrokeUnitType, "TUnistrokeRecognizer",
                                          "Unistroke Word-rec");
    ASSERT_NE(fDomain, nullptr);
  }
  // The stroke units made by Write() belong to the fixture and are disposed before the controller.
  // The saved controller and the empty hook are then put back, so that later tests don't meet this
  // one's globals.
  void TearDown() override {
    for (TStrokeUnit* stroke : fStrokes)
      stroke->Dispose();
    fController->Dispose();
    gController = fSaved;
    gNewHostWordEngineHook = nullptr;
    ObjectSystemTest::TearDown();
  }
  TUnistrokeRecognizer* Engine() { return static_cast<TUnistrokeRecognizer*>(fDomain->fEngine); }

  // Groups a stroke of the points into a word and classifies it; the word's interpretations as text.
  std::vector<std::string> Write(const Points& points, TWRecUnit** made = nullptr) {
    TStroke* stroke = TStroke::Make(0);
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
      // Coordinates become 16.16 fixed point, where 65536 is 1.0: a y of 50 is stored as 3276800.
      TabPt pt{static_cast<Fixed>(points[i] * 65536), static_cast<Fixed>(points[i + 1] * 65536), 4, 0};
      stroke->AddPoint(&pt);
    }
    TStrokeUnit* unit = TStrokeUnit::Make(nullptr, 2, stroke, nullptr);
    unit->fStartTime = GetTicks();
    fStrokes.push_back(unit);
    // The count before grouping is also the index the new word will get. Exactly one unit must be
    // added, or GetUnit(before) below would not be the word for this stroke.
    long before = static_cast<long>(fController->fUnitList->Count());
    fDomain->Group(unit, nullptr);
    EXPECT_EQ(static_cast<long>(fController->fUnitList->Count()), before + 1);
    auto* word = static_cast<TWRecUnit*>(fController->fUnitList->GetUnit(before));
    fDomain->Classify(word);
    if (made != nullptr) *made = word;
    std::vector<std::string> words;
    for (long i = 0; i < word->InterpretationCount(); ++i) {
      EXPECT_EQ(static_cast<unsigned long>(word->GetLabel(i)), kTypeLabel);
      Handle text = word->GetString(i);
      std::string s;
      // The text is zero-terminated UniChars, and the narrowing to char is enough for the plain
      // ASCII these tests write.
      for (const UniChar* c = reinterpret_cast<UniChar*>(*text); *c != 0; ++c)
        s.push_back(static_cast<char>(*c));
      words.push_back(s);
    }
    return words;
  }

  TController* fSaved = nullptr;
  TController* fController = nullptr;
  TWRecDomain* fDomain = nullptr;
  std::vector<TStrokeUnit*> fStrokes;
};

// A letter may keep rivals after the best reading, up to four words in all, whereas a special
// stroke leaves none beside it.
TEST_F(UnistrokeEngineTest, EachStrokeIsAWordOfOneCharacter) {
  auto words = Write(TemplatePoints('a', 0));
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0], "a");
  EXPECT_LE(words.size(), 4u);
  auto space = Write(Line(0, 50, 100, 50));
  ASSERT_EQ(space.size(), 1u);  // a special first match is the only interpretation
  EXPECT_EQ(space[0], " ");
}

TEST_F(UnistrokeEngineTest, SpecialsCountOnlyAsTheFirstMatch) {
  // A letter stroke whose later matches may include straight strokes keeps only letters after the first.
  auto words = Write(TemplatePoints('t', 0));
  // Entry 0 is left out because a special is allowed there; the entries after it must hold no
  // space, backspace or return.
  for (size_t i = 1; i < words.size(); ++i)
    for (char special : {' ', '\b', '\r'})
      EXPECT_EQ(words[i].find(special), std::string::npos);
}

// Shift strokes step the state from none to once to caps lock and back to none. The once state is
// used up by the next letter, so 'b' written twice gives "B" and then "b"; caps lock outlasts
// letters and ends only with a further shift stroke.
TEST_F(UnistrokeEngineTest, ShiftAndCapsLock) {
  Points shift = Line(50, 100, 50, 0);
  Points b = TemplatePoints('b', 0);
  auto shiftWord = Write(shift);
  ASSERT_EQ(shiftWord.size(), 1u);
  EXPECT_EQ(shiftWord[0], "");  // the shift glyph types nothing
  EXPECT_EQ(Engine()->fShiftState, kShiftOnce);
  EXPECT_EQ(Write(b)[0], "B");
  EXPECT_EQ(Engine()->fShiftState, kShiftNone);
  EXPECT_EQ(Write(b)[0], "b");
  Write(shift);
  Write(shift);
  EXPECT_EQ(Engine()->fShiftState, kShiftCapsLock);
  EXPECT_EQ(Write(b)[0], "B");
  EXPECT_EQ(Write(b)[0], "B");
  EXPECT_EQ(Engine()->fShiftState, kShiftCapsLock);
  Write(shift);
  EXPECT_EQ(Engine()->fShiftState, kShiftNone);
  // Sleeping forgets the state; reclassifying never advances it.
  Write(shift);
  Engine()->Sleep();
  EXPECT_EQ(Engine()->fShiftState, kShiftNone);
  TWRecUnit* word = nullptr;
  Write(shift, &word);
  // The state is kShiftOnce after the write. If classifying the same shift stroke again advanced
  // it, it would now be caps lock.
  fDomain->Reclassify(word);
  EXPECT_EQ(Engine()->fShiftState, kShiftOnce);
}

// Three samples in one place give no match, so the word has no interpretations and is marked
// rejected. UnitConfidence answers 2 for such ink and 1 for a word that was read.
TEST_F(UnistrokeEngineTest, DegenerateStrokesStayInk) {
  TWRecUnit* word = nullptr;
  EXPECT_TRUE(Write(Points{5, 5, 5, 5, 5, 5}, &word).empty());
  EXPECT_TRUE(word->TestFlags(kUnitRejected));
  EXPECT_EQ(Engine()->UnitConfidence(word), 2);
  Write(TemplatePoints('a', 0), &word);
  EXPECT_EQ(Engine()->UnitConfidence(word), 1);
  // The limit itself already counts as ink: a best score of kUnistrokeInkScore gives 2, and one
  // point less gives 1.
  word->SetScore(0, kUnistrokeInkScore);
  EXPECT_EQ(Engine()->UnitConfidence(word), 2);
  word->SetScore(0, kUnistrokeInkScore - 1);
  EXPECT_EQ(Engine()->UnitConfidence(word), 1);
}

// Digit mode needs bit 0x2000 without 0x1000 or 0x4000: 0x3000 and 0x6000 give 0, while adding
// 0x800 changes nothing. A nil mask also gives 0.
TEST_F(UnistrokeEngineTest, AreasThatTakeOnlyNumbersReadDigits) {
  struct Case {
    Ref mask;
    long expected;
  } cases[] = {
      {MAKEINT(0x2000), 1}, {MAKEINT(0x3000), 0}, {MAKEINT(0x6000), 0},
      {MAKEINT(0x1000), 0}, {NILREF, 0},          {MAKEINT(0x2000 | 0x800), 1},
  };
  // The area block is 8 bytes, the size AreaInfoGetSize reports, and its first long holds the
  // digit mode.
  Handle block = NewHandleClear(8);
  for (const Case& c : cases) {
    RefVar config(AllocateFrame());
    SetFrameSlot(config, RefVar(Intern("inputmask")), RefVar(c.mask));
    *reinterpret_cast<long*>(*block) = 7;
    // The 7 stored beforehand is neither valid answer, so a mode that was not written would show
    // up in the 0 cases as well.
    Engine()->AreaInfoConfigure(reinterpret_cast<char**>(block), config);
    EXPECT_EQ(*reinterpret_cast<long*>(*block), c.expected);
  }
  Engine()->AreaInfoFillDefaults(reinterpret_cast<char**>(block));
  EXPECT_EQ(*reinterpret_cast<long*>(*block), 0);
  EXPECT_EQ(Engine()->AreaInfoGetSize(), 8);
  *reinterpret_cast<long*>(*block) = 1;
  // The mode takes effect when the block is handed to the engine: the same downward stroke then
  // reads "1". A null block sets the mode back to 0 and the stroke reads "i" again.
  Engine()->AreaInfoSetParameters(reinterpret_cast<char**>(block));
  EXPECT_EQ(Engine()->fDigitMode, 1);
  EXPECT_EQ(Write(Line(50, 0, 50, 100))[0], "1");
  Engine()->AreaInfoSetParameters(nullptr);
  EXPECT_EQ(Engine()->fDigitMode, 0);
  EXPECT_EQ(Write(Line(50, 0, 50, 100))[0], "i");
  DisposHandle(block);
}

// The examples are three words of three letters. Each letter is a frame with its width and a flat
// array of 80 numbers, x and y of forty points in turn, which is why the y check below starts at 1
// and steps by 2.
TEST_F(UnistrokeEngineTest, ExamplesDrawEachCharacter) {
  RefVar examples(UnistrokeExample());
  ASSERT_TRUE(IsArray(examples));
  ASSERT_EQ(Length(examples), 3);
  for (long w = 0; w < 3; ++w) {
    RefVar word(GetArraySlotRef(examples, w));
    ASSERT_EQ(Length(word), 3);
    for (long c = 0; c < 3; ++c) {
      RefVar letter(GetArraySlotRef(word, c));
      RefVar points(GetFrameSlotRef(letter, Intern("points")));
      EXPECT_EQ(Length(points), 80);
      EXPECT_GE(RINT(GetFrameSlotRef(letter, Intern("width"))), 2);
      // y = 19 y + 3, so every y lies in [3, 22].
      for (long i = 1; i < 80; i += 2) {
        EXPECT_GE(RINT(GetArraySlotRef(points, i)), 3);
        EXPECT_LE(RINT(GetArraySlotRef(points, i)), 22);
      }
    }
  }
  // "one": the first point of 'o' is the circle's top at x = 0.5 - minX = 0.5, so 6.
  RefVar o(GetArraySlotRef(GetArraySlotRef(examples, 0), 0));
  RefVar oPoints(GetFrameSlotRef(o, Intern("points")));
  EXPECT_EQ(RINT(GetArraySlotRef(oPoints, 0)), 6);
  // The top of the circle is y = 0, which the scaling turns into 19 * 0 + 3 = 3.
  EXPECT_EQ(RINT(GetArraySlotRef(oPoints, 1)), 3);
  EXPECT_EQ(RINT(GetFrameSlotRef(o, Intern("width"))), 12);
}

// The engine has no baseline of its own: it asks the shared finder when one is installed.
TEST_F(UnistrokeEngineTest, TheBaselineComesFromTheSharedFinder) {
  // With no finder installed the call leaves the caller's points as they were.
  Point points[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  Engine()->FindBaseline(nullptr, points);
  EXPECT_EQ(points[0].v, 1);
  EXPECT_EQ(points[3].h, 8);
  // A lambda without captures can still reach a static, so this is how the hook reports which
  // stroke list it was given.
  static TStroke** seen = nullptr;
  gFindBaselineHook = [](TStroke** strokes, Point* out) -> long {
    seen = strokes;
    for (long i = 0; i < 4; ++i)
      out[i] = Point{static_cast<int16_t>(10 * i), static_cast<int16_t>(20 * i)};
    return 0;
  };
  TStroke* strokes[1] = {nullptr};
  Engine()->FindBaseline(strokes, points);
  gFindBaselineHook = nullptr;
  EXPECT_EQ(seen, strokes);
  // Point lists v before h, so entry 3 has v = 10 * 3 = 30 and h = 20 * 3 = 60.
  EXPECT_EQ(points[3].v, 30);
  EXPECT_EQ(points[3].h, 60);
}

}  // namespace
}  // namespace unistroke_test
