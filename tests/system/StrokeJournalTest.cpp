// The stroke journal on the simulated clock: the words a replay puts into the tablet and the ticks at
// which it does, compared with traces worked out by hand from the pacing rules; synthetic lines and
// double taps; files and records that lie about their sizes; the recorder's records; the word section.
#include "system/StrokeJournal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/ScriptCalls.h"
#include "kernel/RealClock.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/Strokes.h"
#include "system/WordReplayHooks.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tools/print/StrokeJournalWriter.h"

namespace stroke_journal_test {
namespace {

// What the replay did to the tablet, with the tick it did it at.
struct Event {
  long tick;
  std::string what;  // "bypass", "stop" or "w" and the word in hex
  bool operator==(const Event&) const = default;
};
std::vector<Event> gEvents;
long gBypassResult = 0;

long Tick() {
  return static_cast<long>(Ticks());
}
std::string Hex(unsigned long word) {
  char text[24];
  std::snprintf(text, sizeof text, "w%lx", word);
  return text;
}
long RecordInsert(unsigned long word, unsigned long time) {
  EXPECT_EQ(time, 0u);
  gEvents.push_back({Tick(), Hex(word)});
  return 0;
}
long RecordBypass() {
  gEvents.push_back({Tick(), "bypass"});
  return gBypassResult;
}
long RecordStop() {
  gEvents.push_back({Tick(), "stop"});
  return 0;
}

unsigned long Point(long h, long v, unsigned long kind) {
  return (static_cast<unsigned long>(h) << 21) + (static_cast<unsigned long>(v) << 7) + kind;
}

// A journal file built byte by byte, big-endian.
struct FileBuilder {
  std::vector<uint8_t> bytes;
  void Short(long v) {
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
  }
  void Long(long v) {
    Short((v >> 16) & 0xFFFF);
    Short(v & 0xFFFF);
  }
  void Header(long version, long strokes, long rate) {
    Short(0);
    Short(version);
    Short(strokes);
    Short(rate);
    Short(20);
    for (int k = 0; k < 14; ++k)
      bytes.push_back(0);
  }
  // A version-2 record of whole-pixel points of kind 1.
  void V2Record(long start, long end, const std::vector<std::pair<long, long>>& points) {
    Long(16 + 12 * static_cast<long>(points.size()));
    Long(static_cast<long>(points.size()));
    Long(start);
    Long(end);
    for (auto [x, y] : points) {
      Long(x << 16);
      Long(y << 16);
      Short(1);
      Short(0);
    }
  }
  void V1Record(long start, long end, const std::vector<unsigned long>& words, long extra = 8) {
    Long(16 + 4 * static_cast<long>(words.size()) + extra);
    Long(static_cast<long>(words.size()));
    Long(start);
    Long(end);
    for (unsigned long w : words)
      Long(static_cast<long>(w));
    for (long k = 0; k < extra; ++k)
      bytes.push_back(0);
  }
  Ref Binary() const {
    return ToObject(RefVar(Intern("foo")), bytes.data(), static_cast<long>(bytes.size()));
  }
};

class StrokeJournalTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    HostUseRealClock(false);
    Int64 zero = MakeInt64(1000 * static_cast<int64_t>(kTickUnits));
    HostSetClock(&zero);
    fSaved = gJournalTablet;
    gJournalTablet = {RecordInsert, RecordBypass, RecordStop};
    gEvents.clear();
    gBypassResult = 0;
    gJournallingState = kJournalIdle;
  }
  void TearDown() override {
    JournalStopReplay();
    FJournalStopRecord(gNoRef);
    gJournalTablet = fSaved;
    gTestReporterForVelt = nullptr;
    gWordReplayHooks = {};
    gJournallingState = kJournalIdle;
    HostUseRealClock(true);
    ObjectSystemTest::TearDown();
  }
  // Runs the journal's tick for ticks ticks, the clock one tick further after each.
  static void Run(long ticks) {
    for (long k = 0; k < ticks; ++k) {
      JournalAgentIdle();
      HostAdvanceClock(static_cast<unsigned long>(kTickUnits));
    }
  }
  // The events with their ticks made relative to start.
  static std::vector<Event> Relative(long start) {
    std::vector<Event> out = gEvents;
    for (Event& e : out)
      e.tick -= start;
    return out;
  }
  static long Int(Ref r) { return ISINT(r) ? static_cast<long>(RINT(r)) : -999999; }
  static Ref Replay(const RefVar& file, long count = 0) {
    return FJournalReplayStrokes(gNoRef, file, RefVar(MAKEINT(5)), RefVar(MAKEINT(7)),
                                 RefVar(count != 0 ? MAKEINT(count) : NILREF));
  }
  static Ref Line(long h0, long v0, long h1, long v1, Ref style, long rate) {
    return FJournalReplayALine(gNoRef, RefVar(MAKEINT(h0)), RefVar(MAKEINT(v0)), RefVar(MAKEINT(h1)),
                               RefVar(MAKEINT(v1)), RefVar(style), RefVar(MAKEINT(rate)));
  }

  TJournalTablet fSaved{};
};

TEST_F(StrokeJournalTest, ATwoStrokeVersionTwoFileBeginsThreeHundredTicksLaterAtItsRecordedPace) {
  FileBuilder f;
  f.Header(2, 2, 60);
  f.V2Record(0, 2, {{10, 20}, {11, 21}, {12, 22}});
  f.V2Record(10, 11, {{30, 40}, {31, 41}});
  RefVar file(f.Binary());
  const long start = Tick();
  ASSERT_EQ(Int(Replay(file)), 0);
  EXPECT_EQ(gJournallingState, kJournalReplaying);
  EXPECT_EQ(FJournalReplayBusy(gNoRef), TRUEREF);
  Run(400);
  // Stroke 1 starts at 300 (base) + 0 and lasts 2 ticks: 3 x 1 / 2 = 1 sample due at 301, all 3 at 302,
  // the last one as pen up. Stroke 2 starts at 300 + 10 and lasts 1 tick: both samples at 311. Offsets
  // (5, 7) are added to every point.
  const std::vector<Event> expected = {
      {301, "bypass"}, {301, Hex(13)}, {301, Hex(Point(15, 27, 1))}, {302, Hex(Point(16, 28, 1))},
      {302, Hex(14)},  {311, Hex(13)}, {311, Hex(Point(35, 47, 1))}, {311, Hex(14)},
  };
  EXPECT_EQ(Relative(start), expected);
  EXPECT_EQ(gJournallingState, kJournalIdle);
  EXPECT_EQ(FJournalReplayBusy(gNoRef), NILREF);
}

// The handwriting journals' writer gives a pen stroke the sample where the pen lifts, at its last
// point, so that every drawn point reaches the tablet before the pen-up that the replay makes of a
// record's last sample; a record of the drawn points alone loses the last one.
TEST_F(StrokeJournalTest, APenStrokeOfTheHandwritingJournalsReachesTheTabletWithEveryDrawnPoint) {
  const std::vector<int32_t> drawn = {10 << 16, 20 << 16, 11 << 16, 20 << 16, 12 << 16, 21 << 16};
  // The points that reach the tablet between pen-down and pen-up.
  auto played = [](bool lifted, const std::vector<int32_t>& xy) {
    print_corpus::StrokeJournalWriter writer;
    if (lifted)
      writer.AddPenStroke(xy);
    else
      writer.AddStroke(xy);
    const std::vector<uint8_t> bytes = writer.Bytes();
    RefVar file(ToObject(RefVar(Intern("foo")), bytes.data(), static_cast<long>(bytes.size())));
    gEvents.clear();
    EXPECT_EQ(Int(Replay(file)), 0);
    Run(20);
    std::vector<std::string> points;
    bool down = false;
    for (const Event& e : gEvents) {
      if (e.what == Hex(13))
        down = true;
      else if (e.what == Hex(14))
        down = false;
      else if (down)
        points.push_back(e.what);
    }
    EXPECT_FALSE(down);
    JournalStopReplay();
    return points;
  };
  // Offsets (5, 7) are added to every point; the writer's samples are of kind 3.
  const std::vector<std::string> every = {Hex(Point(15, 27, 3)), Hex(Point(16, 27, 3)),
                                          Hex(Point(17, 28, 3))};
  EXPECT_EQ(played(true, drawn), every);
  EXPECT_EQ(played(false, drawn), std::vector<std::string>(every.begin(), every.end() - 1));
}

TEST_F(StrokeJournalTest, ASyntheticDoubleTapIsTwoTapsAPauseApartReleasedOnePerTick) {
  const long start = Tick();
  // (10, 10) to (11, 10) is short: with a style it is a double tap. Steps 1 >> 1 = 0 become 10, the pause
  // is 60 x 9 / 60 = 9, so 9 + 2 x 11 + 2 = 33 samples from tick 5 to 5 + 33 x 60 / 60 = 38.
  ASSERT_EQ(Int(Line(10, 10, 11, 10, TRUEREF, 60)), 0);
  Run(60);
  std::vector<Event> expected = {{6, "bypass"}, {6, Hex(13)}};
  for (long t = 6; t <= 15; ++t)
    expected.push_back({t, Hex(Point(10, 10, 4))});
  expected.push_back({16, Hex(Point(11, 10, 4))});
  expected.push_back({17, Hex(14)});
  // Ticks 18 to 26 release the nine zero words of the pause, which only take time.
  expected.push_back({27, Hex(13)});
  for (long t = 28; t <= 37; ++t)
    expected.push_back({t, Hex(Point(10, 10, 4))});
  expected.push_back({38, Hex(14)});  // the last point, (11, 10), goes as pen up
  EXPECT_EQ(Relative(start), expected);
  EXPECT_EQ(gJournallingState, kJournalIdle);
}

TEST_F(StrokeJournalTest, AShortPlainLineHasTenStepsAndEndsWithPenUp) {
  const long start = Tick();
  ASSERT_EQ(Int(Line(10, 10, 10, 11, NILREF, 60)), 0);
  Run(40);
  // 11 samples from tick 5 to 5 + 11 = 16; the points step by 0 (1 x i / 10 truncates) until the end.
  std::vector<Event> expected = {{6, "bypass"}, {6, Hex(13)}};
  for (long t = 6; t <= 15; ++t)
    expected.push_back({t, Hex(Point(10, 10, 4))});
  expected.push_back({16, Hex(14)});
  EXPECT_EQ(Relative(start), expected);
}

TEST_F(StrokeJournalTest, AStyledLongLineHoldsItsStartForSixtySamples) {
  ASSERT_EQ(Int(Line(0, 0, 80, 0, TRUEREF, 60)), 0);
  // Steps 80 >> 3 = 10: 60 held samples and 11 points over 3600 / 60 + 3 x 10 = 90 ticks.
  Run(200);
  long points = 0, held = 0;
  for (const Event& e : gEvents) {
    if (e.what == Hex(Point(0, 0, 4))) ++held;
    if (e.what != "bypass" && e.what != Hex(13) && e.what != Hex(14)) ++points;
  }
  EXPECT_EQ(held, 61);    // the 60 held samples and the line's first point
  EXPECT_EQ(points, 70);  // 71 samples, the last replaced by pen up
  EXPECT_EQ(gEvents.back().what, Hex(14));
}

TEST_F(StrokeJournalTest, TheReplayFunctionsRefuseWhileJournalling) {
  ASSERT_EQ(Int(Line(10, 10, 30, 30, NILREF, 60)), 0);
  FileBuilder f;
  f.Header(1, 1, 60);
  f.V1Record(0, 1, {Point(1, 1, 1)});
  RefVar file(f.Binary());
  EXPECT_EQ(Int(Line(1, 1, 2, 2, NILREF, 60)), kJournalBusy);
  EXPECT_EQ(Int(Replay(file)), kJournalBusy);
  EXPECT_EQ(Int(FJournalReplayAStroke(gNoRef, file, RefVar(MAKEINT(0)), RefVar(MAKEINT(0)),
                                      RefVar(MAKEINT(1)), RefVar(MAKEINT(60)), RefVar(MAKEINT(0)))),
            kJournalBusy);
  FJournalStartRecord(gNoRef, RefVar(Intern("got")), RefVar(MAKEINT(1)));
  EXPECT_EQ(gJournallingState, kJournalRecording);
  FJournalStopRecord(gNoRef);
  EXPECT_EQ(Int(Line(1, 1, 2, 2, NILREF, 60)), 0);
}

TEST_F(StrokeJournalTest, ALineWithANegativeRateIsRefused) {
  EXPECT_EQ(Int(Line(10, 10, 40, 40, TRUEREF, -600)), kJournalBadFile);
  EXPECT_EQ(Int(Line(10, 10, 11, 11, TRUEREF, -600)), kJournalBadFile);
  EXPECT_EQ(gJournallingState, kJournalIdle);
  // A rate of 0 plays at once, even for a styled long line.
  EXPECT_EQ(Int(Line(10, 10, 90, 10, TRUEREF, 0)), 0);
}

TEST_F(StrokeJournalTest, ALineOffTheTabletsCoordinatesOrFasterThanANominalRateIsRefused) {
  struct Case {
    long h0, v0, h1, v1, rate;
  };
  const Case refused[] = {
      {-536870912, -536870912, 536870911, 536870911, 60},  // about 268 million samples once
      {-1, 10, 40, 40, 60},
      {10, -1, 40, 40, 60},
      {10, 10, 2048, 40, 60},
      {10, 10, 40, 2048, 60},
      {10, 10, 40, 40, 65536},
      {10, 10, 11, 11, 536870911},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(Int(Line(c.h0, c.v0, c.h1, c.v1, TRUEREF, c.rate)), kJournalBadFile)
        << c.h0 << "," << c.v0 << " to " << c.h1 << "," << c.v1 << " at " << c.rate;
    EXPECT_EQ(gJournallingState, kJournalIdle);
  }
  // The corners of the tablet's range, at the highest rate, play.
  EXPECT_EQ(Int(Line(0, 0, 2047, 2047, TRUEREF, 65535)), 0);
  Run(4000);
  EXPECT_EQ(gEvents.back().what, Hex(14));
  EXPECT_EQ(gJournallingState, kJournalIdle);
}

// Files that lie about their records: the replay ends at the bad record and plays nothing of it.
TEST_F(StrokeJournalTest, RecordsOutsideTheFileOrShorterThanTheirHeaderEndTheReplay) {
  struct Case {
    const char* name;
    long lengthField;
    long extraBytes;
  };
  const Case cases[] = {{"length past the end", 200, 0}, {"length below 16", 12, 0}, {"length 0", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEvents.clear();
    FileBuilder f;
    f.Header(1, 2, 60);
    f.V1Record(0, 0, {Point(1, 1, 1)});
    f.Long(c.lengthField);  // the second record's length
    f.Long(1);
    f.Long(0);
    f.Long(0);
    f.Long(static_cast<long>(Point(2, 2, 1)));
    RefVar file(f.Binary());
    ASSERT_EQ(Int(Replay(file)), 0);
    Run(400);
    EXPECT_EQ(gJournallingState, kJournalIdle);
    ASSERT_EQ(gEvents.size(), 3u);  // the first stroke: bypass, pen down, its one point as pen up
    EXPECT_EQ(gEvents.back().what, Hex(14));
    JournalStopReplay();
  }
}

TEST_F(StrokeJournalTest, BadHeadersAreRefusedWithoutChangingTheState) {
  FileBuilder shortFile;
  shortFile.Short(0);
  shortFile.Short(1);
  FileBuilder version3;
  version3.Header(3, 1, 60);
  RefVar a(shortFile.Binary());
  RefVar b(version3.Binary());
  EXPECT_EQ(Int(Replay(a)), kJournalBadFile);
  EXPECT_EQ(Int(Replay(b)), kJournalBadFile);
  EXPECT_EQ(Int(Replay(RefVar(MAKEINT(3)))), kJournalBadFile);
  EXPECT_EQ(gJournallingState, kJournalIdle);
}

TEST_F(StrokeJournalTest, SamplesPastARecordsLengthAreNotPlayed) {
  FileBuilder f;
  f.Header(1, 1, 60);
  // The record says 5 samples but its length holds 2.
  f.Long(16 + 8);
  f.Long(5);
  f.Long(0);
  f.Long(0);
  f.Long(static_cast<long>(Point(1, 1, 1)));
  f.Long(static_cast<long>(Point(2, 2, 1)));
  f.Long(static_cast<long>(Point(3, 3, 1)));
  RefVar file(f.Binary());
  ASSERT_EQ(Int(Replay(file)), 0);
  Run(10);
  const std::vector<std::string> expected = {"bypass", Hex(13), Hex(Point(6, 8, 1)), Hex(14)};
  std::vector<std::string> got;
  for (const Event& e : gEvents)
    got.push_back(e.what);
  EXPECT_EQ(got, expected);
}

TEST_F(StrokeJournalTest, AStrokeBinaryIsCopiedOnlyWithinItsLength) {
  FileBuilder r;
  r.V1Record(0, 0, {Point(1, 1, 1), Point(2, 2, 1)});
  r.bytes.resize(20);  // the length field says 32
  RefVar record(r.Binary());
  auto play = [&](long version) {
    return Int(FJournalReplayAStroke(gNoRef, record, RefVar(MAKEINT(0)), RefVar(MAKEINT(0)),
                                     RefVar(MAKEINT(version)), RefVar(MAKEINT(60)), RefVar(NILREF)));
  };
  EXPECT_EQ(play(1), kJournalBadFile);
  EXPECT_EQ(gJournallingState, kJournalIdle);
  FileBuilder whole;
  whole.V1Record(0, 0, {Point(1, 1, 1), Point(2, 2, 1)});
  record = whole.Binary();
  EXPECT_EQ(play(1), 0);
  Run(2);
  std::vector<std::string> got;
  for (const Event& e : gEvents)
    got.push_back(e.what);
  EXPECT_EQ(got, (std::vector<std::string>{"bypass", Hex(13), Hex(Point(1, 1, 1)), Hex(14)}));
}

TEST_F(StrokeJournalTest, StrokesToPlayCountsAnythingOutOfRangeAsAll) {
  FileBuilder f;
  f.Header(1, 3, 60);
  for (int k = 0; k < 3; ++k)
    f.V1Record(k, k, {Point(k + 1, 1, 1)});
  RefVar file(f.Binary());
  const long counts[][2] = {{0, 3}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {-1, 3}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c[0]);
    gEvents.clear();
    ASSERT_EQ(Int(Replay(file, c[0])), 0);
    Run(400);
    long penUps = 0;
    for (const Event& e : gEvents)
      penUps += e.what == Hex(14);
    EXPECT_EQ(penUps, c[1]);
  }
}

TEST_F(StrokeJournalTest, ASlowRecordingPlaysProportionallyThenOneSampleEveryThreeTicks) {
  // 120 samples over 180 ticks: 40 a second, below the nominal 60 - 8.
  std::vector<unsigned long> words;
  for (long k = 0; k < 120; ++k)
    words.push_back(Point(k, 1, 1));
  FileBuilder r;
  r.V1Record(0, 180, words);
  RefVar record(r.Binary());
  const long start = Tick();
  ASSERT_EQ(Int(FJournalReplayAStroke(gNoRef, record, RefVar(MAKEINT(0)), RefVar(MAKEINT(0)),
                                      RefVar(MAKEINT(1)), RefVar(MAKEINT(60)), RefVar(NILREF))),
            0);
  Run(400);
  std::vector<long> tickOf(120, -1);
  long index = 0;
  for (const Event& e : gEvents)
    if (e.what != "bypass" && e.what != Hex(13)) tickOf[static_cast<size_t>(index++)] = e.tick - start;
  ASSERT_EQ(index, 120);
  // Proportional: sample i is due once 120 x t / 180 reaches i + 1, at t = ceil(3 (i + 1) / 2).
  for (long i = 0; i < 60; ++i)
    EXPECT_EQ(tickOf[static_cast<size_t>(i)], (3 * (i + 1) + 1) / 2) << i;
  // Sample 59 notes the slow mark at its tick; from sample 60 on one every 3 ticks after that.
  const long mark = tickOf[59];
  EXPECT_EQ(tickOf[60], mark);
  for (long i = 61; i < 120; ++i)
    EXPECT_EQ(tickOf[static_cast<size_t>(i)], mark + 3 * (i - 60)) << i;
}

TEST_F(StrokeJournalTest, AFailedBypassDropsTheFirstWordOfTheReplay) {
  gBypassResult = -1;
  ASSERT_EQ(Int(Line(10, 10, 10, 11, NILREF, 60)), 0);
  Run(40);
  ASSERT_FALSE(gEvents.empty());
  EXPECT_EQ(gEvents[0].what, "bypass");
  EXPECT_EQ(gEvents[1].what, Hex(Point(10, 10, 4)));  // no pen down; its point dropped with it
  EXPECT_EQ(gEvents.size(), 1u + 10u);
}

TEST_F(StrokeJournalTest, InsertTabletSampleMasksItsFields) {
  EXPECT_EQ(Int(FInsertTabletSample(gNoRef, RefVar(MAKEINT(2048 + 3)), RefVar(MAKEINT(16384 + 4)),
                                    RefVar(MAKEINT(16 + 2)), RefVar(MAKEINT(0)))),
            0);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].what, Hex((3ul << 21) | (4ul << 7) | 2));
}

// ----- Recording -----

TEST_F(StrokeJournalTest, RecordingSendsEachStrokeAsARecordRelativeToTheFirstPenDown) {
  RefVar receiver(AllocateFrame());
  RefVar got;
  // The receiver's method is a native that keeps what it is sent.
  SetFrameSlot(receiver, RefVar(Intern("got")),
               MakeCFunction(
                   +[](const RefVar& self, const RefVar& record, const RefVar& length) -> Ref {
                     RefVar pair(MakeArray(2));
                     SetArraySlotRef(pair, 0, record);
                     SetArraySlotRef(pair, 1, length);
                     RefVar list(GetFrameSlotRef(self, RefVar(Intern("records"))));
                     AddArraySlot(list, pair);
                     return NILREF;
                   },
                   2, nullptr));
  for (long version : {1L, 2L}) {
    SCOPED_TRACE(version);
    got = MakeArray(0);
    SetFrameSlot(receiver, RefVar(Intern("records")), got);
    FJournalStartRecord(receiver, RefVar(Intern("got")), RefVar(MAKEINT(version)));
    for (long s = 0; s < 2; ++s) {
      TStroke* stroke = TStroke::Make(0);
      ASSERT_NE(stroke, nullptr);
      for (long k = 0; k < 3; ++k) {
        TabPt p{static_cast<Fixed>((10 + k) << 16), static_cast<Fixed>((20 + s) << 16), 2, 0};
        stroke->AddPoint(&p);
      }
      stroke->fDownTime = 100 + 50 * s;
      stroke->fUpTime = 110 + 50 * s;
      JournalRecordAStroke(stroke);
      stroke->Dispose();
    }
    FJournalStopRecord(gNoRef);
    ASSERT_EQ(Length(got), 2);
    for (long s = 0; s < 2; ++s) {
      RefVar pair(GetArraySlotRef(got, s));
      RefVar record(GetArraySlotRef(pair, 0));
      const long size = version == 2 ? 12 : 4;
      const long length = 28 + 2 * size;
      EXPECT_EQ(Int(GetArraySlotRef(pair, 1)), length);
      ASSERT_EQ(Length(record), length);
      const auto* p = reinterpret_cast<const uint8_t*>(BinaryData(record));
      auto be = [&](long at) {
        return static_cast<long>((p[at] << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3]);
      };
      EXPECT_EQ(be(0), length);
      EXPECT_EQ(be(4), 3);
      EXPECT_EQ(be(8), 50 * s);
      EXPECT_EQ(be(12), 10 + 50 * s);
      if (version == 1) {
        EXPECT_EQ(static_cast<unsigned long>(be(16 + 4)), Point(11, 20 + s, 2));
      } else {
        EXPECT_EQ(be(16 + 12), 11 << 16);
        EXPECT_EQ(be(16 + 12 + 4), (20 + s) << 16);
        EXPECT_EQ(p[16 + 12 + 9] & 15, 2);
      }
    }
  }
}

// ----- The word section -----

long gWordsStarted = -1;
ReplayLabel gFirstLabel{};
long StartWords(const ReplayLabel* labels, long count) {
  gWordsStarted = count;
  gFirstLabel = labels[0];
  return 0;
}

TEST_F(StrokeJournalTest, TheWordReplayNeedsAReporterAGoodWordSectionAndItsController) {
  FileBuilder f;
  f.Header(1, 1, 60);
  f.V1Record(0, 1, {Point(1, 1, 1)});
  FileBuilder noWords = f;
  f.Long(0x5752504C);
  f.Long(1);
  f.Short(1);
  f.Long(77);
  std::u16string text(70, u'w');
  text[0] = u'W';
  f.Short(static_cast<long>(text.size()));
  for (char16_t c : text)
    f.Short(c);
  RefVar file(f.Binary());
  RefVar bad(noWords.Binary());
  RefVar zero(MAKEINT(0));
  EXPECT_EQ(Int(FJournalReplayWords(gNoRef, file, zero, zero)), kJournalNoReporter);
  int reporter = 0;
  gTestReporterForVelt = &reporter;
  EXPECT_EQ(Int(FJournalReplayWords(gNoRef, bad, zero, zero)), kJournalBadFile);
  EXPECT_EQ(Int(FJournalReplayWords(gNoRef, RefVar(MakeString("/nonexistent/journal")), zero, zero)),
            kJournalBadFile);
  // Without a word replay installed there is no controller.
  EXPECT_EQ(Int(FJournalReplayWords(gNoRef, file, zero, zero)), -10007);
  EXPECT_EQ(gJournallingState, kJournalIdle);
  gWordReplayHooks.start = StartWords;
  EXPECT_EQ(Int(FJournalReplayWords(gNoRef, file, zero, zero)), 0);
  EXPECT_EQ(gWordsStarted, 1);
  EXPECT_EQ(gFirstLabel.type, 77u);
  EXPECT_EQ(gFirstLabel.strokeCount, 1u);
  EXPECT_EQ(Ustrlen(gFirstLabel.text), 63);
  EXPECT_EQ(gFirstLabel.text[0], u'W');
  EXPECT_EQ(gJournallingState, kJournalReplaying);
  EXPECT_EQ(FJournalReplayWordsBusy(gNoRef), TRUEREF);
}

TEST_F(StrokeJournalTest, AWordEntryPastTheEndIsABadFile) {
  FileBuilder f;
  f.Header(1, 1, 60);
  f.V1Record(0, 1, {Point(1, 1, 1)});
  f.Long(0x5752504C);
  f.Long(2);
  f.Short(1);
  f.Long(1);
  f.Short(2);
  f.Short('a');
  f.Short('b');
  f.Short(1);  // the second entry is cut short
  RefVar file(f.Binary());
  int reporter = 0;
  gTestReporterForVelt = &reporter;
  gWordReplayHooks.start = StartWords;
  EXPECT_EQ(Int(FJournalReplayWords(gNoRef, file, RefVar(MAKEINT(0)), RefVar(MAKEINT(0)))), kJournalBadFile);
}

TEST_F(StrokeJournalTest, TheHostGlobalsAreDefinedAsGlobalFunctions) {
  InstallJournalHostNatives();
  RefVar functions(GetGFunctionFrame());
  for (const char* name : {"JournalReplayWords", "JournalReplayWordsBusy", "JournalStopReplayWords"}) {
    RefVar f(GetFrameSlotRef(functions, RefVar(Intern(name))));
    EXPECT_TRUE(IsFunction(f)) << name;
  }
  EXPECT_EQ(Int(FJournalStopReplayWords(gNoRef)), 0);  // no word replay: none made
  EXPECT_EQ(FJournalReplayWordsBusy(gNoRef), NILREF);
}

TEST_F(StrokeJournalTest, StdioOffAndOnCountFromOne) {
  EXPECT_EQ(gStdioOffCount, 1);
  StdioOff();
  StdioOff();
  StdioOn();
  EXPECT_EQ(gStdioOffCount, 2);
  StdioOn();
  EXPECT_EQ(gStdioOffCount, 1);
}

}  // namespace
}  // namespace stroke_journal_test
