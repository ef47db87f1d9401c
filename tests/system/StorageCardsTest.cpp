// Storage cards in a booted world: flash card image files inserted into socket 0 and removed on the
// simulated clock, the card server and the store manager announcing the card's store to a main world
// that mounts and unmounts it, and a script card event handler that answers each prompt from a list.
#include "system/world/StorageCards.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Protocols.h"
#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardEvents.h"
#include "cards-sound/cardservices/CardServer.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "objects/ArraySlots.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "packages/PackageClient.h"
#include "packages/ProtocolParts.h"
#include "packages/StoreDecompressors.h"
#include "packages/StorePackageNatives.h"
#include "packages/StoredPackages.h"
#include "soups/CursorNatives.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreMethods.h"
#include "soups/StoreSoups.h"
#include "soups/StoreStatus.h"
#include "soups/UnionSoups.h"
#include "soups/compression/Compression.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "stores/StoreManager.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/FlashSeries2.h"
#include "system/world/WorldErrors.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/packages/PackageHookScope.h"
#include "tests/support/CardImageFiles.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"
#include "tests/system/StoredDataPackage.h"
#include "tool/Pending.h"

namespace storage_cards_test {

// A second of the simulated clock: detection, recognition and the store manager's round trips end
// well within it.
constexpr unsigned long kSettle = 3686400;

std::string Describe(Ref value) {
  if (ISNIL(value)) return "nil";
  if (ISINT(value)) return std::to_string(RINT(value));
  if (value == TRUEREF) return "true";
  if (IsSymbol(value)) return std::string("'") + SymbolName(value);
  if (IsString(value)) {
    RefVar text(value);
    std::string out = "\"";
    for (const UniChar* c = GetCString(text); *c != 0; ++c)
      out.push_back(static_cast<char>(*c));
    return out + "\"";
  }
  if (IsArray(value)) {
    std::string out = "[";
    for (long i = 0; i < Length(value); ++i)
      out += (i > 0 ? ", " : "") + Describe(GetArraySlotRef(value, i));
    return out + "]";
  }
  if (IsFrame(value)) return "{frame}";
  return "?";
}

Ref Global(const char* name) {
  RefVar globals(gVarFrame);
  RefVar tag(Intern(name));
  return GetFrameSlotRef(globals.Get(), tag.Get());
}

void SetGlobal(const char* name, const RefVar& value) {
  RefVar globals(gVarFrame);
  RefVar tag(Intern(name));
  SetFrameSlot(globals, tag, value);
}

Ref Evaluate(const char* source) {
  RefVar text(MakeString((std::string("func() ") + source).c_str()));
  RefVar function(CompileFunctionString(text));
  return VSCallArguments(function, {});
}

void DefineGlobalFunction(const char* name, const char* source) {
  RefVar text(MakeString(source));
  RefVar function(CompileFunctionString(text));
  RefVar symbol(Intern(name));
  FDefGlobalFn(RefVar(NILREF), symbol, function);
}

// The card event handler of the tests: records each event (a prompt with its error, a store event
// by its symbol) in vars.cardPrompts and answers a prompt with the next answer of vars.cardAnswers
// (NIL when none is left). With vars.throwOnMount set, the first 'StoreMounted throws.
constexpr const char* kHandler = R"(
  func(event, arguments)
  begin
    if not vars.cardPrompts then vars.cardPrompts := [];
    if event = 'StoreMounted or event = 'StoreUnMounted then
      begin
        AddArraySlot(vars.cardPrompts, event);
        if event = 'StoreMounted and vars.throwOnMount then
          begin
            vars.throwOnMount := nil;
            Throw('|evt.ex.fr;type.ref.frame|, {errorCode: -48001, value: nil});
          end;
        return nil;
      end;
    AddArraySlot(vars.cardPrompts, if Length(arguments) > 1 then [event, arguments[1]] else event);
    local answers := vars.cardAnswers;
    if not answers or Length(answers) = 0 then return nil;
    local answer := answers[0];
    ArrayRemoveCount(answers, 0, 1);
    answer
  end)";

// Records the conversion's call.
constexpr const char* kConvert = R"(
  func(store, oldVersion)
  begin
    AddArraySlot(vars.cardPrompts, ['|Convert1.XStore|, oldVersion]);
    nil
  end)";

// ----- The main world of the tests -----

constexpr unsigned long kJobEventId = AEventCode("job ");
std::function<void()> gJob;

class TJobHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) override {
    if (gJob) gJob();
    SetReply(sizeof(TAEvent), event);
  }
};

// The store events as the main world's event handler passes them on: a removal before the reply, an
// insertion after it.
class TStoreEventHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override {
    auto* storeEvent = static_cast<TNewStoreEvent*>(event);
    const unsigned long code = storeEvent->fCode;
    if (code == kVeltEventStoreRemoved) StorageCardRemoved(event);
    SetReply(*size, event);
    if (token != nullptr && token->GetReplyId() != 0) ReplyImmed();
    if (code == kVeltEventStoreInserted) StorageCardInserted(event);
  }
};

class TTestVeltWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TTestVeltWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    // The world makes no forks: a wait for the package manager blocks it instead.
    EnableForking(0);
    fJobs = new TJobHandler;
    if (long result = fJobs->Init(kJobEventId, kSystemEventClass)) return result;
    fStores = new TStoreEventHandler;
    if (long result = fStores->Init(AEventCode("idle"), kSystemEventClass)) return result;
    if (long result = HandleCardEvents()) return result;
    return gCardEventHandler->ReadyToAcceptCardEvents();
  }

 private:
  TJobHandler* fJobs = nullptr;
  TStoreEventHandler* fStores = nullptr;
};

void InWorld(const std::function<void()>& job) {
  gJob = job;
  TUNameServer names;
  unsigned long port = 0, spec = 0;
  ASSERT_EQ(names.Lookup("velt", "TUPort", &port, &spec), 0);
  TAEvent event;
  event.fEventID = kJobEventId;
  TAEvent reply;
  unsigned long size = 0;
  TUPort world(port);
  EXPECT_EQ(world.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &event, sizeof event, 0, 0, 0,
                             &reply, sizeof reply),
            0);
  world.DetachId();
  gJob = nullptr;
}

// The card's store frame among the mounted stores (the last one), or NIL.
Ref CardStore() {
  RefVar stores(GetStores());
  if (!IsArray(stores) || Length(stores) == 0) return NILREF;
  return GetArraySlotRef(stores.Get(), Length(stores) - 1);
}

// ----- Steps -----

enum class EStep { kInsert, kInsertLocked, kRemove, kJob, kSettle };

struct Step {
  EStep kind;
  const char* answers = "[]";  // a script expression: the answers for this step's prompts
  std::function<void()> job = nullptr;
};

Step Insert(const char* answers) {
  return Step{EStep::kInsert, answers};
}
// The card put in with its write-protect switch on.
Step InsertLocked(const char* answers) {
  return Step{EStep::kInsertLocked, answers};
}
Step Remove(const char* answers = "[]") {
  return Step{EStep::kRemove, answers};
}
Step Job(std::function<void()> job) {
  return Step{EStep::kJob, "[]", std::move(job)};
}
// A second of the simulated clock in which the world serves what arrives.
Step Settle() {
  return Step{EStep::kSettle};
}

// After each insertion or removal: the events the handler saw and how many stores are mounted.
void TraceStep(const char* label) {
  InWorld([label] {
    RefVar stores(GetStores());
    KernelTrace("%s %s stores %ld", label, Describe(Global("cardPrompts")).c_str(),
                IsArray(stores) ? Length(stores) : 0L);
    SetGlobal("cardPrompts", RefVar(MakeArray(0)));
  });
}

KernelWorldResult RunCard(const std::vector<Step>& steps) {
  return RunBootedTest(
      [&steps] {
        InitializeCompression();
        InitializeStorePackageDecompressors();
        card_image_files::TemporaryCardFile file("mount");
        ASSERT_EQ(HostCardCreate(file.CPath(), 2, "Mount"), 0);
        ASSERT_EQ(StartCardServer(), 0);
        auto* world = new TTestVeltWorld;
        ASSERT_EQ(world->Init(AEventCode("velt"), true, 16000), 0);
        ASSERT_EQ(StartPSSManager(), 0);
        InWorld([] {
          DefineGlobalFunction("HandleCardEvent", kHandler);
          DefineGlobalFunction("Convert1.XStore", kConvert);
          SetGlobal("cardPrompts", RefVar(MakeArray(0)));
        });
        for (const Step& step : steps) {
          const char* answers = step.answers;
          InWorld([answers] { SetGlobal("cardAnswers", RefVar(Evaluate(answers))); });
          switch (step.kind) {
            case EStep::kInsert:
            case EStep::kInsertLocked:
              ASSERT_EQ(HostCardInsert(0, file.CPath(), step.kind == EStep::kInsertLocked ? 1 : 0), 0);
              Sleep(kSettle);
              TraceStep("in");
              break;
            case EStep::kRemove:
              HostCardRemove(0);
              Sleep(kSettle);
              TraceStep("out");
              break;
            case EStep::kJob:
              InWorld(step.job);
              break;
            case EStep::kSettle:
              Sleep(kSettle);
              break;
          }
        }
      },
      [] {
        BootedWorldOptions options;
        options.stallSeconds = 20;
        options.seconds = 120;
        return options;
      }());
}

std::vector<std::string> Lines(const KernelWorldResult& result) {
  std::vector<std::string> lines;
  for (const std::string& line : result.trace)
    if (line != "main: main" && line != "the run ended") lines.push_back(line);
  return lines;
}

class StorageCardsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    InitQueries();
    SetGlobal("vars", RefVar(gVarFrame));
    HostCardResetSockets();
  }
  void TearDown() override {
    HostCardResetSockets();
    // The soup layer's prototypes lived in this test's heap: the next test starts the layer afresh.
    for (Ref* prototype : {&Rstoreprototype, &Rstorepersistent, &Rplainsoupprototype, &Rplainsouppersistent,
                           &Rindexdescprototype, &Rcursorprototype, &Runionsoupprototype})
      *prototype = NILREF;
    SetInternalStore(nullptr);
    gFollowFaultBlockProc = nullptr;
    ObjectSystemTest::TearDown();
  }
};

// ----- Jobs run in the world between the steps -----

void TraceName() {
  RefVar store(CardStore());
  KernelTrace("name %s", Describe(StoreGetName(store)).c_str());
}
void TraceVersion() {
  RefVar store(CardStore());
  long version = 0;
  GetStoreVersion(StoreFromWrapper(store), &version);
  KernelTrace("version %ld", version);
}
void SetOldVersion() {
  RefVar store(CardStore());
  EXPECT_EQ(SetStoreVersion(store, 3), 0);
}
void SetPassword() {
  RefVar store(CardStore());
  RefVar none(NILREF);
  RefVar password(MakeString("secret"));
  StoreSetPassword(store, none, password);
}
void ThrowOnNextMount() {
  SetGlobal("throwOnMount", RefVar(TRUEREF));
}
void MarkSlotBusyForAPackage() {
  Evaluate("MarkSlotBusy('test, 0, \"Busy package\")");
}
// Busy for a reason that has no name: IsSlotBusy answers 'because.
void MarkSlotBusyWithoutAName() {
  Evaluate("MarkSlotBusy('test, 0, nil)");
  KernelTrace("busy %s", Describe(Evaluate("IsSlotBusy(0)")).c_str());
}

// A card flash whose programming voltage is bad (status bit 7), as a package's driver may report.
class TBadVppFlash : public TFlashSeries2 {
 public:
  unsigned long VppStatus() override { return 0x80; }
};

// The card's store, mounted, is unmounted and mounted again as the card's insertion mounts it, its
// store information naming a driver with a bad programming voltage; the prompts of both are traced.
void RemountWithBadVpp() {
  RefVar storeObject(CardStore());
  TStore* store = StoreFromWrapper(storeObject);
  SPSSStoreInfo* info = PSSStoreInfo(store);
  ASSERT_NE(info, nullptr);
  TBadVppFlash bad;
  const uint64_t driver = info->description;
  info->description = reinterpret_cast<uintptr_t>(static_cast<TFlash*>(&bad));
  UnmountStore(store);
  KernelTrace("mounted %ld", MountStore(store, info));
  info->description = driver;
  RefVar stores(GetStores());
  KernelTrace("bad vpp %s stores %ld", Describe(Global("cardPrompts")).c_str(),
              IsArray(stores) ? Length(stores) : 0L);
  SetGlobal("cardPrompts", RefVar(MakeArray(0)));
}

struct MountRow {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// A card formatted and mounted, then removed: the start of the rows about formatted cards.
std::vector<Step> Formatted(std::vector<Step> then, std::function<void()> before = nullptr) {
  std::vector<Step> steps = {Insert("[true]")};
  if (before) steps.push_back(Job(before));
  steps.push_back(Remove());
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

const std::vector<std::string> kFormattedLines = {"in ['Format?, 'StoreMounted] stores 1",
                                                  "out ['CardRemoved, 'StoreUnMounted] stores 0"};

std::vector<std::string> AfterFormatted(std::vector<std::string> lines) {
  std::vector<std::string> all = kFormattedLines;
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

std::vector<MountRow> MountRows() {
  return {
      {"UnformattedYesFormatsAndNamesTheStore",
       {Insert("[true]"), Job(TraceName), Job(TraceVersion), Remove()},
       {"in ['Format?, 'StoreMounted] stores 1", "name \"Storage card\"", "version 4",
        "out ['CardRemoved, 'StoreUnMounted] stores 0"}},
      {"UnformattedNoLeavesItUnmounted", {Insert("[nil]")}, {"in ['Format?] stores 0"}},
      {"UnformattedYankedLeavesItUnmounted", {Insert("['cardYanked]")}, {"in ['Format?] stores 0"}},
      {"FormattedKeptMountsWithoutTheConversionQuestion", Formatted({Insert("[nil]"), Job(TraceName)}),
       AfterFormatted(
           {"in ['FormatWithExtremePrejudice?, 'StoreMounted] stores 1", "name \"Storage card\""})},
      {"FormattedYankedAtTheFormatQuestion", Formatted({Insert("['cardYanked]")}),
       AfterFormatted({"in ['FormatWithExtremePrejudice?] stores 0"})},
      {"PasswordRightMounts", Formatted({Insert("[nil, \"secret\"]")}, SetPassword),
       AfterFormatted({"in ['FormatWithExtremePrejudice?, 'CheckPassword, 'StoreMounted] stores 1"})},
      {"PasswordWrongIsRefused", Formatted({Insert("[nil, \"guess\"]")}, SetPassword),
       AfterFormatted({"in ['FormatWithExtremePrejudice?, 'CheckPassword, 'BadPassword] stores 0"})},
      {"PasswordNotGivenIsRefused", Formatted({Insert("[nil, nil]")}, SetPassword),
       AfterFormatted({"in ['FormatWithExtremePrejudice?, 'CheckPassword] stores 0"})},
      {"Version3ConvertedBecomesVersion4",
       Formatted({Insert("[nil, true]"), Job(TraceVersion)}, SetOldVersion),
       AfterFormatted({"in ['FormatWithExtremePrejudice?, 'Convert1.XCard?, ['Convert1.XStore, 3], "
                       "'StoreMounted] stores 1",
                       "version 4"})},
      {"Version3RefusedIsNotMounted", Formatted({Insert("[nil, nil]")}, SetOldVersion),
       AfterFormatted({"in ['FormatWithExtremePrejudice?, 'Convert1.XCard?, ['MiscCardError, -48029]] "
                       "stores 0"})},
      {"Version3YankedIsNotMounted", Formatted({Insert("[nil, 'cardYanked]")}, SetOldVersion),
       AfterFormatted({"in ['FormatWithExtremePrejudice?, 'Convert1.XCard?] stores 0"})},
      {"AMountThatThrowsFormatsWhenTheUserSaysYes",
       Formatted({Job(ThrowOnNextMount), Insert("[nil, true]"), Job(TraceName)}),
       AfterFormatted({"in ['FormatWithExtremePrejudice?, 'StoreMounted, ['FormatAfterMountError?, -48001], "
                       "'StoreMounted] stores 1",
                       "name \"Storage card\""})},
      {"AMountThatThrowsStaysUnmountedWhenTheUserSaysNo",
       Formatted({Job(ThrowOnNextMount), Insert("[nil, nil]")}),
       AfterFormatted({"in ['FormatWithExtremePrejudice?, 'StoreMounted, ['FormatAfterMountError?, -48001]] "
                       "stores 0"})},
      {"ALockedBlankCardIsNotOfferedTheFormat",
       {InsertLocked("[true]")},
       {"in ['FormatLockedCard] stores 0"}},
      {"ALockedFormattedCardMountsAsItIsWithoutTheFormatQuestion",
       Formatted({InsertLocked("[true]"), Job(TraceName), Job(TraceVersion), Remove()}),
       AfterFormatted({"in ['StoreMounted] stores 1", "name \"Storage card\"", "version 4",
                       "out ['CardRemoved, 'StoreUnMounted] stores 0"})},
      {"ALockedOldCardMountsLockedWithoutTheConversionQuestion",
       Formatted({InsertLocked("[true]"), Job(TraceVersion)}, SetOldVersion),
       AfterFormatted({"in ['StoreMounted] stores 1", "version 3"})},
      {"ALockedCardWhoseMountThrowsIsReportedAndNotFormatted",
       Formatted({Job(ThrowOnNextMount), InsertLocked("[true]")}),
       AfterFormatted({"in ['StoreMounted, ['LockedCardMountError, -48001]] stores 0"})},
      {"ABadProgrammingVoltageIsReportedBeforeTheMount",
       {Insert("[true]"), Step{EStep::kJob, "[nil, true]", RemountWithBadVpp}},
       {"in ['Format?, 'StoreMounted] stores 1", "mounted 0",
        "bad vpp ['StoreUnMounted, 'FormatWithExtremePrejudice?, 'FlashCardBadVpp, 'StoreMounted] stores 1"}},
      {"ABadProgrammingVoltageAnsweredYankedIsNotMounted",
       {Insert("[true]"), Step{EStep::kJob, "[nil, 'cardYanked]", RemountWithBadVpp}},
       {"in ['Format?, 'StoreMounted] stores 1", "mounted 0",
        "bad vpp ['StoreUnMounted, 'FormatWithExtremePrejudice?, 'FlashCardBadVpp] stores 0"}},
      {"RemovedWhileBusyForNoNamedReasonStaysMounted",
       {Insert("[true]"), Job(MarkSlotBusyWithoutAName), Remove(), Job(TraceName)},
       {"in ['Format?, 'StoreMounted] stores 1", "busy 'because", "out ['CardRemoved] stores 1",
        "name \"Storage card\""}},
      {"RemovedWhileAPackageOnItIsBusyStaysMounted",
       {Insert("[true]"), Job(MarkSlotBusyForAPackage), Remove(), Job(TraceName), Insert("[]"),
        Job(TraceName)},
       {"in ['Format?, 'StoreMounted] stores 1", "out ['CardRemoved] stores 1", "name \"Storage card\"",
        "in [] stores 1", "name \"Storage card\""}},
  };
}

class StorageCardMounting : public StorageCardsTest, public ::testing::WithParamInterface<MountRow> {};

TEST_P(StorageCardMounting, PromptsAndMountedStoresFollowTheAnswers) {
  const MountRow& row = GetParam();
  KernelWorldResult result = RunCard(row.steps);
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), row.expected) << result.errors;
}

INSTANTIATE_TEST_SUITE_P(Cards, StorageCardMounting, ::testing::ValuesIn(MountRows()),
                         [](const ::testing::TestParamInfo<MountRow>& info) { return info.param.name; });

// The card server's notices reach the scripts as prompts by their kind, and each is answered with
// code 2 for its socket in a reply of the whole 368-byte card message.
TEST_F(StorageCardsTest, CardNoticesBecomePromptsByKind) {
  KernelWorldResult result = RunCard({Job([] {
    struct Notice {
      unsigned long kind;
      long value;
    };
    for (const Notice& notice :
         {Notice{kCardMsgFailed, -8001}, Notice{kCardMsgFailed, -10501}, Notice{kCardMsgCardRemoved, 0},
          Notice{kCardMsgStatus, 0}, Notice{kCardMsgStatus, 1}, Notice{kCardMsgStatus, 3},
          Notice{kCardMsgNothing, 0}}) {
      TCardMessage message;
      message.MessageStuff(notice.kind, 1, static_cast<unsigned long>(notice.value));
      unsigned long size = sizeof message;
      gCardEventHandler->AEHandlerProc(nullptr, &size, &message);
      KernelTrace("%lu %ld: %s reply %lu/%lu/%lu", notice.kind, notice.value,
                  Describe(Global("cardPrompts")).c_str(), message.fCode, message.fSocket, message.fResult);
      SetGlobal("cardPrompts", RefVar(MakeArray(0)));
    }
  })});
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  std::vector<std::string> expected = {
      "3 -8001: ['SRAMCardReplaceBattery] reply 2/1/0",
      "3 -10501: [['MiscCardError, -10501]] reply 2/1/0",
      "51 0: ['CardRemoved] reply 2/1/0",
      "105 0: ['SRAMCardReplaceBattery] reply 2/1/0",
      "105 1: ['SRAMCardLowBattery] reply 2/1/0",
      "105 3: [] reply 2/1/0",
      "56 0: [] reply 2/1/0",
  };
  EXPECT_EQ(Lines(result), expected) << result.errors;
  static_assert(sizeof(TCardMessage) == 368);
}

// An exception of the card event handler is shown to the user (the world's exception notice) and the
// notice is answered all the same; a release notice (111) that answers no unmount of the world names
// no callback of it: nothing is prompted and it is not answered.
void ReportException(Exception* exception) {
  KernelTrace("reported %s", exception->name);
}

TEST_F(StorageCardsTest, AnExceptionInACardNoticeIsReportedAndTheNoticeStillAnswered) {
  gCardEventExceptionNotify = ReportException;
  KernelWorldResult result = RunCard({Job([] {
    DefineGlobalFunction("HandleCardEvent", R"(func(event, arguments) begin
        if not vars.cardPrompts then vars.cardPrompts := [];
        AddArraySlot(vars.cardPrompts, event);
        Throw('|evt.ex.msg|, "the handler failed")
      end)");
    for (unsigned long kind : {kCardMsgCardRemoved, kCardMsgRelease}) {
      TCardMessage message;
      message.MessageStuff(kind, 1, 0);
      unsigned long size = sizeof message;
      gCardEventHandler->AEHandlerProc(nullptr, &size, &message);
      KernelTrace("%lu: %s reply %lu/%lu/%lu", kind, Describe(Global("cardPrompts")).c_str(), message.fCode,
                  message.fSocket, message.fResult);
      SetGlobal("cardPrompts", RefVar(MakeArray(0)));
    }
  })});
  gCardEventExceptionNotify = nullptr;
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{"reported evt.ex.msg", "51: ['CardRemoved] reply 2/1/0",
                                                     "111: [] reply 111/1/0"}))
      << result.errors;
}

// An unmount asked of the card server calls its callback with the server's result once the reply is
// in; the request is released first, and the callback's exception is reported after that.
TEST_F(StorageCardsTest, AnUnmountsCallbackGetsTheResultAndItsExceptionIsReportedAfterTheRelease) {
  gCardEventExceptionNotify = [](Exception* exception) {
    KernelTrace("reported %s, unmounts waiting %ld", exception->name,
                gCardEventHandler->OutstandingUnmounts());
  };
  KernelWorldResult result =
      RunCard({Insert("[true]"), Job([] {
                 RefVar text(MakeString(R"(func(result) begin
                                            vars.unmounted := result;
                                            Throw('|evt.ex.msg|, "the callback failed")
                                          end)"));
                 RefVar callback(CompileFunctionString(text));
                 long sent = gCardEventHandler->SendUnmount(0, callback);
                 KernelTrace("sent %ld, waiting %ld", sent, gCardEventHandler->OutstandingUnmounts());
               }),
               Settle(), Job([] {
                 KernelTrace("callback got %s, waiting %ld", Describe(Global("unmounted")).c_str(),
                             gCardEventHandler->OutstandingUnmounts());
               })});
  gCardEventExceptionNotify = nullptr;
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{
                               "in ['Format?, 'StoreMounted] stores 1", "sent 0, waiting 1",
                               "reported evt.ex.msg, unmounts waiting 0", "callback got 0, waiting 0"}))
      << result.errors;
}

// ----- Packages kept on a card's store -----

// The installed packages, each as its name and whether it lives on the card's store.
void TracePackages(const char* label) {
  RefVar card(CardStore());
  TStore* cardStore = IsFrame(card) ? StoreFromWrapper(card) : nullptr;
  std::string text;
  TPMIterator packages;
  for (long walked = packages.Init(); walked == 0 && packages.More(); walked = packages.NextPackage()) {
    TStore* home = nullptr;
    unsigned long root = 0;
    const bool onCard =
        IdToStore(packages.fPackageId, &home, &root) == 0 && home != nullptr && home == cardStore;
    text += " " + std::string(packages.fName, packages.fName + Ustrlen(packages.fName)) +
            (onCard ? " on the card" : " elsewhere");
  }
  packages.Done();
  KernelTrace("%s packages:%s", label, text.c_str());
}

// A package of one data part kept on the card's store.
void KeepAPackageOnTheCard() {
  RefVar card(CardStore());
  unsigned long id = 0;
  const long kept = KeepDataPackageOn(card, u"card:TEST", &id);
  KernelTrace("kept %ld, installed %d", kept, static_cast<int>(id != 0));
}

// The script card handler of the tests that keep packages on cards: the store events go to the
// system's own card handler, which makes a mounted store's packages available and an unmounted one's
// unavailable; 'Format? is answered yes, every other prompt no (a formatted card is kept as it is).
constexpr const char* kPackageHandler = R"(
  func(event, arguments)
  begin
    if not vars.cardPrompts then vars.cardPrompts := [];
    AddArraySlot(vars.cardPrompts, if Length(arguments) > 1 then [event, arguments[1]] else event);
    if event = 'StoreMounted or event = 'StoreUnMounted then call vars.systemCardEvent with (event, arguments)
    else event = '|Format?|
  end)";

void HandleCardsWithPackages() {
  // The system's handler calls the package and soup natives.
  RegisterAllNatives();
  ASSERT_GT(gMagicPointerTableCounts[0], kROMIndex_handlecardevent);
  SetGlobal("systemCardEvent", RefVar(gMagicPointerTables[0][kROMIndex_handlecardevent]));
  DefineGlobalFunction("HandleCardEvent", kPackageHandler);
}

// A package kept on a card's store is installed from there and lives on the card; it goes when the
// card is pulled out, and comes back from the store's package directory when the card is put back.
TEST_F(StorageCardsTest, APackageKeptOnACardComesAndGoesWithTheCard) {
  PackageHookScope hooks;
  KernelWorldResult result = RunCard(
      {Job(HandleCardsWithPackages), Insert("[]"), Job(KeepAPackageOnTheCard),
       Job([] { TracePackages("kept"); }), Remove(), Job([] { TracePackages("pulled"); }), Insert("[]"),
       Job([] { TracePackages("back"); }), Remove(), Job([] { TracePackages("pulled again"); })});
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{
                               "in ['Format?, 'StoreMounted] stores 1",
                               "kept 0, installed 1",
                               "kept packages: card:TEST on the card",
                               "out ['CardRemoved, 'StoreUnMounted] stores 0",
                               "pulled packages:",
                               "in ['FormatWithExtremePrejudice?, 'StoreMounted] stores 1",
                               "back packages: card:TEST on the card",
                               "out ['CardRemoved, 'StoreUnMounted] stores 0",
                               "pulled again packages:",
                           }))
      << result.errors;
}

// A package on the card whose protocol has an instance in use cannot be let go: pulling the card out
// asks for it back and leaves its store mounted, with the package installed from it; put back, the
// card is taken as it is, and once the instance is gone the card comes out with its store and the
// package.
class TCardHeldProto : public TProtocol {};

class TCardHeld : public TCardHeldProto {
 public:
  static const TClassInfo kClassInfo;
};

constinit const TClassInfo TCardHeld::kClassInfo = MakeClassInfo<TCardHeld>("TCardHeld", "TCardHeldProto");

TProtocol* gHeldInstance = nullptr;

void KeepAProtocolPackageOnTheCard() {
  TestPackage package;
  package.name = u"held:TEST";
  TestPart part;
  part.type = TestCode("prot");
  part.flags = 0x10;
  part.data = ProtocolClassCode("TCardHeld", "TCardHeldProto");
  package.parts = {part};
  TChunkPipe pipe(BuildPackage(package).bytes, {600});
  RefVar card(CardStore());
  unsigned long id = 0;
  const long kept = NewPackage(&pipe, card, &id);
  gHeldInstance = NewByName("TCardHeldProto", "TCardHeld");
  KernelTrace("kept %ld, installed %d, in use %d", kept, static_cast<int>(id != 0),
              static_cast<int>(gHeldInstance != nullptr));
}

void LetTheProtocolGo() {
  if (gHeldInstance != nullptr) gHeldInstance->Delete();
  gHeldInstance = nullptr;
}

TEST_F(StorageCardsTest, APackageOnTheCardWhoseProtocolIsInUseKeepsTheCardsStoreMounted) {
  PackageHookScope hooks;
  RegisterProtocolStandIn(&TCardHeld::kClassInfo);
  KernelWorldResult result =
      RunCard({Job(HandleCardsWithPackages), Insert("[]"), Job(KeepAProtocolPackageOnTheCard), Remove(),
               Job([] { TracePackages("in use"); }), Insert("[]"), Job([] { TracePackages("back"); }),
               Job(LetTheProtocolGo), Remove(), Job([] { TracePackages("let go"); })});
  ClearProtocolStandIns();
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{
                               "in ['Format?, 'StoreMounted] stores 1",
                               "kept 0, installed 1, in use 1",
                               "out ['CardRemoved] stores 1",
                               "in use packages: held:TEST on the card",
                               "in [] stores 1",
                               "back packages: held:TEST on the card",
                               "out ['CardRemoved, 'StoreUnMounted] stores 0",
                               "let go packages:",
                           }))
      << result.errors;
}

}  // namespace storage_cards_test
