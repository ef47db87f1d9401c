// The exception chain: name matching, dispatch through clean-up records, handler-block endings and
// the unhandled path.
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks exception handling built on a chain of linked records. A throw works from the newest
// record outwards, running clean-up records on the way, until a catch record takes it and Run
// returns the exception; Run returns null after a normal end. The caught data belongs to the
// handler until ExitHandler releases it or PassOn hands it to the next handler out. Procedures
// given to the records have no captures, so they report through the globals here, which SetUp
// clears.
std::vector<std::string> gEvents;
int gDestructorCalls = 0;

// Stands in for the release function of the thrown data. It ignores its argument, so tests may
// throw made-up pointers such as 0x1234 that must not be dereferenced.
void CountDestructor(void*) {
  ++gDestructorCalls;
}

class ExceptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    gDestructorCalls = 0;
    savedHead = GetExceptionHandler();
  }
  // Whatever a test threw or added, the chain must end where it began. A leftover record would
  // point into a stack frame that is gone.
  void TearDown() override { EXPECT_EQ(GetExceptionHandler(), savedHead); }
  CatchHeader* savedHead = nullptr;
};

// A name may join several with semicolons, and the prefix is tried at the start of each of them:
// "type.ref" fails on the first part of the first case and matches after the semicolon. An empty
// prefix matches, and a prefix longer than the name does not.
TEST_F(ExceptionsTest, SubexceptionMatchesPrefixesOfEveryJoinedName) {
  struct Case {
    const char* name;
    const char* prefix;
    int expected;
  } cases[] = {
      {"evt.ex.fr.intrp;type.ref.frame", "type.ref", 1},
      {"evt.ex.fr.store", "evt.ex.fr", 1},
      {"evt.ex.fr.store", "evt.ex.comm", 0},
      {"evt.ex.fr.store", "", 1},
      {"evt.exfoo", "evt.ex", 1},  // characters, not dotted parts
      {"a;b;evt.ex.msg.velt", "evt.ex.msg", 1},
      {"evt.ex", "evt.ex.fr", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Subexception(c.name, c.prefix), c.expected) << c.name << " / " << c.prefix;
}

TEST_F(ExceptionsTest, ThrowReachesTheCatchAndExitReleasesTheDataOnce) {
  TExceptionHandler handler;
  Exception* caught =
      handler.Run([] { Throw(exStoreError, reinterpret_cast<void*>(0x1234), CountDestructor); });
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(caught->name, exStoreError);
  EXPECT_EQ(caught->data, reinterpret_cast<void*>(0x1234));
  // Catching does not release the data; the handler may still use it until ExitHandler.
  EXPECT_EQ(gDestructorCalls, 0);
  ExitHandler(handler.Header());
  EXPECT_EQ(gDestructorCalls, 1);
  ExitHandler(handler.Header());  // the destructor of the block ends it once more: nothing is released twice
  EXPECT_EQ(gDestructorCalls, 1);
}

TEST_F(ExceptionsTest, NormalEndUnlinksTheRecord) {
  CatchHeader* before = GetExceptionHandler();
  {
    TExceptionHandler handler;
    // While the block runs, its own record is the head of the chain.
    EXPECT_EQ(handler.Run([&] { EXPECT_EQ(GetExceptionHandler(), handler.Header()); }), nullptr);
  }
  EXPECT_EQ(GetExceptionHandler(), before);
}

TEST_F(ExceptionsTest, AThrowAfterANormalEndInTheSameScopeGoesToTheHandlerOutside) {
  TExceptionHandler outer;
  Exception* caught = outer.Run([&] {
    TExceptionHandler inner;
    EXPECT_EQ(inner.Run([] {}), nullptr);
    // The record left the chain when Run ended, although the inner object is still in scope.
    EXPECT_EQ(GetExceptionHandler(), outer.Header());
    // The same block may run again.
    EXPECT_NE(inner.Run([] { Throw(exAbort, nullptr, nullptr); }), nullptr);
    EXPECT_EQ(GetExceptionHandler(), outer.Header());
    // With the inner record gone, this throw passes the inner object by and ends the outer Run.
    Throw(exAbort, nullptr, nullptr);
  });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(GetExceptionHandler(), savedHead);
}

TEST_F(ExceptionsTest, CleanupRecordsRunNewestFirstBeforeTheCatch) {
  // Declared outside the block, so the records outlive the throw and their kinds can be read
  // afterwards.
  CatchHeader older, newer;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    older.kind = kCleanupRecord;
    // The procedure cannot capture anything, so it receives its own record as the argument and
    // uses it to unlink itself.
    older.argument = &older;
    older.procedure = [](void* a) {
      gEvents.push_back("older");
      RemoveExceptionHandler(static_cast<CatchHeader*>(a));
    };
    AddExceptionHandler(&older);
    newer.kind = kCleanupRecord;
    newer.argument = &newer;
    newer.procedure = [](void* a) {
      gEvents.push_back("newer");
      RemoveExceptionHandler(static_cast<CatchHeader*>(a));
    };
    AddExceptionHandler(&newer);
    Throw(exAbort, nullptr, nullptr);
  });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"newer", "older"}));
  // Dispatch changes the kind of a record it has run, which tells a finished clean-up from a
  // waiting one.
  EXPECT_EQ(older.kind, kCleanupRunRecord);
  EXPECT_EQ(newer.kind, kCleanupRunRecord);
  EXPECT_EQ(GetExceptionHandler(), savedHead);  // the catch record's next
}

// A block ended normally is off the chain (a later throw goes to the handler outside), ending it
// again does nothing, and run again it catches and releases the data once.
TEST_F(ExceptionsTest, ABlockEndedNormallyRunsAgainAndReleasesWhatItCaughtOnce) {
  TExceptionHandler outer;
  Exception* outerCaught = outer.Run([] {
    TExceptionHandler handler;
    EXPECT_EQ(handler.Run([] {}), nullptr);
    ExitHandler(handler.Header());
    EXPECT_EQ(gDestructorCalls, 0);
    Exception* caught =
        handler.Run([] { Throw(exStoreError, reinterpret_cast<void*>(0x99), CountDestructor); });
    // A failing ASSERT returns from the lambda alone. The outer Run would then end normally, and
    // the null check after it would fail too.
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->data, reinterpret_cast<void*>(0x99));
    EXPECT_EQ(gDestructorCalls, 0);
    ExitHandler(handler.Header());
    EXPECT_EQ(gDestructorCalls, 1);
    // A normal run after a caught one must not bring back the earlier exception: the count stays
    // at 1 through the next ExitHandler.
    EXPECT_EQ(handler.Run([] {}), nullptr);
    ExitHandler(handler.Header());
    EXPECT_EQ(gDestructorCalls, 1);
    Throw(exCommException, nullptr, nullptr);
  });
  ASSERT_NE(outerCaught, nullptr);
  EXPECT_STREQ(outerCaught->name, exCommException);
  EXPECT_EQ(gDestructorCalls, 1);
}

TEST_F(ExceptionsTest, ExitAfterNormalEndLeavesACleanupRecordAboveInPlace) {
  CatchHeader catchRecord;
  catchRecord.kind = kCatchRecord;
  AddExceptionHandler(&catchRecord);
  CatchHeader cleanup;
  cleanup.kind = kCleanupRecord;
  cleanup.procedure = [](void*) {};
  AddExceptionHandler(&cleanup);
  // The chain is cleanup, catchRecord, savedHead. The record is taken from the middle, which
  // leaves cleanup linked straight to savedHead; resetting the head instead would lose the
  // clean-up.
  ExitHandler(&catchRecord);
  EXPECT_EQ(GetExceptionHandler(), &cleanup);
  EXPECT_EQ(cleanup.next, savedHead);
  // The record is a local variable, so it has to leave the chain before the test returns.
  RemoveExceptionHandler(&cleanup);
}

TEST_F(ExceptionsTest, NextHandlerPassesTheDataToTheOuterHandler) {
  TExceptionHandler outer;
  bool innerExited = false;
  Exception* caught = outer.Run([&] {
    TExceptionHandler inner;
    Exception* e = inner.Run([] { Throw(exCommException, reinterpret_cast<void*>(7), CountDestructor); });
    ASSERT_NE(e, nullptr);
    // PassOn does not come back: it throws on to the outer handler, so the assignment below is not
    // reached. The data goes along unreleased, and the outer ExitHandler releases it once.
    if (!Subexception(e->name, exFrames)) inner.PassOn();
    innerExited = true;
  });
  ASSERT_NE(caught, nullptr);
  EXPECT_FALSE(innerExited);
  EXPECT_STREQ(caught->name, exCommException);
  EXPECT_EQ(gDestructorCalls, 0);  // the inner block released nothing
  ExitHandler(outer.Header());
  EXPECT_EQ(gDestructorCalls, 1);
}

TEST_F(ExceptionsTest, DestructorsOfLeftFramesRun) {
  struct Guard {
    ~Guard() { gEvents.push_back("destroyed"); }
  };
  TExceptionHandler handler;
  EXPECT_NE(handler.Run([] {
    Guard guard;
    ThrowMsg("gone");
  }),
            nullptr);
  EXPECT_EQ(gEvents, std::vector<std::string>{"destroyed"});
  // ThrowMsg carries its text as the exception's data, still readable through Caught after Run has
  // returned.
  EXPECT_STREQ(static_cast<const char*>(handler.Caught()->data), "gone");
}

TEST_F(ExceptionsTest, CleanupRecordObjectRemovesItselfAndReportsARun) {
  struct Holder {
    static void Release(void* argument) {
      auto* holder = static_cast<Holder*>(argument);
      holder->released = true;
      // The procedure takes its record off the chain itself, as the plain records in the earlier
      // test do.
      holder->record.Remove();
    }
    Holder() : record(Release, this) {}
    // Declared before the record, so it is initialised before the record can name this object to
    // the chain.
    bool released = false;
    TCleanupRecord record;
  };
  bool released = false;
  bool ran = false;
  TExceptionHandler handler;
  EXPECT_NE(handler.Run([&] {
    Holder holder;
    struct Probe {
      Holder& h;
      bool& released;
      bool& ran;
      // The probe is declared after the holder and so is destroyed before it, while the holder is
      // still alive. Seeing both values true here proves that the clean-up ran before the frame
      // was unwound; they are copied out because the holder is gone afterwards.
      ~Probe() { released = h.released, ran = h.record.HasRun(); }
    } probe{holder, released, ran};
    Throw(exAbort, nullptr, nullptr);
  }),
            nullptr);
  EXPECT_TRUE(released);
  EXPECT_TRUE(ran);
}

TEST_F(ExceptionsTest, AThrowFromARunningCleanupIsUnhandled) {
  EXPECT_DEATH(
      {
        TExceptionHandler handler;
        handler.Run([] {
          CatchHeader cleanup;
          cleanup.kind = kCleanupRecord;
          // A throw from inside a clean-up does not reach the waiting handler. The report names
          // this second exception and not the one that started the dispatch.
          cleanup.procedure = [](void*) { Throw(exDave, nullptr, nullptr); };
          AddExceptionHandler(&cleanup);
          Throw(exAbort, nullptr, nullptr);
        });
      },
      "Unhandled exception evt.ex.dave, warm reboot!\n\\[host\\] machine reset requested");
}

TEST_F(ExceptionsTest, UnhandledThrowsReportBothFormsAndEndTheProcess) {
  // If one of the joined names is a message, the data is printed as text; otherwise the name is
  // printed. That is why -48017, which is no pointer to text, can be thrown as data under the
  // second form.
  EXPECT_DEATH(ThrowMsg("no one listens"), "Unhandled exception: no one listens--warm reboot!\n");
  EXPECT_DEATH(Throw(exStoreError, reinterpret_cast<void*>(-48017), nullptr),
               "Unhandled exception evt.ex.fr.store, warm reboot!\n");
  EXPECT_DEATH(Throw("evt.ex.fr;evt.ex.msg", const_cast<char*>("joined"), nullptr),
               "Unhandled exception: joined--warm reboot!\n");
}

TEST_F(ExceptionsTest, ForeignHostExceptionLeavesTheChainClean) {
  CatchHeader* before = GetExceptionHandler();
  try {
    TExceptionHandler handler;
    // An ordinary C++ exception is not turned into a result of Run. It travels on to the catch
    // below, and the handler's record must still leave the chain.
    handler.Run([] { throw 42; });
  } catch (int) {
  }
  EXPECT_EQ(GetExceptionHandler(), before);
}

TEST_F(ExceptionsTest, OutOfMemoryCarriesMinus10007) {
  TExceptionHandler handler;
  Exception* caught = handler.Run([] { OutOfMemory(); });
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(caught->name, "evt.ex.outofmem");
  // The data is a number held in a pointer, so it is converted back through intptr_t to keep its
  // sign.
  EXPECT_EQ(reinterpret_cast<intptr_t>(caught->data), -10007);
}

}  // namespace
