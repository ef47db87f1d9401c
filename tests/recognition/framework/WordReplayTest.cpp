// Word replay: labels mapped to words by their stroke counts, starting and stopping, the statistics
// line for words, shapes and both, the statistics file, and every control string: learning rates,
// deferred and corrector recognition, test fields with their locales, and ink scale factors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/WordReplay.h"
#include "recognition/framework/WordReplayDomain.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/views/ViewTestHost.h"

namespace word_replay_test {
namespace {

// Holds one entry for each call of the print hook. Tests that check counts or indexes clear it
// just before the step they examine.
std::vector<std::string> gLines;

// Stands in for the reporter's output. It also checks that each text arrives on channel 2.
void Capture(void*, long channel, const char* text) {
  EXPECT_EQ(channel, 2);
  gLines.emplace_back(text);
}

// Going through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong UTF-16
// unit.
std::u16string Text(const char* s) {
  std::u16string out;
  for (; *s != 0; ++s)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return out;
}

// The label starts zeroed, so a text shorter than 64 units is terminated without an explicit
// write; longer texts are cut at 64.
ReplayLabel Label(unsigned long strokes, const char* text) {
  ReplayLabel label{};
  label.type = 0x57524543;  // 'WREC'
  label.strokeCount = strokes;
  std::u16string t = Text(text);
  for (size_t i = 0; i < t.size() && i < 64; ++i)
    label.text[i] = t[i];
  return label;
}

// The string t must outlive the call, because HandleControlText gets a pointer into it. The result
// is passed on for tests that check whether the text was taken.
bool Control(const char* s) {
  std::u16string t = Text(s);
  return HandleControlText(reinterpret_cast<const UniChar*>(t.c_str()));
}

// Gives each test a controller, arbiter and word replay domain of its own, and routes the
// reporter's output into gLines.
class WordReplayTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    // The global controller is swapped for a fresh one and put back in TearDown. The arbiter and
    // the domain are made afterwards, because both are attached to gController.
    fSaved = gController;
    gController = TController::Make();
    ASSERT_NE(TArbiter::Make(gController), nullptr);
    ASSERT_NE(TWordReplayDomain::Make(gController), nullptr);
    gLines.clear();
    ExportReplayReporter(this);
    gReplayReporterPrintHook = Capture;
  }
  void TearDown() override {
    // Stopping a replay clears a flag in the arbiter, so it has to happen while the controller and
    // arbiter still exist. The arbiter is reached through the controller and therefore goes first.
    StopWordReplay();
    ExportReplayReporter(nullptr);
    gReplayReporterPrintHook = nullptr;
    gController->fArbiter->Dispose();
    gController->Dispose();
    gController = fSaved;
    ObjectSystemTest::TearDown();
  }
  TController* fSaved = nullptr;
};

// The counts 2, 1 and 3 give strokes 0 and 1 to word 0, stroke 2 to word 1 and strokes 3 to 5 to
// word 2. From stroke 6 on there is no word, hence -1.
TEST_F(WordReplayTest, LabelsMapStrokesToWordsByTheirCounts) {
  ReplayLabel labels[] = {Label(2, "in"), Label(1, "a"), Label(3, "word")};
  gController->fStrokeCounter = 40;
  ASSERT_EQ(StartWordReplay(labels, 3), 0);
  // The replay remembers the controller's stroke counter at its start. The numbers given to
  // ReplayWordIndex count from there, so 0 is the first replayed stroke even though the counter
  // stood at 40.
  EXPECT_EQ(gWordReplay.firstStroke, 40);
  EXPECT_EQ(gController->fArbiter->fWordReplay, 1);
  const long expected[] = {0, 0, 1, 2, 2, 2, -1, -1};
  for (unsigned long n = 0; n < 8; ++n)
    EXPECT_EQ(ReplayWordIndex(n), expected[n]) << n;
  EXPECT_TRUE(WordReplayIsBusy());
  EXPECT_EQ(WordReplayWordsMade(), 0);
  // Setting the count by hand stands for three finished words: the replay is busy until as many
  // words are made as there are labels.
  gWordReplay.wordsMade = 3;
  EXPECT_FALSE(WordReplayIsBusy());
  StopWordReplay();
  EXPECT_EQ(gController->fArbiter->fWordReplay, 0);
  EXPECT_EQ(gWordReplay.labels, nullptr);
  // With the labels dropped, even stroke 0 maps to no word.
  EXPECT_EQ(ReplayWordIndex(0), -1);
}

TEST_F(WordReplayTest, ANegativeCountOrNoControllerIsRefused) {
  ReplayLabel labels[] = {Label(1, "a")};
  EXPECT_EQ(StartWordReplay(labels, -1), -10007);
  // A refused start must leave no count behind, or stroke lookups would run over labels that were
  // not accepted.
  EXPECT_EQ(gWordReplay.labelCount, 0);
  EXPECT_EQ(StartWordReplay(nullptr, 2), -10007);
  // Null labels are refused with a count of 2 but accepted with a count of 0, where there is
  // nothing to read.
  EXPECT_EQ(StartWordReplay(nullptr, 0), 0);
  TController* controller = gController;
  gController = nullptr;
  EXPECT_EQ(StartWordReplay(labels, 1), -10007);
  // The controller has to be back before TearDown, which dereferences gController.
  gController = controller;
}

// Factors are 16.16 fixed point, 65536 being 1.0, and each step multiplies by the fourth root of
// 2. Truncation shows in the doubled and halved values: step 1 gives 77935, step 5 exactly twice
// that, 155870, and step -3 half of it, 38967. Step 9 stands apart with 6553600, which is 100.0.
TEST(WordReplayScale, QuarterStepsOfTwo) {
  struct Case {
    long e;
    long factor;
  } cases[] = {{9, 6553600}, {5, 155870}, {-3, 38967}, {-9, 13777}, {-4, 32768}, {0, 65536},
               {1, 77935},   {2, 92681},  {3, 110217}, {4, 131072}, {-1, 55108}};
  for (const Case& c : cases)
    EXPECT_EQ(ReplayScaleFactor(c.e), c.factor) << c.e;
}

// After "**6", a 1 takes the next digit as a positive step and a 2 as a negative one: "**615" is
// step 5 with 155870, "**623" step -3 with 38967. "**60" switches scaling off and resets the
// factor to 65536.
TEST_F(WordReplayTest, ScalingControlStrings) {
  struct Case {
    const char* text;
    uint8_t scaling;
    long factor;
    const char* line;
  } cases[] = {
      {"**623", 1, 38967, "**Turning scaling on: scale factor    0.5946\r"},
      {"**619", 1, 6553600, "**Turning scaling on: scale factor  100.0000\r"},
      {"**60", 0, 65536, "**Turning scaling off\r"},
      {"**615", 1, 155870, "**Turning scaling on: scale factor    2.3784\r"},
      {"**63", 1, 155870, nullptr},  // another s3: nothing changes
      {"**6", 1, 155870, nullptr},   // a short text: the missing characters count as 0
      {"**610", 1, 155870, nullptr},
  };
  // The rows share the global scaling state and must run in this order: the last three expect
  // exactly what "**615" left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gLines.clear();
    EXPECT_TRUE(Control(c.text));
    EXPECT_EQ(gTestScaling, c.scaling);
    EXPECT_EQ(gScaleFactor, c.factor);
    // A control string is echoed first, then named. A line about the change follows if there was
    // one, and the start of the test comes last. The total is therefore 4 lines with a change and
    // 3 without.
    ASSERT_GE(gLines.size(), 3u);
    EXPECT_EQ(gLines[0],
              std::string("\264\264\264\264***Replay encountered control string: ") + c.text + "\r");
    EXPECT_EQ(gLines[1], "**Scaling (resizing) ink\r");
    if (c.line != nullptr) {
      ASSERT_EQ(gLines.size(), 4u);
      EXPECT_EQ(gLines[2], c.line);
    } else {
      EXPECT_EQ(gLines.size(), 3u);
    }
    // Just the first 20 characters are compared, 4 marks and the 16 of the fixed wording, because
    // the test's name follows them.
    EXPECT_EQ(gLines.back().substr(0, 20), "\264\264\264\264Beginning test: ");
  }
}

// The digit after "**1" picks the rate: 0 to 4 give 100, 0, 50, 25 and 75. The rows build on one
// another: "**19" and "**0" keep the 75 set by "**14", and "**1" keeps the 50 set by "**32" while
// it clears the corrector flag.
TEST_F(WordReplayTest, LearningControlStrings) {
  struct Case {
    const char* text;
    uint8_t on;
    uint8_t corrector;
    long rate;
  } cases[] = {
      {"**10", 1, 0, 100}, {"**11", 1, 0, 0}, {"**12", 1, 0, 50}, {"**13", 1, 0, 25}, {"**14", 1, 0, 75},
      {"**19", 1, 0, 75},  {"**0", 0, 0, 75}, {"**32", 1, 1, 50}, {"**1", 1, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Control(c.text);
    EXPECT_EQ(gLearningOn, c.on);
    EXPECT_EQ(gLearnCorrector, c.corrector);
    EXPECT_EQ(gCorrectRate, c.rate);
  }
  gLines.clear();
  // Both counters start from 5 so that their reset to 0 by the control string can be seen.
  gNumWordsInFile = gNumStrokesInFile = 5;
  Control("**0");
  EXPECT_EQ(gNumWordsInFile, 0);
  EXPECT_EQ(gNumStrokesInFile, 0);
  ASSERT_EQ(gLines.size(), 3u);
  EXPECT_EQ(gLines[1], "**Turn Learning Off\r");
  EXPECT_EQ(gLines[2], "\264\264\264\264Beginning test: Turn Learning Off Field\r");
  gLines.clear();
  Control("**12");
  // Choosing a rate adds a line of its own at index 2, so there is one line more than for "**0".
  ASSERT_EQ(gLines.size(), 4u);
  EXPECT_EQ(gLines[2], "** learn sometimes (user corrects 50%)\r");
}

TEST_F(WordReplayTest, DeferredAndCorrectorRecognition) {
  Control("**41");
  EXPECT_EQ(gTestDeferredRecognition, 1);
  // Without a digit after the 4, deferred recognition is switched off.
  Control("**4");
  EXPECT_EQ(gTestDeferredRecognition, 0);
  Control("**71");
  EXPECT_EQ(gTestCorrectorRecognition, 1);
  // Switching corrector recognition on also sets CompleteTapFile.
  EXPECT_EQ(CompleteTapFile, 1);
  gLines.clear();
  Control("**70");
  EXPECT_EQ(gTestCorrectorRecognition, 0);
  // The space after the carriage return belongs to the printed text, and the comparison is exact.
  EXPECT_EQ(gLines[1], "**Turn off corrector recognition\r ");
  EXPECT_EQ(TestConfigAdded, 0);
}

// The recognition case selects the columns: 4 prints the word fields, 2 the shape fields and 6
// both. Each field is followed by a tab, the last one included, before the closing carriage
// return.
TEST_F(WordReplayTest, TheStatisticsLine) {
  ReplayMetrics m{};
  m.recognitionCase = 4;
  m.correct = 1;
  m.expectedKind = 'W';
  m.recognizedKind = 'W';
  m.kindsEqual = 1;
  m.wordUnits = 1;
  m.expectedLength = 3;
  // 64 characters with no terminator: at most 64 are read.
  for (int i = 0; i < 64; ++i)
    m.expectedWord[i] = 'a';
  m.bestWord[0] = 'c';
  m.bestWord[1] = 'a';
  m.interpretations = 2;
  m.strokes = 3;
  m.width = 40;
  m.height = 20;
  m.bestScore = 120;
  long positions[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::copy(positions, positions + 8, m.positions);
  // The flags are printed in decimal: 0x100000 appears as 1048576.
  m.wordFlags = 0x100000;
  char line[600];
  FormatMetrics(m, line, sizeof line);
  EXPECT_EQ(std::string(line), "4\t1\tW\tW\t1\t0\t1\t3\t" + std::string(64, 'a') +
                                   "\t2\t3\t40\t20\tca\t120\t1\t1\t1\t1\t1\t1\t1\t1\t0\t0\t0\t1048576\t\r");
  // The word fields of this record stay zero, and the expected line has no columns for them. After
  // the shared leading columns it goes on with the shape's label, counts, size and score.
  ReplayMetrics s{};
  s.recognitionCase = 2;
  s.expectedKind = 'G';
  s.recognizedKind = '$';
  s.shapeUnits = 1;
  s.expectedLabel[0] = '7';
  s.recognizedLabel[0] = '7';
  s.shapeInterpretations = 1;
  s.shapeStrokes = 1;
  s.shapeWidth = 9;
  s.shapeHeight = 8;
  s.labelsEqual = 1;
  s.shapeScore = 30;
  FormatMetrics(s, line, sizeof line);
  EXPECT_EQ(std::string(line), "2\t0\tG\t$\t0\t0\t1\t7\t1\t1\t9\t8\t7\t1\t30\t0\t0\t0\t\r");
  m.recognitionCase = 6;
  std::copy(s.expectedLabel, s.expectedLabel + 64, m.expectedLabel);
  long n = FormatMetrics(m, line, sizeof line);
  // The combined line carries the 64-character word as well as the shape columns, and still has to
  // stay below 500 characters.
  EXPECT_LT(n, 500);
  EXPECT_EQ(std::string(line).substr(0, 8), "6\t1\tW\tW\t");
  gLines.clear();
  PrintMetrics(&s);
  // The whole line goes out in a single print, so the hook sees one entry.
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].back(), '\r');
}

TEST_F(WordReplayTest, ErrorsGoToTheReporterAndStandardOutput) {
  // Standard output gets the message with a line feed, the reporter the same message with a
  // carriage return, so each is captured separately.
  testing::internal::CaptureStdout();
  PrintError("No WordReplayUnit(s) found in bestList in WriteTapStats()");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: No WordReplayUnit(s) found in bestList in WriteTapStats()\n");
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], "ERROR: No WordReplayUnit(s) found in bestList in WriteTapStats()\r");
}

TEST(WordReplayStats, TheFileIsAppendedWithLineFeeds) {
  // The file is chosen once for the process: each run starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path = testing::TempDir() + "replay-stats.txt";
  // Output is appended, so a file left by an earlier run would spoil the comparison.
  std::remove(path.c_str());
  // The child names the file through the environment before its first print. Both routes,
  // ReporterPrintf and ReplayStatsToFile, must end up in it in call order, and its exit code 0
  // says that it got through both.
  EXPECT_EXIT(
      {
        setenv("VELTOR_REPLAY_STATS", path.c_str(), 1);
        ReporterPrintf("%s", "1\t2\r");
        ReplayStatsToFile("3\r");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // Binary mode shows the bytes as they were written, so the change from carriage return to line
  // feed is checked without any translation on reading.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char buffer[64] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, n), "1\t2\n3\n");
  std::remove(path.c_str());
}

TEST(WordReplayStats, AnEmptyNameWritesNoFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 exactly when ReplayStatsToFile reports that it wrote nothing, which
  // turns the return value into something the parent can check.
  EXPECT_EXIT(
      {
        setenv("VELTOR_REPLAY_STATS", "", 1);
        std::exit(ReplayStatsToFile("x\r") ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// Runs on a booted system, because the field tests store their settings in the userConfiguration
// frame of the global variables.
class WordReplayFieldsTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    RefVar vars(gVarFrame);
    // The test configuration is a slot of this frame, so an empty frame is added if there is none
    // yet; an existing one is kept.
    if (!IsFrame(RefVar(GetFrameSlotRef(vars.Get(), Intern("userConfiguration")))))
      SetFrameSlot(vars, RefVar(Intern("userConfiguration")), RefVar(AllocateFrame()));
    gLines.clear();
    ExportReplayReporter(this);
    gReplayReporterPrintHook = Capture;
  }
  void TearDown() override {
    // The configuration is removed while the object system is still up, so it cannot leak into the
    // next test.
    RemoveTestConfig();
    ExportReplayReporter(nullptr);
    gReplayReporterPrintHook = nullptr;
    BootedViewTest::TearDown();
  }
  // Looks the slot up afresh on each call, so it shows what the last control string left there: a
  // frame, or nil once removed.
  Ref TestConfig() {
    RefVar configuration(GetFrameSlotRef(gVarFrame, Intern("userConfiguration")));
    return GetFrameSlotRef(configuration.Get(), Intern("testConfig"));
  }
};

// After the 5 come two digits for the field and, optionally, one for the locale: "**5174" is field
// 17, City, with locale 4, UK. Without the last digit the test name has no locale prefix, as in
// "Honorific Field".
TEST_F(WordReplayFieldsTest, FieldsWithTheirLocales) {
  struct Case {
    const char* text;
    const char* testName;
    const char* field;
  } cases[] = {
      {"**5174", "UKCity Field", "City"},        {"**511", "Honorific Field", "Honorific"},
      {"**5152", "CANCompany Field", "Company"}, {"**5183", "UKState Field", "State"},
      {"**5244", "UKTime Field", "Time"},        {"**521", "E-Mail Field", "E-Mail"},
      {"**5179", "USCity Field", "City"},        {"**5245", "AUSTime Field", "Time"},
      {"**5224", "UKPhone Field", "Phone"},      {"**519", "ZipCode Field", "ZipCode"},
      {"**520", "Country Field", "Country"},
  };
  // The capture spans all the rows, so the check after the loop also proves that just one of them,
  // "**5179" with its invalid locale digit 9, reports an error.
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gLines.clear();
    Control(c.text);
    EXPECT_STREQ(gTestName, c.testName);
    EXPECT_EQ(TestConfigAdded, 1);
    RefVar config(TestConfig());
    ASSERT_TRUE(IsFrame(config));
    RefVar field(GetFrameSlotRef(config.Get(), Intern("field")));
    ASSERT_TRUE(IsString(field));
    std::string name;
    for (const UniChar* p = GetCString(field); *p != 0; ++p)
      name.push_back(static_cast<char>(*p));
    EXPECT_EQ(name, c.field);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: INVALID LOCALE CODE DIGIT IN CONTROL FILE: 0x0039.  Defaulting to U.S.\n");
  // Sets the locale back to U.S. after the rows that named other countries.
  SetCurrentLocale(RefVar(MakeString("U.S.")));
  gLines.clear();
  Control("**50");
  // "**50" ends field recognition: the flag is cleared and the configuration slot becomes nil.
  EXPECT_EQ(TestConfigAdded, 0);
  EXPECT_TRUE(ISNIL(TestConfig()));
  ASSERT_GE(gLines.size(), 3u);
  EXPECT_EQ(gLines[1], "**Recognition in fields\r");
  EXPECT_EQ(gLines[2], "**Turn off\r");
}

}  // namespace
}  // namespace word_replay_test
