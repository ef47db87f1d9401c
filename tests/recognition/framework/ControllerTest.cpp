// The controller on the simulated clock: domain levels, the idle time, grouping and classification
// passes, the delay test, marking, the error clean-up, synchronous recognition, saving and restoring,
// and a randomised run of test domains against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "kernel/host/HostMachine.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeDomains.h"

namespace controller_test {
namespace {

// Runs the controller with small test domains and arbiters on a clock the tests move themselves,
// and checks its deadlines, queues, lists and flags after the passes. Pieces enter through
// NewClassification, a domain's Group builds a unit from them and returns it through NewGroup, and
// once the delay is over Classify sends the unit back to the controller and on to the arbiter,
// which claims it and schedules the clean-up. What happened to a unit is kept in gRecords under
// its id, because the unit itself may be freed before the test looks.
constexpr unsigned long kPiece = UnitTypeCode("CLIK");
constexpr unsigned long kWord = UnitTypeCode("UNT1");
constexpr unsigned long kSentence = UnitTypeCode("UNT2");

// Converts sixtieths of a second to the host clock's units.
void AdvanceTicks(unsigned long ticks) {
  HostAdvanceClock(ticks * (kTimeUnitsPerSecond / 60));
}

// A unit that carries a test id.
class TTestUnit : public TSIUnit {
 public:
  // The caller keeps its own hold on the area list and has to dispose it after the call.
  static TTestUnit* Make(TDomain* domain, unsigned long type, unsigned long level, TAreaList* areas,
                         long id) {
    auto* unit = new TTestUnit;
    unit->ISIUnit(domain, type, level, areas, sizeof(UnitInterpretation));
    unit->fId = id;
    return unit;
  }
  long fId = 0;
};

// What the test domains saw.
struct Record {
  unsigned long type = 0;
  unsigned long due = 0;  // the earliest tick its classification may come
  int classified = 0;
  unsigned long classifiedAt = 0;
};
// Indexing creates a missing record with zeros, so a test can ask about a unit that was never
// classified.
std::map<long, Record> gRecords;
// Runs on from test to test, so units numbered from it do not share an id even though the records
// are cleared.
long gNextId = 1;

// A domain that makes one unit of its type from each piece, classifies every unit it made, and can
// answer a pre-grouping question.
class TTestDomain : public TDomain {
 public:
  // Registers itself with the controller, so a test can create a domain with new and drop the
  // pointer.
  TTestDomain(TController* controller, unsigned long type, unsigned long piece, unsigned long delay) {
    IDomain(controller, type, "Test");
    AddPieceType(piece);
    fDelay = delay;
    controller->RegisterDomain(this);
  }
  // The answer tells the controller what to do with the piece: 1 means it was taken, 0 leaves it
  // in the queue for another pass.
  long Group(TUnit* piece, dInfoRec*) override {
    ++fGroups;
    // Turns away the next fRefuse pieces, counting down, so a test can make a piece wait.
    if (fRefuse > 0) {
      --fRefuse;
      return 0;
    }
    TAreaList* areas = piece->GetAreas();
    long id = gNextId++;
    TTestUnit* unit = TTestUnit::Make(this, fUnitType, fLevel, areas, id);
    // GetAreas hands out a hold on the list, which must be given back; a piece without areas
    // yields null.
    if (areas != nullptr) areas->Dispose();
    unit->AddSub(piece);
    // The sub-units are closed before the unit is announced, since the controller works with the
    // start and duration of the finished unit.
    unit->EndSubs();
    fController->NewGroup(unit);
    Record& record = gRecords[id];
    record.type = fUnitType;
    // The delay is capped as the units cap it; the random run uses delays up to 299. A unit
    // starting at tick 995 with duration 5 and delay 20 is due at 1020 at the earliest.
    record.due = unit->fStartTime + unit->fDuration + std::min(fDelay, kMaxUnitDelay);
    return 1;
  }
  void Classify(TUnit* unit) override {
    // The cast holds because the units of this domain are all made as TTestUnit, in Group or by
    // the tests.
    Record& record = gRecords[static_cast<TTestUnit*>(unit)->fId];
    ++record.classified;
    record.classifiedAt = GetTicks();
    // Passes the unit on, so that it can be grouped further or offered to the arbiter.
    fController->NewClassification(unit);
  }
  void Reclassify(TUnit* unit) override {
    ++fReclassified;
    // Noted during the call, because ClassifyInArea puts the unit's own area back afterwards.
    fAreaSeen = unit->GetArea();
  }
  // Called with null, it tells whether the domain answers such questions at all; called with a
  // unit, whether the strokes belong apart, where 0 means together.
  long PreGroup(TUnit* unit) override { return unit == nullptr ? fPreGroups : fApart; }

  int fGroups = 0;
  int fRefuse = 0;
  int fReclassified = 0;
  TRecArea* fAreaSeen = nullptr;
  long fPreGroups = 0;
  long fApart = 0;
};

// An arbiter that claims every unit offered to it and frees claimed units at clean-up.
class TTestArbiter : public TArbiter {
 public:
  // Registers itself, so the controller must be given another arbiter or null before this one is
  // destroyed.
  explicit TTestArbiter(TController* controller) : fController(controller) {
    controller->RegisterArbiter(this);
  }
  long QueueMatch(const BestMatch* match) override {
    // Stores a copy, so the match passed in need not outlive the call.
    fQueue.push_back(*match);
    return 0;
  }
  bool QueueEmpty() override { return fQueue.empty(); }
  void DoArbitration() override {
    std::vector<BestMatch> queue;
    // Takes the queue away first: a match queued while the loop runs goes into the fresh queue and
    // cannot disturb the iteration.
    queue.swap(fQueue);
    for (const BestMatch& match : queue) {
      // MarkUnits spreads the claim to related units, so a match later in the queue may have been
      // claimed by an earlier one.
      if (match.unit->TestFlags(kUnitClaimed)) continue;
      fController->MarkUnits(match.unit, kUnitClaimed);
      // Makes the clean-up due at once; it is what frees the claimed pieces.
      fController->fCleanupDeadline = GetTicks();
    }
  }
  void CleanUp() override {
    // Runs from the end because DeletePiece closes the gap at i. The signed index lets an empty
    // list start at -1 and skip the loop.
    for (long i = static_cast<long>(fController->fPieceList->Count()) - 1; i >= 0; --i) {
      TUnit* unit = fController->fPieceList->GetUnit(i);
      if (!unit->TestFlags(kUnitClaimed)) continue;
      // The unit must leave the group queue before it is deleted, or the queue would keep a
      // pointer to it.
      fController->CleanGroupQ(unit);
      fController->DeletePiece(i);
    }
  }
  void ClearArrays() override { fQueue.clear(); }
  // Moves the queue into a heap object and leaves an empty one for nested work. The result is
  // opaque to the controller and is freed by RestoreState.
  ArbiterState* SaveState(unsigned char*) override {
    auto* saved = new std::vector<BestMatch>;
    saved->swap(fQueue);
    return reinterpret_cast<ArbiterState*>(saved);
  }
  void RestoreState(ArbiterState* state) override {
    auto* saved = reinterpret_cast<std::vector<BestMatch>*>(state);
    // Without a saved state the current queue is kept.
    if (saved == nullptr) return;
    // After the swap the saved object holds whatever nested work left behind, and deleting it
    // drops that too.
    fQueue.swap(*saved);
    delete saved;
  }

  TController* fController;
  std::vector<BestMatch> fQueue;
};

long Handler(TArray*) {
  return 0;
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fSaved = gController;
    fController = TController::Make();
    ASSERT_NE(fController, nullptr);
    // The global has to follow, since code called from a test, such as the stroke routine, reaches
    // the controller through it.
    gController = fController;
    gRecords.clear();
    AdvanceTicks(1000);  // well clear of tick 0, whichever test runs first
  }
  void TearDown() override {
    // The controller goes first, together with the units it still holds; the fixture's own hold
    // keeps the areas alive until then.
    fController->Dispose();
    gController = fSaved;
    for (TRecArea* area : fAreas)
      area->Dispose();
    gRecords.clear();
  }
  // An area of a view wanting units of the type, its group types derived by the controller.
  TRecArea* Area(unsigned long view, unsigned long type) {
    TRecArea* area = TRecArea::Make(0, 0);
    // A plain number is enough as the view, because these tests compare ids and open no views.
    area->fView = view;
    area->AddAType(type, Handler, 1, nullptr);
    // Must follow AddAType, since the group types are derived from the arbitration types. The
    // domains have to be registered by now as well.
    fController->BuildGTypes(area);
    // The fixture owns the area and disposes it in teardown.
    fAreas.push_back(area);
    return area;
  }
  // The caller owns the list and disposes it once a unit has taken it.
  TAreaList* List(TRecArea* area) {
    TAreaList* list = TAreaList::Make();
    list->AddArea(area);
    return list;
  }
  // A piece of the given area, classified: it starts duration ticks ago.
  TTestUnit* Piece(TRecArea* area, unsigned long duration = 0) {
    TAreaList* list = List(area);
    long id = gNextId++;
    TTestUnit* unit = TTestUnit::Make(nullptr, kPiece, 1, list, id);
    list->Dispose();
    // Dated back so that the piece ends at the current tick, whatever its duration.
    unit->fStartTime = GetTicks() - duration;
    unit->fDuration = static_cast<uint16_t>(duration);
    // The type lets the random run leave pieces out, which are not classified by a test domain.
    gRecords[id].type = kPiece;
    return unit;
  }

  TController* fSaved = nullptr;
  TController* fController = nullptr;
  std::vector<TRecArea*> fAreas;
};

TEST_F(ControllerTest, InitializeGivesLevelsFromTheStrokeDomains) {
  auto* other = new TTestDomain(fController, kSentence, kWord, 0);
  // Levels are counted upwards from the stroke domain, so without one there is nothing to start
  // from.
  fController->Initialize();
  EXPECT_EQ(other->fLevel, 0u);  // no stroke domain: nothing changes
  TStrokeDomain* strokes = TStrokeDomain::Make(fController);
  auto* words = new TTestDomain(fController, kWord, kStrokeUnitType, 0);
  fController->Initialize();
  EXPECT_EQ(strokes->fLevel, 2u);
  EXPECT_EQ(words->fLevel, 3u);
  // The sentence domain was registered first and still ends up on top, so the order of
  // registration does not decide the levels.
  EXPECT_EQ(other->fLevel, 4u);
  EXPECT_EQ(fController->GetTypedDomain(kWord), words);
  EXPECT_EQ(fController->GetTypedDomain(UnitTypeCode("NONE")), nullptr);
  // Domains whose pieces form a cycle still end.
  auto* a = new TTestDomain(fController, UnitTypeCode("AAAA"), kStrokeUnitType, 0);
  a->AddPieceType(UnitTypeCode("BBBB"));
  auto* b = new TTestDomain(fController, UnitTypeCode("BBBB"), UnitTypeCode("AAAA"), 0);
  fController->Initialize();
  // Lower bounds are enough here: in a cycle the exact level depends on where the climb is cut
  // off, and the point is that Initialize returns.
  EXPECT_GE(a->fLevel, 3u);
  EXPECT_GE(b->fLevel, 4u);
  SetDomainDelays(fController, 40);
  // A domain without a delay stays without one; only a delay that is already set, like the 5
  // below, is replaced by 40.
  EXPECT_EQ(words->fDelay, 0u);
  words->fDelay = 5;
  SetDomainDelays(fController, 40);
  EXPECT_EQ(words->fDelay, 40u);
}

TEST_F(ControllerTest, BuildGTypesFollowsTheDomainsDown) {
  auto* words = new TTestDomain(fController, kWord, kPiece, 0);
  auto* sentences = new TTestDomain(fController, kSentence, kWord, 0);
  // The levels are set by hand because there is no stroke domain for Initialize to count from.
  words->fLevel = 3;
  sentences->fLevel = 4;
  TRecArea* area = Area(1, kSentence);
  // The walk goes down from the wanted type: sentences need words and words need pieces, which
  // gives two entries, sorted by type code.
  ASSERT_EQ(area->fGroupTypes->Count(), 2u);
  EXPECT_EQ(area->fGroupTypes->GetAssoc(0)->type, kPiece);
  EXPECT_EQ(area->fGroupTypes->GetAssoc(0)->domain, words);
  EXPECT_EQ(area->fGroupTypes->GetAssoc(1)->type, kWord);
  EXPECT_EQ(area->fGroupTypes->GetAssoc(1)->domain, sentences);
  // The level of the sentence domain, the highest one met on the way down.
  EXPECT_EQ(area->fTopDomainLevel, 4u);
  // No domain makes this type, so there is nothing to follow.
  EXPECT_EQ(Area(2, UnitTypeCode("NONE"))->fGroupTypes->Count(), 0u);
  TRecArea* empty = TRecArea::Make(0, 0);
  fController->BuildGTypes(empty);
  EXPECT_EQ(empty->fTopDomainLevel, 0u);
  empty->Dispose();
}

TEST_F(ControllerTest, NextIdleTime) {
  // -1 means that no idle call is needed.
  EXPECT_EQ(fController->NextIdleTime(), -1);
  unsigned long now = GetTicks();
  fController->fGroupDeadline = now + 1;
  // One tick is 1000 / 60 milliseconds, cut to 16.
  EXPECT_EQ(fController->NextIdleTime(), 16);
  fController->fCleanupDeadline = now + 6;
  // The clean-up is 6 ticks away, or 100 milliseconds, so the nearer grouping deadline still
  // decides.
  EXPECT_EQ(fController->NextIdleTime(), 16);
  fController->fGroupDeadline = now;
  EXPECT_EQ(fController->NextIdleTime(), 0);
  fController->fGroupDeadline = now - 5;
  // A deadline already past is due now; the difference must not wrap around in unsigned
  // arithmetic.
  EXPECT_EQ(fController->NextIdleTime(), 0);
  fController->fGroupDeadline = kNoDeadline;
  fController->fCleanupDeadline = kNoDeadline;
  // Units left with nothing scheduled: an error, cleaned up at the next idle.
  fController->fPieceList->AddUnit(Piece(Area(1, kSentence)));
  EXPECT_EQ(fController->NextIdleTime(), 0);
  EXPECT_TRUE(fController->ControllerError());
  // This idle call removes the stranded piece, clears the error and reports that nothing further
  // is due.
  EXPECT_EQ(fController->Idle(), -1);
  EXPECT_FALSE(fController->ControllerError());
  EXPECT_EQ(fController->fPieceList->Count(), 0u);
}

TEST_F(ControllerTest, ClicksAreGroupedOnePerPass) {
  auto* words = new TTestDomain(fController, kWord, kPiece, 0);
  TRecArea* area = Area(1, kWord);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(fController->NewClassification(Piece(area)), 0u);
  EXPECT_EQ(fController->fGroupQueue->Count(), 3u);
  unsigned long now = GetTicks();
  // Queued pieces make grouping due at once.
  EXPECT_EQ(fController->fGroupDeadline, now);
  for (int pass = 1; pass <= 3; ++pass) {
    fController->DoGroup();
    EXPECT_EQ(words->fGroups, pass);
    EXPECT_EQ(fController->fGroupQueue->Count(), static_cast<unsigned long>(3 - pass));
    // While pieces remain the deadline stays at the current tick, so the next idle call carries
    // on; with the queue empty it is withdrawn.
    EXPECT_EQ(fController->fGroupDeadline, pass < 3 ? now : kNoDeadline);
  }
  // A refused piece waits for the next pass.
  words->fRefuse = 1;
  fController->NewClassification(Piece(area));
  fController->DoGroup();
  EXPECT_EQ(fController->fGroupQueue->Count(), 1u);
  fController->DoGroup();
  EXPECT_EQ(fController->fGroupQueue->Count(), 0u);
}

TEST_F(ControllerTest, APassCountdownDelaysClassificationByPasses) {
  auto* words = new TTestDomain(fController, kWord, kPiece, 0);
  TAreaList* list = List(Area(1, kWord));
  TTestUnit* unit = TTestUnit::Make(words, kWord, 3, list, 42);
  list->Dispose();
  // The clock stands still in this test, so the number of passes alone decides: three idle calls
  // use up the countdown and the fourth classifies.
  unit->fPassCountdown = 3;
  fController->NewGroup(unit);
  fController->SetFlags(kControllerSynchronous);
  for (int pass = 1; pass <= 3; ++pass) {
    fController->Idle();
    EXPECT_EQ(gRecords[42].classified, 0) << pass;
  }
  fController->Idle();
  EXPECT_EQ(gRecords[42].classified, 1);
  // The flag is taken back before teardown disposes the controller.
  fController->UnsetFlags(kControllerSynchronous);
}

TEST_F(ControllerTest, DelayedUnitsWaitForEventsOfTheirView) {
  auto* words = new TTestDomain(fController, kWord, kPiece, 20);
  TRecArea* mine = Area(1, kWord);
  TRecArea* theirs = Area(2, kWord);
  // The piece lasted 5 ticks and ends now, so the word made from it has its window open for the
  // next 20 ticks.
  fController->NewClassification(Piece(mine, 5));
  fController->DoGroup();
  auto* unit = static_cast<TTestUnit*>(fController->fUnitList->GetUnit(0));
  unsigned long end = unit->fStartTime + unit->fDuration;
  EXPECT_EQ(unit->fDelay, 20);
  // An upper bound, since the deadline may already have been moved forward.
  EXPECT_LE(fController->fClassifyDeadline, end + 20);   // ending the sub-units pulled it to now
  EXPECT_FALSE(fController->NoEventsWithinDelay(unit));  // the window is still open
  // Puts the other view's piece at 10 ticks after the end, inside the window of 20.
  AdvanceTicks(10);
  fController->NewClassification(Piece(theirs));  // another view's unit inside the window
  AdvanceTicks(15);
  // It is now 25 ticks after the end, so the window has closed, and the foreign piece neither
  // blocks the unit nor changes its delay.
  EXPECT_TRUE(fController->NoEventsWithinDelay(unit));
  EXPECT_EQ(unit->fDelay, 20);
  // A unit of the same view starting inside the window holds it.
  TAreaList* list = List(mine);
  TTestUnit* event = TTestUnit::Make(nullptr, kSentence, 4, list, 500);
  list->Dispose();
  // Starts 3 ticks after the end of the word, inside the window, although the window itself is
  // already over.
  event->fStartTime = end + 3;
  // Added directly, which avoids queueing it for grouping; the delay test finds it in the piece
  // list.
  fController->fPieceList->AddUnit(event);
  EXPECT_FALSE(fController->NoEventsWithinDelay(unit));
  // The delay is raised to 255 so that the unit goes on waiting for the event of its own view.
  EXPECT_EQ(unit->fDelay, 255);
  EXPECT_EQ(words->fGroups, 1);
}

// A unit's delay is over only after its last tick: a deadline at that tick would be due at once and
// find nothing to do, again and again, while the clock waits for the caller.
TEST_F(ControllerTest, ADelayedUnitIsDueTheTickAfterItsDelay) {
  auto* words = new TTestDomain(fController, kWord, kPiece, 20);
  TAreaList* list = List(Area(1, kWord));
  TTestUnit* unit = TTestUnit::Make(words, kWord, 3, list, 43);
  list->Dispose();
  ASSERT_EQ(unit->fDelay, 20);
  fController->NewGroup(unit);
  unsigned long end = unit->fStartTime + unit->fDuration;
  // Moves the clock to exactly the last tick of the delay, which still belongs to it.
  AdvanceTicks(end + 20 - GetTicks());
  fController->Idle();
  EXPECT_EQ(gRecords[43].classified, 0);
  EXPECT_EQ(fController->fClassifyDeadline, end + 21);
  // One tick is left, so the caller is told to wait and does not spin on a deadline that is due
  // but has no work.
  EXPECT_GT(fController->NextIdleTime(), 0);
  AdvanceTicks(1);
  EXPECT_EQ(fController->NextIdleTime(), 0);
  fController->Idle();
  EXPECT_EQ(gRecords[43].classified, 1);
}

TEST_F(ControllerTest, AClickInProgressNearADelayedUnitOfAPreGroupingDomain) {
  auto* words = new TTestDomain(fController, kWord, kStrokeUnitType, 20);
  // The stroke type makes the domain eligible for the click that may become a stroke, while the
  // click type lets it group the test piece.
  words->AddPieceType(kPiece);
  // Announces that the domain answers questions about strokes that are still being written.
  words->fPreGroups = 1;
  gStrokeDomain = TStrokeDomain::Make(fController);
  TRecArea* area = Area(1, kWord);
  fController->NewClassification(Piece(area, 5));
  fController->DoGroup();
  auto* unit = static_cast<TTestUnit*>(fController->fUnitList->GetUnit(0));
  unsigned long end = unit->fStartTime + unit->fDuration;
  // The pen is still down for a stroke of 30 samples that began inside the window.
  TStroke* stroke = TStroke::Make(0);
  for (int i = 0; i < 30; ++i) {
    TabPt point{(100 + i) << 16, 100 << 16, 4, 0};
    stroke->AddPoint(&point);
  }
  TAreaList* list = List(area);
  TClickUnit* click = TClickUnit::Make(nullptr, 1, stroke, list);
  list->Dispose();
  // Two ticks after the end of the word, so inside its window of 20.
  click->fStartTime = end + 2;
  // Marks the pen as still down; the stroke is accordingly not ended.
  click->SetFlags(kUnitClickInProgress);
  fController->fPieceList->AddUnit(click);
  AdvanceTicks(30);
  unsigned long now = GetTicks();
  EXPECT_FALSE(fController->NoEventsWithinDelay(unit));
  // With too few samples to judge, the delay is stretched to reach 20 ticks beyond now. The clock
  // is 30 ticks past the end, so it becomes 50, and 255 is the ceiling.
  EXPECT_EQ(unit->fDelay, std::min<unsigned long>((now - end) + 20, 255));
  EXPECT_EQ(fController->GetClickInProgress(), click);
  // At 50 samples the domain is asked whether the stroke belongs to the unit.
  for (int i = 0; i < 20; ++i) {
    TabPt point{(130 + i) << 16, 100 << 16, 4, 0};
    stroke->AddPoint(&point);
  }
  // The call before changed the delay, so it is set back to have each question start from the same
  // window.
  unit->SetDelay(20);
  EXPECT_FALSE(fController->NoEventsWithinDelay(unit));
  // fApart is still 0, so the domain counts the stroke as part of the unit, which then waits with
  // the longest delay.
  EXPECT_EQ(unit->fDelay, 255);
  unit->SetDelay(20);
  words->fApart = 1;
  // The domain now says the stroke belongs elsewhere, so the pen being down no longer holds the
  // unit back.
  EXPECT_TRUE(fController->NoEventsWithinDelay(unit));
  EXPECT_EQ(stroke->ReferenceCount(), 0);  // the probe gave back its reference
}

TEST_F(ControllerTest, MarkUnitsClimbsToEveryContainingUnit) {
  TTestUnit* stroke = TTestUnit::Make(nullptr, kStrokeUnitType, 2, nullptr, 1);
  TTestUnit* other = TTestUnit::Make(nullptr, kStrokeUnitType, 2, nullptr, 2);
  TTestUnit* word = TTestUnit::Make(nullptr, kWord, 3, nullptr, 3);
  TTestUnit* sentence = TTestUnit::Make(nullptr, kSentence, 4, nullptr, 4);
  TTestUnit* unrelated = TTestUnit::Make(nullptr, kWord, 3, nullptr, 5);
  word->AddSub(stroke);
  sentence->AddSub(word);
  unrelated->AddSub(other);
  for (TUnit* unit :
       {static_cast<TUnit*>(stroke), static_cast<TUnit*>(other), static_cast<TUnit*>(unrelated)})
    fController->fPieceList->AddUnit(unit);
  // The word sits in the unit list and the sentence in the piece list, so the climb has to look
  // through both.
  fController->fUnitList->AddUnit(word);
  fController->fPieceList->AddUnit(sentence);
  fController->MarkUnits(stroke, kUnitClaimed);
  EXPECT_TRUE(stroke->TestFlags(kUnitClaimed));
  EXPECT_TRUE(word->TestFlags(kUnitClaimed));
  EXPECT_TRUE(sentence->TestFlags(kUnitClaimed));
  // A stroke in a different word shares nothing with the marked one and stays unmarked, as does
  // the word above it.
  EXPECT_FALSE(other->TestFlags(kUnitClaimed));
  EXPECT_FALSE(unrelated->TestFlags(kUnitClaimed));
}

TEST_F(ControllerTest, MarkUnitsAgainstAGraphModel) {
  std::mt19937 random(84);
  for (int round = 0; round < 40; ++round) {
    // A random forest of units: each unit above the first level holds one to three units below.
    std::vector<TTestUnit*> units;
    std::map<TUnit*, std::vector<TUnit*>> subs;
    int n = 4 + static_cast<int>(random() % 20);
    for (int i = 0; i < n; ++i) {
      TTestUnit* unit = TTestUnit::Make(nullptr, kWord, 2, nullptr, i);
      // The first three units have no sub-units, so later ones have something to hold; from then
      // on about two in three become holders.
      if (i >= 3 && random() % 3 != 0) {
        int count = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < count; ++k) {
          // Sub-units are picked from those already made, so the graph has no cycles. One unit may
          // be held by several others.
          TTestUnit* sub = units[random() % units.size()];
          // The same unit is not added twice to one holder.
          if (std::find(subs[unit].begin(), subs[unit].end(), sub) != subs[unit].end()) continue;
          unit->AddSub(sub);
          subs[unit].push_back(sub);
        }
      }
      units.push_back(unit);
      (random() % 2 == 0 ? fController->fPieceList : fController->fUnitList)->AddUnit(unit);
    }
    TTestUnit* chosen = units[random() % units.size()];
    // The model: the unit, everything below it, and everything above the units at its bottom.
    std::set<TUnit*> expected{chosen};
    std::vector<TUnit*> stack{chosen};
    std::set<TUnit*> leaves;
    while (!stack.empty()) {
      TUnit* unit = stack.back();
      stack.pop_back();
      // Downwards, every unit reached is expected, and those without sub-units are where the climb
      // starts.
      expected.insert(unit);
      if (subs[unit].empty()) leaves.insert(unit);
      for (TUnit* sub : subs[unit])
        stack.push_back(sub);
    }
    std::vector<TUnit*> work(leaves.begin(), leaves.end());
    std::set<TUnit*> above;
    while (!work.empty()) {
      TUnit* unit = work.back();
      work.pop_back();
      for (TTestUnit* holder : units) {
        const std::vector<TUnit*>& held = subs[holder];
        // The insertion doubles as the visited check, so a holder reached along two paths is
        // expanded once. If a word holds s1 and s2 and s1 is chosen, the word is marked but s2 is
        // not.
        if (std::find(held.begin(), held.end(), unit) != held.end() && above.insert(holder).second)
          work.push_back(holder);
      }
    }
    expected.insert(above.begin(), above.end());
    fController->MarkUnits(chosen, kUnitClaimed);
    for (TTestUnit* unit : units)
      EXPECT_EQ(unit->TestFlags(kUnitClaimed), expected.count(unit) != 0) << round << " " << unit->fId;
    for (TTestUnit* unit : units)
      unit->Dispose();
    // The units were just disposed by the test, so both lists are emptied before another round or
    // the teardown can meet them.
    fController->fPieceList->Clear();
    fController->fUnitList->Clear();
  }
}

TEST_F(ControllerTest, TheErrorCleanUpKeepsTheClickInProgress) {
  // Static, so that the routine, a lambda without captures, can reach it; it is emptied at the
  // start in case the test is repeated.
  static std::vector<TUnit*> expired;
  expired.clear();
  fController->SetExpireStrokeRoutine([](TUnit* unit) { expired.push_back(unit); });
  TRecArea* area = Area(1, kWord);
  TStroke* pen = TStroke::Make(0);
  TAreaList* list = List(area);
  TClickUnit* click = TClickUnit::Make(nullptr, 1, pen, list);
  list->Dispose();
  click->SetFlags(kUnitClickInProgress);
  fController->fPieceList->AddUnit(Piece(area));
  fController->fPieceList->AddUnit(click);
  TStrokeUnit* stroke = TStrokeUnit::Make(nullptr, 2, nullptr, nullptr);
  TStrokeUnit* claimed = TStrokeUnit::Make(nullptr, 2, nullptr, nullptr);
  claimed->SetFlags(kUnitClaimed);
  fController->fPieceList->AddUnit(stroke);
  fController->fPieceList->AddUnit(claimed);
  fController->fUnitList->AddUnit(Piece(area));
  // Sets the error and makes the clean-up due at the current tick.
  fController->SignalMemoryError();
  EXPECT_EQ(fController->fCleanupDeadline, GetTicks());
  fController->Idle();
  // Of the units removed, the unclaimed stroke alone is expired: the claimed one is already dealt
  // with, and the test pieces are not strokes. The pointer is compared, not followed.
  EXPECT_EQ(expired, std::vector<TUnit*>{stroke});
  EXPECT_FALSE(fController->ControllerError());
  ASSERT_EQ(fController->fPieceList->Count(), 1u);
  // The click must survive, as the pen is still down and its stroke is still growing.
  EXPECT_EQ(fController->fPieceList->GetUnit(0), click);
  EXPECT_EQ(fController->fUnitList->Count(), 0u);
  EXPECT_EQ(fController->NextIdleTime(), -1);  // a click in progress needs no idle
}

TEST_F(ControllerTest, SaveThenRestoreChangesNothing) {
  new TTestDomain(fController, kWord, kPiece, 10);
  auto* arbiter = new TTestArbiter(fController);
  TRecArea* area = Area(1, kWord);
  fController->NewClassification(Piece(area));
  fController->NewClassification(Piece(area));
  // One pass groups one of the two pieces, so the saved state has a piece in the queue and a unit
  // in the list.
  fController->DoGroup();
  // The pointers are kept because the restore must bring back the same objects and not copies with
  // equal contents.
  TUnitList* pieces = fController->fPieceList;
  TUnitList* units = fController->fUnitList;
  TDArray* queue = fController->fGroupQueue;
  unsigned long deadlines[4] = {fController->fClassifyDeadline, fController->fGroupDeadline,
                                fController->fArbitrationDeadline, fController->fCleanupDeadline};
  unsigned long counts[3] = {pieces->Count(), units->Count(), queue->Count()};
  // A value that is neither success nor failure here, so the 0 below shows that the call wrote its
  // answer.
  unsigned char failed = 9;
  ControllerState* state = SaveRecognitionState(fController, &failed);
  EXPECT_EQ(failed, 0);
  // The controller works on new, empty lists while the old ones are put aside, so it has nothing
  // to do.
  EXPECT_NE(fController->fPieceList, pieces);
  EXPECT_EQ(fController->fPieceList->Count(), 0u);
  EXPECT_EQ(fController->NextIdleTime(), -1);
  // Nested work, cleaned up by the restore.
  fController->NewClassification(Piece(area));
  RestoreRecognitionState(fController, state);
  EXPECT_EQ(fController->fPieceList, pieces);
  EXPECT_EQ(fController->fUnitList, units);
  EXPECT_EQ(fController->fGroupQueue, queue);
  EXPECT_EQ(pieces->Count(), counts[0]);
  EXPECT_EQ(units->Count(), counts[1]);
  EXPECT_EQ(queue->Count(), counts[2]);
  EXPECT_EQ(fController->fClassifyDeadline, deadlines[0]);
  EXPECT_EQ(fController->fGroupDeadline, deadlines[1]);
  EXPECT_EQ(fController->fArbitrationDeadline, deadlines[2]);
  EXPECT_EQ(fController->fCleanupDeadline, deadlines[3]);
  EXPECT_EQ(fController->Flags(), 0u);
  // A null state must be accepted and change nothing.
  RestoreRecognitionState(fController, nullptr);
  // The controller lets go of the arbiter before it is deleted, as teardown still uses the
  // controller.
  fController->RegisterArbiter(nullptr);
  delete arbiter;
}

TEST_F(ControllerTest, RecognizeInAreaSpacesItsStrokesInTime) {
  gStrokeDomain = TStrokeDomain::Make(fController);
  TEdgeListDomain::Make(fController);
  TRecArea* area = TRecArea::Make(0, 0);
  // Without a handler, so the one found at the end was put in by RecognizeInArea.
  area->AddAType(kEdgeListUnitType, nullptr, 1, nullptr);
  fController->BuildGTypes(area);
  TArray* strokes = TArray::Make(sizeof(TStroke*), 0);
  for (int i = 0; i < 3; ++i) {
    TStroke* stroke = TStroke::Make(0);
    TabPt point{(100 + i * 20) << 16, 100 << 16, 4, 0};
    stroke->AddPoint(&point);
    stroke->EndStroke();
    // The array stores plain bytes, so the pointer itself is copied into the new entry.
    std::memcpy(strokes->AddEntry(), &stroke, sizeof stroke);
  }
  struct Seen {
    unsigned long type, start, duration;
  };
  // Static for the routine below, which has to convert to a plain function pointer and so cannot
  // capture.
  static std::vector<Seen> seen;
  seen.clear();
  auto routine = [](TUnit* unit, unsigned long data) -> unsigned long {
    // The number given to RecognizeInArea must reach the routine unchanged.
    EXPECT_EQ(data, 77u);
    seen.push_back({unit->fType, unit->fStartTime, unit->fDuration});
    return 0;
  };
  // One run with the last word long ago and one where it ended so recently that the strokes must
  // be squeezed in after it.
  for (unsigned long behind : {500UL, 10UL}) {
    seen.clear();
    unsigned long now = GetTicks();
    gLastWordEndTime = now - behind;
    fController->RecognizeInArea(strokes, area, routine, 77);
    // The strokes now count as the last word, so a following call would start after them.
    EXPECT_EQ(gLastWordEndTime, now);
    EXPECT_EQ(fController->fStrokesHandled, 3u);
    EXPECT_EQ(fController->fSynchronousRecognition, 0);
    EXPECT_EQ(fController->fHitTest, nullptr);
    // The strokes go back at most 60 ticks, and otherwise start 2 ticks after the last word. With
    // 500 the start is now - 60 and the step 20; with 10 it is now - 8 and the step 8 / 3 = 2.
    unsigned long start = behind > 60 ? now - 60 : now - behind + 2;
    unsigned long step = (now - start) / 3;
    std::vector<unsigned long> starts;
    for (const Seen& s : seen) {
      // The routine is also told of units of other types, which do not follow this spacing.
      if (s.type != kStrokeUnitType) continue;
      starts.push_back(s.start);
      // Two ticks are left between strokes: durations of 18 in the first run and 0 in the second.
      EXPECT_EQ(s.duration, step - 2);
    }
    // Sorted because the times are under test and not the order in which the units are reported.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<unsigned long>{start, start + step, start + 2 * step}));
    // Lets the controller finish the leftovers before the next run starts.
    fController->Idle();
  }
  EXPECT_NE(area->fArbitrationTypes->GetAssoc(0)->handler, nullptr);  // the special handler stays
  for (unsigned long i = 0; i < strokes->Count(); ++i) {
    TStroke* stroke;
    std::memcpy(&stroke, strokes->GetEntry(i), sizeof stroke);
    // The recognition left the strokes to the caller, so they are disposed here one by one before
    // the array.
    stroke->Dispose();
  }
  strokes->Dispose();
  area->Dispose();
}

// An arbiter that hands every unit offered to it to its area's handler, as the one winner.
class THandingArbiter : public TTestArbiter {
 public:
  using TTestArbiter::TTestArbiter;
  void DoArbitration() override {
    std::vector<BestMatch> queue;
    queue.swap(fQueue);
    for (const BestMatch& match : queue) {
      if (match.unit->TestFlags(kUnitClaimed)) continue;
      // Areas may have entries without a handler; such a unit is still claimed, so that it gets
      // cleaned up.
      if (match.assoc.handler != nullptr) {
        TArray* winners = TArray::Make(sizeof(BestMatch), 0);
        std::memcpy(winners->AddEntry(), &match, sizeof match);
        match.assoc.handler(winners);
        // The array is disposed here after the call, so a handler used with this arbiter must not
        // keep or free it.
        winners->Dispose();
      }
      fController->MarkUnits(match.unit, kUnitClaimed);
      fController->fCleanupDeadline = GetTicks();
    }
  }
};

TEST_F(ControllerTest, RecognizeInAreaEndsForRandomStrokesAndAreas) {
  gStrokeDomain = TStrokeDomain::Make(fController);
  TEdgeListDomain::Make(fController);
  fController->Initialize();
  std::mt19937 random(84);
  // A generator of its own, static because the routine cannot capture. The number of calls to the
  // routine thus does not shift the sequence that builds strokes and areas.
  static std::mt19937 errors(7);
  for (int round = 0; round < 60; ++round) {
    // A third of the rounds run without an arbiter, where nothing claims the units.
    THandingArbiter* arbiter = random() % 3 == 0 ? nullptr : new THandingArbiter(fController);
    TRecArea* area = TRecArea::Make(0, 0);
    const unsigned long types[] = {kClickUnitType, kStrokeUnitType, kEdgeListUnitType, kWRecUnitType};
    for (unsigned long type : types) {
      // Each type is left out half of the time, so an area may also want nothing at all.
      if (random() % 2 == 0) continue;
      // Clicks get kind 2, which keeps them outside the arbiter; the other types get 0 or 1.
      area->AddAType(type, random() % 3 == 0 ? Handler : nullptr, type == kClickUnitType ? 2 : random() % 2,
                     nullptr);
    }
    fController->BuildGTypes(area);
    TArray* strokes = TArray::Make(sizeof(TStroke*), 0);
    // From 0 to 6 strokes, so the empty array is covered.
    int count = static_cast<int>(random() % 7);
    for (int i = 0; i < count; ++i) {
      TStroke* stroke = TStroke::Make(0);
      int vertices = 1 + static_cast<int>(random() % 6);
      double x = 100 + random() % 200;
      double y = 100 + random() % 200;
      for (int v = 0; v < vertices; ++v) {
        double nx = 100 + random() % 200;
        double ny = 100 + random() % 200;
        // Twenty points per segment, the last at 19/20 of the way; the corner itself is the first
        // point of the next segment.
        for (int k = 0; k < 20; ++k) {
          TabPt point{static_cast<Fixed>((x + (nx - x) * k / 20) * 65536),
                      static_cast<Fixed>((y + (ny - y) * k / 20) * 65536), 4, 0};
          stroke->AddPoint(&point);
        }
        x = nx;
        y = ny;
      }
      stroke->EndStroke();
      std::memcpy(strokes->AddEntry(), &stroke, sizeof stroke);
    }
    auto routine = [](TUnit*, unsigned long) -> unsigned long {
      // About one call in four reports an error in the middle of the recognition, which must still
      // come to an end.
      if (errors() % 4 == 0) gController->SignalMemoryError();
      return 0;
    };
    fController->RecognizeInArea(strokes, area,
                                 random() % 2 == 0 ? static_cast<TUnitRoutine>(routine) : nullptr, 0);
    EXPECT_EQ(fController->fSynchronousRecognition, 0);
    EXPECT_FALSE(fController->TestFlags(kControllerSynchronous));
    // Whatever is left is cleaned up; every stroke is the array's alone again.
    fController->SignalMemoryError();
    fController->Idle();
    EXPECT_EQ(fController->fPieceList->Count(), 0u);
    for (unsigned long i = 0; i < strokes->Count(); ++i) {
      TStroke* stroke;
      std::memcpy(&stroke, strokes->GetEntry(i), sizeof stroke);
      // A count of 0 means a single owner, so no unit holds on to the stroke any longer.
      EXPECT_EQ(stroke->ReferenceCount(), 0) << round;
      stroke->Dispose();
    }
    strokes->Dispose();
    area->Dispose();
    if (arbiter != nullptr) {
      // The next round may run without an arbiter, so the controller must not keep the deleted
      // one.
      fController->RegisterArbiter(nullptr);
      delete arbiter;
    }
  }
}

TEST_F(ControllerTest, QueriesOfStrokesClicksAndAreas) {
  // No domain here makes words, so this area gets no group types.
  TRecArea* area = Area(7, kWord);
  TRecArea* clickArea = TRecArea::Make(0, 0);
  clickArea->AddAType(kClickUnitType, Handler, 2, nullptr);
  fAreas.push_back(clickArea);
  // A stroke unit in an area that groups no strokes cannot be queued: an error.
  TAreaList* list = List(area);
  TStrokeUnit* stroke = TStrokeUnit::Make(nullptr, 2, nullptr, list);
  list->Dispose();
  EXPECT_EQ(fController->NewClassification(stroke), 1u);
  EXPECT_TRUE(fController->ControllerError());
  // The unit was numbered and listed before queueing failed, which is why the stroke queries below
  // find it.
  EXPECT_EQ(stroke->fFirstStroke, 0);
  EXPECT_EQ(fController->fStrokeCounter, 1);
  EXPECT_EQ(fController->GetIndexedStroke(0), stroke);
  EXPECT_EQ(fController->GetIndexedStroke(1), nullptr);
  EXPECT_TRUE(fController->IsLastCompleteStroke(stroke));
  EXPECT_FALSE(TController::AreStrokesAfterUnit(stroke));
  // Null is refused with the same answer as a unit that cannot be queued.
  EXPECT_EQ(fController->NewClassification(nullptr), 1u);
  // Clears the error and the stroke, so the following checks start with an empty piece list.
  fController->Idle();
  EXPECT_EQ(fController->fPieceList->Count(), 0u);
  // A click in an area that arbitrates clicks outside the arbiter; a unit without areas is claimed.
  list = List(clickArea);
  TClickUnit* click = TClickUnit::Make(nullptr, 1, nullptr, list);
  list->Dispose();
  click->SetFlags(kUnitClickInProgress);
  EXPECT_EQ(fController->NewClassification(click), 0u);
  // The click entry of its area has kind 2, which leaves the decision to someone other than the
  // arbiter.
  EXPECT_TRUE(fController->IsExternallyArbitrated(click));
  EXPECT_TRUE(fController->ClickInProgress(click));
  EXPECT_EQ(fController->GetClickInProgress(), click);
  // The stroke numbers run on after the clean-up: 0 went to the removed stroke.
  EXPECT_EQ(click->fFirstStroke, 1);
  TTestUnit* lonely = TTestUnit::Make(nullptr, kWord, 3, nullptr, 1);
  EXPECT_EQ(fController->NewClassification(lonely), 0u);
  // With no area nobody can want the unit, so it is claimed right away and the clean-up is due
  // now.
  EXPECT_TRUE(lonely->TestFlags(kUnitClaimed));
  EXPECT_EQ(fController->fCleanupDeadline, GetTicks());
  EXPECT_FALSE(fController->IsExternallyArbitrated(lonely));
  EXPECT_FALSE(TController::UnitsHitSameArea(click, lonely));
  EXPECT_TRUE(TController::AreStrokesAfterUnit(click) || lonely->fLastStroke <= click->fLastStroke);
  // Time-outs end the waits of units and their sub-units.
  auto* words = new TTestDomain(fController, kWord, kPiece, 30);
  TTestUnit* waiting = TTestUnit::Make(words, kWord, 3, nullptr, 2);
  TTestUnit* sub = TTestUnit::Make(words, kWord, 2, nullptr, 3);
  // A delay different from the 30 of its holder, so the test can tell that the time-out reaches
  // the sub-unit itself.
  sub->SetDelay(9);
  waiting->AddSub(sub);
  fController->NewGroup(waiting);
  EXPECT_EQ(waiting->fDelay, 30);
  TUnitList* delayed = fController->GetDelayList(words, kWord);
  EXPECT_EQ(delayed->Count(), 1u);
  // The list was made for the caller; the unit in it lives on.
  delayed->Dispose();
  fController->TimeOut(kWord);
  EXPECT_EQ(waiting->fDelay, 0);
  EXPECT_EQ(sub->fDelay, 0);
  fController->DeleteUnit(0);
  // Deleting the holder does not free its sub-unit, so the test does.
  sub->Dispose();
  EXPECT_EQ(fController->fUnitList->Count(), 0u);
}

TEST_F(ControllerTest, ClassifyInAreaReclassifiesUnderTheArea) {
  auto* words = new TTestDomain(fController, kWord, kPiece, 0);
  TRecArea* home = Area(1, kWord);
  TRecArea* other = Area(2, kWord);
  TTestUnit* piece = Piece(home);
  TTestUnit* word = TTestUnit::Make(words, kWord, 3, nullptr, 99);
  word->AddSub(piece);
  TAreaList* list = List(home);
  word->SetAreas(list);
  list->Dispose();
  fController->ClassifyInArea(word, other);
  // The domain is asked to reclassify and not to classify, and it sees the area passed in.
  EXPECT_EQ(words->fReclassified, 1);
  EXPECT_EQ(words->fAreaSeen, other);
  // The change of area lasts for the call alone.
  EXPECT_EQ(word->GetArea(), home);
  word->Dispose();
  piece->Dispose();
}

// The model of the idle time, from the deadlines and lists as they are before the call.
long ModelIdleTime(TController* controller, bool* error) {
  unsigned long d = std::min({controller->fClassifyDeadline, controller->fGroupDeadline,
                              controller->fArbitrationDeadline, controller->fCleanupDeadline});
  *error = false;
  if (d == kNoDeadline) {
    // Nothing scheduled is fine when there are no pieces or the pen is still down; otherwise units
    // are stranded, which is an error.
    if (controller->fPieceList->Count() == 0 || controller->GetClickInProgress() != nullptr) return -1;
    *error = true;
    return 0;
  }
  unsigned long now = GetTicks();
  // The comparison comes first because the subtraction is unsigned. A deadline 6 ticks ahead gives
  // 6000 / 60 = 100.
  return d <= now ? 0 : static_cast<long>((d - now) * 1000 / 60);
}

TEST_F(ControllerTest, RandomRunsClassifyEachUnitOnceAfterItsDelay) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    // Each seed starts with a new controller; the old one goes before the areas its units may
    // still use.
    fController->Dispose();
    fController = TController::Make();
    gController = fController;
    for (TRecArea* area : fAreas)
      area->Dispose();
    fAreas.clear();
    gRecords.clear();
    auto* words = new TTestDomain(fController, kWord, kPiece, random() % 30);
    // Half of the runs have no sentence delay; the others go up to 299, which brings the cap on
    // unit delays into play.
    auto* sentences = new TTestDomain(fController, kSentence, kWord, random() % 2 == 0 ? 0 : random() % 300);
    (void)words;
    (void)sentences;
    // Lives on the stack of this round, so it is unregistered at the end of the loop body.
    TTestArbiter arbiter(fController);
    // Made after the domains, from which their group types are derived.
    TRecArea* areas[2] = {Area(1, kSentence), Area(2, kSentence)};
    long pieces = 0;
    for (int step = 0; step < 400; ++step) {
      if (random() % 4 == 0 && pieces < 60) {
        fController->NewClassification(Piece(areas[random() % 2], random() % 10));
        ++pieces;
      }
      if (random() % 3 == 0) AdvanceTicks(random() % 8);
      bool error = false;
      // Worked out before the real call, because NextIdleTime itself raises the error and so
      // changes the state the model reads.
      long expected = ModelIdleTime(fController, &error);
      ASSERT_EQ(fController->NextIdleTime(), expected) << seed << " " << step;
      ASSERT_EQ(fController->ControllerError(), error);
      // Idles when work is due, and now and then too early, which must do no harm.
      if (expected == 0 || random() % 5 == 0) fController->Idle();
      if (random() % 50 == 0) {
        TUnitList* before = fController->fPieceList;
        unsigned long count = before->Count();
        unsigned long classify = fController->fClassifyDeadline;
        unsigned char failed = 0;
        ControllerState* state = SaveRecognitionState(fController, &failed);
        // A save and restore in the middle of the run must leave the lists and deadlines as they
        // were.
        RestoreRecognitionState(fController, state);
        ASSERT_EQ(fController->fPieceList, before);
        ASSERT_EQ(before->Count(), count);
        ASSERT_EQ(fController->fClassifyDeadline, classify);
      }
    }
    // Drain: the clock runs on until nothing is left.
    for (int step = 0; step < 2000 && fController->NextIdleTime() != -1; ++step) {
      // Small steps, with an idle call after each, for up to 10000 ticks, which is far more than
      // the longest delay.
      AdvanceTicks(5);
      fController->Idle();
    }
    EXPECT_EQ(fController->NextIdleTime(), -1) << seed;
    EXPECT_EQ(fController->fPieceList->Count(), 0u) << seed;
    for (const auto& [id, record] : gRecords) {
      if (record.type == kPiece) continue;
      EXPECT_EQ(record.classified, 1) << seed << " unit " << id;
      // A unit may be classified late, since the clock moves in jumps, but not before its delay
      // has passed.
      EXPECT_GE(record.classifiedAt, record.due) << seed << " unit " << id;
    }
    // Each piece must have led to exactly one word, so none was lost or grouped twice.
    EXPECT_EQ(static_cast<long>(std::count_if(gRecords.begin(), gRecords.end(),
                                              [](const auto& entry) { return entry.second.type == kWord; })),
              pieces);
    // The arbiter is about to go out of scope while the controller lives on into the next round or
    // teardown.
    fController->RegisterArbiter(nullptr);
  }
}

}  // namespace
}  // namespace controller_test
