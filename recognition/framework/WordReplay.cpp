/*
 * Plays recorded words through recognition against their expected labels and writes the results as
 * text lines. StartWordReplay copies the labels into gWordReplay, notes the controller's stroke
 * counter and sets the arbiter's replay flag; ReplayWordIndex maps stroke offsets to those labels
 * until StopWordReplay clears the flag and frees the copy. Metrics and control messages are
 * formatted into fixed buffers and pass through ReporterPrintf to the reporter hook and the
 * statistics file. HandleControlString decodes control texts character by character and changes
 * the global test settings, and for field tests also the locale and the stored test configuration.
 */
#include "recognition/framework/WordReplay.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/RecognitionManager.h"

WordReplayState gWordReplay;

char gTestName[100] = "";
uint8_t gLearningOn = 0;
uint8_t gLearnCorrector = 0;
long gCorrectRate = 0;
uint8_t gTestDeferredRecognition = 0;
uint8_t gTestCorrectorRecognition = 0;
uint8_t CompleteTapFile = 0;
uint8_t gTestScaling = 0;
long gScaleFactor = 65536;
uint8_t TestConfigAdded = 0;
long gNumStrokesTallied = 0;
long gNumWordsTallied = 0;
long gNumStrokesInFile = 0;
long gNumWordsInFile = 0;

void* gReplayReporter = nullptr;
void (*gReplayReporterPrintHook)(void* reporter, long channel, const char* text) = nullptr;

namespace word_replay_cpp {
namespace {

constexpr long kOutOfMemory = -10007;
constexpr long kReporterChannel = 2;
constexpr long kLineSize = 500;
constexpr long kTextSize = 512;
// Used as a format by ReporterPrintf, which passes exactly one string, so it must keep a single
// %s.
constexpr char kBanner[] = "\264\264\264\264%s\r";

// The environment is read on the first call only, so a later change has no effect. An empty value
// counts as off.
bool TraceReplay() {
  static const bool on = [] {
    const char* value = std::getenv("VELTOR_TRACE_REPLAY");
    return value != nullptr && *value != 0;
  }();
  return on;
}

// The statistics file, opened once for the process on first use; null when not asked for.
std::FILE* StatsFile() {
  static std::FILE* file = [] {
    const char* path = std::getenv("VELTOR_REPLAY_STATS");
    if (path == nullptr || *path == 0) return static_cast<std::FILE*>(nullptr);
    // A failed open is remembered as null and not tried again. Binary mode leaves line ends to
    // ReplayStatsToFile, which converts them itself.
    return std::fopen(path, "ab");
  }();
  return file;
}

// A UniChar text of at most 64 characters as bytes (characters above 0xFF as '?').
void Narrow(const UniChar* text, long limit, char* out, long size) {
  // Stops at limit characters, at size - 1 bytes or at a 0, whichever comes first, so an
  // unterminated label text can be passed. A null text gives an empty string; size must be at
  // least 1.
  long n = 0;
  for (; text != nullptr && n < limit && n < size - 1 && text[n] != 0; ++n)
    out[n] = text[n] <= 0xFF ? static_cast<char>(text[n]) : '?';
  out[n] = 0;
}

// Appends to the line like snprintf, never past its end; answers the new length.
long Append(char* line, long size, long length, const char* format, ...) {
  if (length >= size - 1) return length;
  va_list arguments;
  va_start(arguments, format);
  int n = std::vsnprintf(line + length, static_cast<size_t>(size - length), format, arguments);
  va_end(arguments);
  if (n < 0) return length;
  // vsnprintf answers the length it wanted, not what fitted. With size 500 and length 490, a piece
  // of 30 characters writes 9 and the sum of 520 is cut to 499; later calls then return at the
  // first check.
  return std::min(size - 1, length + n);
}

void Banner(const char* text) {
  ReporterPrintf(kBanner, text);
}

void SetControlLine(const char* text) {
  ReporterPrintf("%s", text);
}

// A code outside the table, including the 0 of a text that ends early, prints nothing and keeps
// the previous gCorrectRate.
void SetLearningRate(UniChar s3) {
  struct Rate {
    UniChar code;
    long rate;
    const char* text;
  };
  static constexpr Rate kRates[] = {
      {'0', 100, "** learn correct (user always corrects)\r"},
      {'1', 0, "** learn always (user never corrects)\r"},
      {'2', 50, "** learn sometimes (user corrects 50%)\r"},
      {'3', 25, "** learn sometimes (user corrects 25%)\r"},
      {'4', 75, "** learn sometimes (user corrects 75%)\r"},
  };
  for (const Rate& r : kRates)
    if (r.code == s3) {
      gCorrectRate = r.rate;
      SetControlLine(r.text);
    }
}

Ref UserConfigurationFrameOrNil() {
  if (!IsFrame(gVarFrame)) return NILREF;
  return GetFrameSlotRef(gVarFrame, Intern("userConfiguration"));
}

// Stores config, or nil to clear it, in the testConfig slot of the user configuration. The cursive
// options are read again after the store, and also when there is no configuration frame to store
// into.
void SetTestConfig(const RefVar& config) {
  RefVar configuration(UserConfigurationFrameOrNil());
  if (IsFrame(configuration)) SetFrameSlot(configuration, RefVar(Intern("testConfig")), config);
  FReadCursiveOptions(RefVar(NILREF));
}

// The field of the test fields by s3 and s4; -1 when none.
struct Field {
  UniChar s3;
  UniChar s4;
  const char* name;
  // Position of the field's entry in the ROM test fields array, handed to AddTestConfig.
  long index;
  int locale;  // 0 none, 4 `SetLocale4`, 5 `SetLocale5`
};
constexpr Field kFields[] = {
    {'1', '1', "Honorific", 0, 0}, {'1', '2', "FirstName", 1, 0}, {'1', '3', "LastName", 2, 0},
    {'1', '4', "Title", 3, 0},     {'1', '5', "Company", 4, 4},   {'1', '6', "Address", 5, 0},
    {'1', '7', "City", 6, 5},      {'1', '8', "State", 7, 4},     {'1', '9', "ZipCode", 8, 0},
    {'2', '0', "Country", 9, 0},   {'2', '1', "E-Mail", 10, 0},   {'2', '2', "Phone", 11, 5},
    {'2', '3', "Date", 12, 5},     {'2', '4', "Time", 13, 5},
};

// For the control text **5172 the arguments are 1, 7 and 2: the row is City, SetLocale5 names the
// test CANCity and sets Canada, and entry 6 becomes the test configuration. A pair that is not in
// the table changes nothing.
void TestField(UniChar s3, UniChar s4, UniChar s5) {
  for (const Field& f : kFields) {
    if (f.s3 != s3 || f.s4 != s4) continue;
    if (f.locale == 4)
      SetLocale4(f.name, s5);
    else if (f.locale == 5)
      SetLocale5(f.name, s5);
    else
      SetTestName(f.name);
    AddTestConfig(static_cast<unsigned long>(f.index));
    return;
  }
}

}  // namespace
}  // namespace word_replay_cpp

namespace wrc = word_replay_cpp;

void ExportReplayReporter(void* reporter) {
  gReplayReporter = reporter;
}

// ----- Labels -----

long StartWordReplay(const ReplayLabel* labels, long count) {
  // Checked before anything is released, so a start refused here leaves the labels of an earlier
  // replay in place. The refusals further down have already dropped them.
  if (gController == nullptr || gController->fArbiter == nullptr || gWordReplay.domain == nullptr)
    return wrc::kOutOfMemory;
  std::free(gWordReplay.labels);
  gWordReplay.labels = nullptr;
  gWordReplay.labelCount = 0;
  // A negative count would copy a huge block: it is refused like a copy that cannot be made.
  if (count < 0 || (count > 0 && labels == nullptr)) return wrc::kOutOfMemory;
  if (count > 0) {
    auto* copy = static_cast<ReplayLabel*>(std::malloc(sizeof(ReplayLabel) * static_cast<size_t>(count)));
    if (copy == nullptr) return wrc::kOutOfMemory;
    std::memcpy(copy, labels, sizeof(ReplayLabel) * static_cast<size_t>(count));
    gWordReplay.labels = copy;
  }
  gWordReplay.labelCount = count;
  // Stroke offsets are counted from this value, so it is taken at the start of each replay.
  gWordReplay.firstStroke = gController->fStrokeCounter;
  gWordReplay.wordsMade = 0;
  // Set only once the labels are in place, so a refused start does not switch the arbiter to
  // replay.
  gController->fArbiter->fWordReplay = 1;
  // The recognition case exists only on TStdArbiter; with another kind of arbiter the cast gives
  // null and the reset is skipped.
  if (auto* arbiter = dynamic_cast<TStdArbiter*>(gController->fArbiter)) arbiter->fRecognitionCase = 0;
  PurgeAreaCache();
  if (wrc::TraceReplay())
    std::fprintf(stderr, "[replay] %ld words from stroke %u\n", count,
                 static_cast<unsigned>(gWordReplay.firstStroke));
  return 0;
}

// The labels are freed even when the controller or its arbiter is already gone. wordsMade is kept,
// so WordReplayWordsMade still answers after the stop.
void StopWordReplay() {
  if (gController != nullptr && gController->fArbiter != nullptr) gController->fArbiter->fWordReplay = 0;
  PurgeAreaCache();
  std::free(gWordReplay.labels);
  gWordReplay.labels = nullptr;
  gWordReplay.labelCount = 0;
}

// Having made every word is not enough: the replay stays busy while units are still alive. A start
// with a count of 0 keeps labels null and so is never busy.
bool WordReplayIsBusy() {
  return gWordReplay.labels != nullptr &&
         (gWordReplay.wordsMade < gWordReplay.labelCount || gWordReplay.liveUnits > 0);
}

long WordReplayWordsMade() {
  return gWordReplay.wordsMade;
}

// With stroke counts 3 and 2, offsets 0 to 2 give label 0, offsets 3 and 4 give label 1, and
// offset 5 gives -1. A label with no strokes adds nothing to the sum and is never the answer.
long ReplayWordIndex(unsigned long strokeOffset) {
  unsigned long sum = 0;
  for (long i = 0; i < gWordReplay.labelCount; ++i) {
    sum += gWordReplay.labels[i].strokeCount;
    if (sum > strokeOffset) return i;
  }
  return -1;
}

// ----- Output -----

bool ReplayStatsToFile(const char* text) {
  std::FILE* file = wrc::StatsFile();
  if (file == nullptr) return false;
  for (const char* p = text; *p != 0; ++p)
    std::fputc(*p == '\r' ? '\n' : *p, file);
  // Flushed after each text so that lines already written survive if the process ends abruptly.
  std::fflush(file);
  return true;
}

// The format may use at most one conversion, and it must be %s. The text is cut to 511 characters,
// which leaves room for a full metrics line of up to 499. The hook needs both the reporter and the
// function pointer; the file is written independently of them.
void ReporterPrintf(const char* format, const char* argument) {
  char text[wrc::kTextSize];
  std::snprintf(text, sizeof text, format, argument);
  if (gReplayReporter != nullptr && gReplayReporterPrintHook != nullptr)
    gReplayReporterPrintHook(gReplayReporter, wrc::kReporterChannel, text);
  ReplayStatsToFile(text);
}

// Passing the text as an argument keeps percent signs in it from being read as conversions.
void PrintToStats(const char* text) {
  ReporterPrintf("%s", text);
}

// Standard output gets the message in any case, ended by a line feed. The statistics route, with a
// carriage return, is taken only while a reporter is set.
void PrintError(const char* text) {
  if (gReplayReporter != nullptr) {
    char line[wrc::kTextSize];
    std::snprintf(line, sizeof line, "ERROR: %s\r", text);
    PrintToStats(line);
  }
  std::printf("ERROR: %s\n", text);
  std::fflush(stdout);
}

// Builds one tab-separated line: 6 common columns, then 21 for words if bit 4 of the recognition
// case is set and 12 for shapes if bit 2 is set. Case 4 therefore has 27 columns and case 6 has
// 39. The line needs room for at least its 0, and the answer is the length written.
long FormatMetrics(const ReplayMetrics& m, char* line, long size) {
  size = std::min(size, wrc::kLineSize);
  long n = 0;
  line[0] = 0;
  // 512 / 4 gives 128 bytes, enough for 64 narrowed characters and the 0. The shape part can reuse
  // both buffers because Append has already copied the word texts into the line.
  char expected[wrc::kTextSize / 4];
  char best[wrc::kTextSize / 4];
  n = wrc::Append(line, size, n, "%d\t%d\t%c\t%c\t%d\t%d\t", static_cast<int>(m.recognitionCase),
                  static_cast<int>(m.correct), m.expectedKind, m.recognizedKind,
                  static_cast<int>(m.kindsEqual), static_cast<int>(m.replayTime));
  if ((m.recognitionCase & 0x4) != 0) {
    wrc::Narrow(m.expectedWord, kReplayLabelTextSize, expected, sizeof expected);
    wrc::Narrow(m.bestWord, kReplayLabelTextSize, best, sizeof best);
    n = wrc::Append(line, size, n, "%ld\t%ld\t%s\t%ld\t%ld\t%ld\t%ld\t%s\t%ld\t", m.wordUnits,
                    m.expectedLength, expected, m.interpretations, m.strokes, m.width, m.height, best,
                    m.bestScore);
    n = wrc::Append(line, size, n, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t", static_cast<int>(m.positions[0]),
                    static_cast<int>(m.positions[1]), static_cast<int>(m.positions[2]),
                    static_cast<int>(m.positions[3]), static_cast<int>(m.positions[4]),
                    static_cast<int>(m.positions[5]), static_cast<int>(m.positions[6]),
                    static_cast<int>(m.positions[7]));
    n = wrc::Append(line, size, n, "%ld\t%ld\t%ld\t", m.time1, m.time2, m.time1 + m.time2);
    n = wrc::Append(line, size, n, "%ld\t", m.wordFlags);
  }
  if ((m.recognitionCase & 0x2) != 0) {
    wrc::Narrow(m.expectedLabel, kReplayLabelTextSize, expected, sizeof expected);
    wrc::Narrow(m.recognizedLabel, kReplayLabelTextSize, best, sizeof best);
    n = wrc::Append(line, size, n, "%ld\t%s\t%ld\t%ld\t%ld\t%ld\t%s\t%ld\t%ld\t", m.shapeUnits, expected,
                    m.shapeInterpretations, m.shapeStrokes, m.shapeWidth, m.shapeHeight, best, m.labelsEqual,
                    m.shapeScore);
    n = wrc::Append(line, size, n, "%ld\t%ld\t%ld\t", m.shapeTime1, m.shapeTime2,
                    m.shapeTime1 + m.shapeTime2);
  }
  return wrc::Append(line, size, n, "\r");
}

void PrintMetrics(ReplayMetrics* metrics) {
  char line[wrc::kLineSize];
  FormatMetrics(*metrics, line, sizeof line);
  // Words may contain percent signs, so the finished line goes in as the argument and not as the
  // format.
  ReporterPrintf("%s", line);
}

// ----- Control strings -----

bool IsControlText(const UniChar* text) {
  // The second character is read only when the first is a star, so an empty text is not read past
  // its 0.
  return text != nullptr && text[0] == '*' && text[1] == '*';
}

bool HandleControlText(const UniChar* text) {
  long length = 0;
  while (length < kReplayLabelTextSize && text[length] != 0)
    ++length;
  if (length >= kReplayControlLimit) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "CONTROL STRING EXCEEDS BUFFER SIZE (%d).  Must ignore control string.",
                  static_cast<int>(kReplayControlLimit));
    PrintError(message);
    char shown[61];
    wrc::Narrow(text, 60, shown, sizeof shown);
    std::snprintf(message, sizeof message, "STRING: \"%s...\"", shown);
    PrintError(message);
    return true;
  }
  return HandleControlString(text);
}

// The table holds 65536 times 2 to the power 0, 1/4, 2/4 and 3/4, cut to whole numbers; q picks
// the entry and shift the whole power of two. For e = 5, q is 1 and shift 1: 77935 << 1 = 155870,
// about 2.378. For e = -3, q is 1 and shift -1: 77935 >> 1 = 38967, about 0.595.
long ReplayScaleFactor(long e) {
  constexpr long kMaxStep = 9;
  constexpr long kSteps[4] = {65536, 77935, 92681, 110217};
  // The top step leaves the quarter-power series and answers 100.0 in 16.16. There is no
  // counterpart for -9, which gives 110217 >> 3 = 13777.
  if (e == kMaxStep) return 6553600;
  long q = e & 3;  // two's complement: e - q is a multiple of 4 not above e
  long shift = (e - q) / 4;
  return shift >= 0 ? kSteps[q] << shift : kSteps[q] >> -shift;
}

// After the two stars, s[2] selects the command and s[3] to s[5] are its arguments. An unknown
// command still writes both banners, resets the per-file counts and answers true.
bool HandleControlString(const UniChar* text) {
  // Characters past the end of a short text count as 0.
  UniChar s[6] = {};
  for (long i = 0; i < 6 && text[i] != 0; ++i)
    s[i] = text[i];
  {
    char shown[kReplayLabelTextSize + 1];
    wrc::Narrow(text, kReplayLabelTextSize, shown, sizeof shown);
    char line[wrc::kTextSize];
    std::snprintf(line, sizeof line, "***Replay encountered control string: %s", shown);
    wrc::Banner(line);
  }
  // Each control string begins a new part of the test, so the per-file counts restart while the
  // tallied totals carry on.
  gNumStrokesInFile = 0;
  gNumWordsInFile = 0;
  switch (s[2]) {
    case '0':
      // Only commands that reach SetTestName change the name shown in the closing banner; the
      // others leave the earlier name there.
      SetTestName("Turn Learning Off");
      gLearningOn = 0;
      gLearnCorrector = 0;
      break;
    case '1':
      SetTestName("Turn Learning On");
      gLearningOn = 1;
      gLearnCorrector = 0;
      wrc::SetLearningRate(s[3]);
      break;
    case '3':
      wrc::SetControlLine("**Turn Learning from corrector on\r ");
      gLearningOn = 1;
      gLearnCorrector = 1;
      wrc::SetLearningRate(s[3]);
      break;
    case '2':
      // The letter weights belong to the cursive recognizer's word domain, which this build does not
      // carry: the line is written and nothing else changes.
      wrc::SetControlLine("**Reset weights\r");
      break;
    case '4':
      if (s[3] == '1') {
        wrc::SetControlLine("**Turn on deferred recognition\r ");
        gTestDeferredRecognition = 1;
      } else {
        wrc::SetControlLine("**Turn off deferred recognition\r ");
        gTestDeferredRecognition = 0;
      }
      break;
    case '5':
      wrc::SetControlLine("**Recognition in fields\r");
      // The previous field's configuration goes first, so turning fields off or naming an unknown
      // field leaves none in force.
      if (TestConfigAdded != 0) RemoveTestConfig();
      if (s[3] == '0')
        wrc::SetControlLine("**Turn off\r");
      else if (s[3] == '1' || s[3] == '2')
        wrc::TestField(s[3], s[4], s[5]);
      break;
    case '6':
      wrc::SetControlLine("**Scaling (resizing) ink\r");
      if (s[3] == '0') {
        wrc::SetControlLine("**Turning scaling off\r");
        gTestScaling = 0;
        gScaleFactor = 65536;
      } else if ((s[3] == '1' || s[3] == '2') && s[4] >= '1' && s[4] <= '9') {
        // The text **623 gives e = 3, negated to -3, a factor of 38967 and a printed 0.5946. With
        // a missing or zero step digit the branch is not entered and the earlier scaling stays.
        long e = s[4] - '0';
        if (s[3] == '2') e = -e;
        gTestScaling = 1;
        gScaleFactor = ReplayScaleFactor(e);
        char line[wrc::kTextSize];
        std::snprintf(line, sizeof line, "**Turning scaling on: scale factor %9.4f\r",
                      static_cast<double>(gScaleFactor) / 65536.0);
        wrc::SetControlLine(line);
      }
      break;
    case '7':
      if (s[3] == '1') {
        wrc::SetControlLine("**Recognition in corrector\r ");
        gTestCorrectorRecognition = 1;
        CompleteTapFile = 1;
      } else {
        wrc::SetControlLine("**Turn off corrector recognition\r ");
        gTestCorrectorRecognition = 0;
        RemoveTestConfig();
      }
      break;
    default:
      break;
  }
  // Written after the switch so that it shows the name the command has just set.
  char line[wrc::kTextSize];
  std::snprintf(line, sizeof line, "Beginning test: %s", gTestName);
  wrc::Banner(line);
  return true;
}

void SetTestName(const char* name) {
  // Room for a whole name of the control file's line size, its marks and the end.
  char line[wrc::kTextSize + 4];
  std::snprintf(line, sizeof line, "**%s\r", name);
  ReporterPrintf("%s", line);
  // The kept name is cut to its buffer.
  const std::string test = std::string(name) + " Field";
  std::snprintf(gTestName, sizeof gTestName, "%s", test.c_str());
}

void SetLocale5(const char* name, UniChar digit) {
  struct Locale {
    const char* prefix;
    const char* title;
  };
  static constexpr Locale kLocales[] = {{"US", "U.S."},
                                        {"CAN", "Canada"},
                                        {"CANFr", "Canada (French locale)"},
                                        {"UK", "United Kingdom"},
                                        {"AUS", "Australia"}};
  // Stays 0, the U.S. entry, when the digit is not 1 to 5; the error is reported and the test goes
  // on.
  long index = 0;
  if (digit >= '1' && digit <= '5') {
    index = digit - '1';
  } else {
    char message[128];
    std::snprintf(message, sizeof message,
                  "INVALID LOCALE CODE DIGIT IN CONTROL FILE: 0x%04X.  Defaulting to U.S.",
                  static_cast<unsigned>(digit));
    PrintError(message);
  }
  char full[wrc::kTextSize];
  // The name gets the locale's prefix, so digit 4 with Phone makes UKPhone, while the title, here
  // United Kingdom, selects the locale.
  std::snprintf(full, sizeof full, "%s%s", kLocales[index].prefix, name);
  SetTestName(full);
  SetCurrentLocale(RefVar(MakeString(kLocales[index].title)));
}

void SetLocale4(const char* name, UniChar digit) {
  // The four locales without the French Canadian one.
  if (digit > '2') digit = static_cast<UniChar>(digit + 1);
  SetLocale5(name, digit);
}

// If the ROM object is not an array or is too short, config is stored as it was constructed. The
// flag is set either way, so the next field command runs RemoveTestConfig first.
void AddTestConfig(unsigned long index) {
  RefVar fields(RecROMObject(kROMIndex_testfields));
  RefVar config;
  if (IsArray(fields) && static_cast<long>(index) < Length(fields))
    config = GetArraySlotRef(fields.Get(), static_cast<long>(index));
  wrc::SetTestConfig(config);
  TestConfigAdded = 1;
}

// Writes nil over the slot instead of deleting it, and can be called when no configuration was
// added.
void RemoveTestConfig() {
  wrc::SetTestConfig(RefVar(NILREF));
  TestConfigAdded = 0;
}

void InitUnitTimingGlobals() {}

void InitReplayStats() {}
