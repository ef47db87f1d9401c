// Binding host functions to the native table by name and resolving identifiers, with small tables of
// the tests' own; and the system's own table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/NativeBinding.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

Ref HostA(const RefVar&, const RefVar& x) {
  return x;
}
Ref HostB(const RefVar&, const RefVar&) {
  return NILREF;
}

constexpr uint32_t kAbsId = NativeIdentifier(100, 0);
constexpr uint32_t kTwiceId = NativeIdentifier(100, 1);
constexpr uint32_t kLonelyId = NativeIdentifier(100, 2);
constexpr uint32_t kMethodId = NativeIdentifier(100, 3);

const ROMNativeEntry kTestGlobals[] = {
    {"abs", kAbsId, 0x1000, 1, "FAbs"},
    {"twice", kTwiceId, 0x1004, 1, "FShared"},
    {"lonely", kLonelyId, 0x1008, 2, "FLonely"},
};
const ROMNativeEntry kTestMethods[] = {
    {"Shared", kMethodId, 0x100C, 1, "FShared"},
    {"", kAbsId, 0x1000, 1, "FAbs"},  // the same native as a method
};

class NativeBindingTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    SetROMNativeTable(kTestGlobals, 3, kTestMethods, 2);
  }
  void TearDown() override {
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    InterpreterTest::TearDown();
  }
};

TEST_F(NativeBindingTest, ANameBindsEveryRowThatCarriesIt) {
  EXPECT_EQ(ResolveNativeFunction(kAbsId, nullptr), nullptr);  // nothing bound yet
  RegisterNativeFunction("FShared", HostA, 1);
  long count = -1;
  EXPECT_EQ(ResolveNativeFunction(kTwiceId, &count), reinterpret_cast<void*>(HostA));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ResolveNativeFunction(kMethodId, nullptr), reinterpret_cast<void*>(HostA));
  count = -1;
  EXPECT_EQ(ResolveNativeFunction(kLonelyId, &count), nullptr);  // its name was never registered
  EXPECT_EQ(count, -1);
  EXPECT_EQ(ResolveNativeFunction(NativeIdentifier(101, 0), nullptr), nullptr);  // no such row

  RegisterNativeFunction("FShared", HostB, 1);  // the second registration wins
  EXPECT_EQ(ResolveNativeFunction(kTwiceId, nullptr), reinterpret_cast<void*>(HostB));
  EXPECT_EQ(ResolveNativeFunction(kMethodId, nullptr), reinterpret_cast<void*>(HostB));
  RegisterNativeFunction("FUnknown", HostA, 1);  // ignored
  RegisterNativeFunction("fshared", HostA, 1);   // host names are compared exactly
  EXPECT_EQ(ResolveNativeFunction(kTwiceId, nullptr), reinterpret_cast<void*>(HostB));
}

// Identifiers beside bound ones (in no section of the table, past a section's last row, between two
// rows, at and beyond the limit) resolve to nothing while every row of the section is bound.
TEST_F(NativeBindingTest, AnIdentifierOfNoRowResolvesToNothing) {
  RegisterNativeFunction("FAbs", HostA, 1);
  RegisterNativeFunction("FShared", HostA, 1);
  RegisterNativeFunction("FLonely", HostA, 2);
  const uint32_t kNoRows[] = {
      NativeIdentifier(99, 0),
      NativeIdentifier(101, 0),
      NativeIdentifier(100, 4),
      NativeIdentifier(100, 4095),
      kAbsId + 1,
      kAbsId + 2,
      kTwiceId + 3,
      NativeIdentifier(2047, 4095),
      kNativeIdentifierLimit,
      kNativeIdentifierLimit | kAbsId,
      0xFFFFFFFFu,
  };
  for (uint32_t identifier : kNoRows)
    EXPECT_EQ(ResolveNativeFunction(identifier, nullptr), nullptr) << identifier;
  for (uint32_t identifier : {kAbsId, kTwiceId, kLonelyId, kMethodId})
    EXPECT_EQ(ResolveNativeFunction(identifier, nullptr), reinterpret_cast<void*>(HostA)) << identifier;
}

TEST_F(NativeBindingTest, AWrongCountIsReportedAndBoundAnyway) {
  testing::internal::CaptureStderr();
  RegisterNativeFunction("FLonely", HostA, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[frames] FLonely is registered for 3 arguments, the ROM calls it with 2\n");
  long count = 0;
  EXPECT_EQ(ResolveNativeFunction(kLonelyId, &count), reinterpret_cast<void*>(HostA));
  EXPECT_EQ(count, 3);
}

TEST_F(NativeBindingTest, RowsAreFoundByIdentifierGlobalsFirst) {
  const ROMNativeEntry* row = ROMNativeAt(kAbsId);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row, &kTestGlobals[0]);
  EXPECT_EQ(ROMNativeAt(kMethodId), &kTestMethods[0]);
  EXPECT_EQ(ROMNativeAt(NativeIdentifier(101, 0)), nullptr);
}

TEST_F(NativeBindingTest, WithoutROMObjectsBoundGlobalsBecomeGlobalFunctions) {
  InstallHostNatives();  // nothing bound: nothing defined
  EXPECT_EQ(Length(gFunctionFrame), 0);
  RegisterNativeFunction("FAbs", HostA, 1);
  InstallHostNatives();
  RefVar abs(SlotNamed(RefVar(gFunctionFrame), "abs"));
  ASSERT_EQ(FunctionForm(abs), EFunctionForm::kPlainNative);
  EXPECT_EQ(HostFunctionAddress(Slots(abs)[kCFunctionPtrSlot]), reinterpret_cast<void*>(HostA));
  EXPECT_EQ(GetFunctionArgCount(abs), 1);
  EXPECT_EQ(Length(gFunctionFrame), 1);  // method rows never become global functions

  RegisterNativeFunction("FAbs", HostB, 1);
  gROMBuiltinFunctions = AllocateFrame();  // the ROM's objects are loaded: nothing changes
  AddGCRoot(gROMBuiltinFunctions);
  InstallHostNatives();
  abs = SlotNamed(RefVar(gFunctionFrame), "abs");
  EXPECT_EQ(HostFunctionAddress(Slots(abs)[kCFunctionPtrSlot]), reinterpret_cast<void*>(HostA));
}

// More registrations than the smallest room of 64: the table has room for every row, and every
// identifier resolves.
TEST(NativeBindingGrowthTest, ManyRegistrationsAllResolve) {
  std::vector<std::string> names;
  std::vector<ROMNativeEntry> rows;
  constexpr uint32_t kRows = 300;
  names.reserve(kRows);
  for (uint32_t k = 0; k < kRows; ++k)
    names.push_back("FNative" + std::to_string(k));
  for (uint32_t k = 0; k < kRows; ++k)
    rows.push_back({names[k].c_str(), NativeIdentifier(7 + k / 100, k % 100), 0, 1, names[k].c_str()});
  SetROMNativeTable(rows.data(), kRows, nullptr, 0);
  std::vector<char> functions(kRows);
  for (uint32_t k = 0; k < kRows; ++k)
    RegisterNativeFunction(names[k].c_str(), static_cast<void*>(&functions[k]), 1);
  for (uint32_t k = 0; k < kRows; ++k) {
    EXPECT_EQ(ResolveNativeFunction(rows[k].identifier, nullptr), &functions[k]) << k;
    EXPECT_EQ(ROMNativeAt(rows[k].identifier), &rows[k]);
  }
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
}

// The hashes made when the table is compiled are the ones made at run time.
TEST(SystemNativeTableTest, NameHashesMadeWhenCompiledAgreeWithThoseMadeAtRunTime) {
  for (long k = 0; k < kSystemNativeCount; ++k) {
    const ROMNativeEntry& row = kSystemNativeEntries[k];
    volatile const char* name = row.name;  // hashed at run time
    ASSERT_EQ(kSystemNativeNameHashes[k], SymbolHashFunction(const_cast<const char*>(name))) << row.name;
    volatile const char* hostName = row.hostName;
    ASSERT_EQ(kSystemHostNameHashes[k], NativeHostNameHash(const_cast<const char*>(hostName)))
        << row.hostName;
  }
  for (long k = 0; k < kSystemMethodCount; ++k) {
    const ROMNativeEntry& row = kSystemMethodEntries[k];
    volatile const char* hostName = row.hostName;
    ASSERT_EQ(kSystemHostNameHashes[kSystemNativeCount + k],
              NativeHostNameHash(const_cast<const char*>(hostName)))
        << row.hostName;
  }
  EXPECT_EQ(NativeHostNameHash("FAbs"), NativeHostNameHash(std::string("FAbs").c_str()));
}

TEST(SystemNativeTableTest, RowsHaveDistinctIdentifiersAndBindByHostName) {
  EXPECT_EQ(gROMNativeEntries, kSystemNativeEntries);
  std::vector<uint32_t> seen;
  for (long k = 0; k < kSystemNativeCount; ++k) {
    const ROMNativeEntry& row = kSystemNativeEntries[k];
    EXPECT_LT(row.identifier, kNativeIdentifierLimit);
    EXPECT_EQ(row.identifier % 4, 0u);
    for (uint32_t other : seen)
      EXPECT_NE(other, row.identifier) << row.name;
    seen.push_back(row.identifier);
  }
  const ROMNativeEntry* abs = nullptr;
  for (long k = 0; k < kSystemNativeCount; ++k) {
    if (std::string(kSystemNativeEntries[k].hostName) == "FAbs") abs = &kSystemNativeEntries[k];
  }
  ASSERT_NE(abs, nullptr);
  EXPECT_STREQ(abs->name, "abs");
  EXPECT_EQ(abs->argCount, 1);
  RegisterNativeFunction("FAbs", HostA, 1);
  EXPECT_EQ(ResolveNativeFunction(abs->identifier, nullptr), reinterpret_cast<void*>(HostA));
  EXPECT_EQ(ROMNativeAt(abs->identifier), abs);
}

// Start-up installs again after each group of registrations; every install leaves the functions frame as
// setting every bound row in row order would.

const ROMNativeEntry kRepeatGlobals[] = {
    {"abs", kAbsId, 0x1000, 1, "FAbs"},
    {"twice", kTwiceId, 0x1004, 1, "FShared"},
    {"Twice", kLonelyId, 0x1008, 1, "FLonely"},  // the same script name: symbols fold case
};

void* InstalledHost(const char* name) {
  RefVar function(SlotNamed(RefVar(gFunctionFrame), name));
  return FunctionForm(function) == EFunctionForm::kPlainNative
             ? HostFunctionAddress(Slots(function)[kCFunctionPtrSlot])
             : nullptr;
}

TEST_F(NativeBindingTest, InstallingAgainSetsEachSlotAsTheLastBoundRowOfItsNameMakesIt) {
  SetROMNativeTable(kRepeatGlobals, 3, nullptr, 0);
  RegisterNativeFunction("FAbs", HostA, 1);
  RegisterNativeFunction("FLonely", HostB, 1);
  InstallHostNatives();
  EXPECT_EQ(InstalledHost("twice"), reinterpret_cast<void*>(HostB));
  // An earlier row of the same name bound later does not take the slot.
  RegisterNativeFunction("FShared", HostA, 1);
  InstallHostNatives();
  EXPECT_EQ(InstalledHost("twice"), reinterpret_cast<void*>(HostB));
  // A slot changed in between is set again, and a row bound anew takes its new function.
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, RefVar(Intern("abs")), RefVar(MAKEINT(7)));
  RegisterNativeFunction("FLonely", HostA, 1);
  InstallHostNatives();
  EXPECT_EQ(InstalledHost("abs"), reinterpret_cast<void*>(HostA));
  EXPECT_EQ(InstalledHost("twice"), reinterpret_cast<void*>(HostA));
  EXPECT_EQ(GetFunctionArgCount(RefVar(SlotNamed(functions, "abs"))), 1);
  EXPECT_EQ(Length(gFunctionFrame), 2);
}

// An install with no row bound since the last one keeps the natives it made, and still mends what
// changed in the functions frame in between: a slot set to something else or removed, a native
// changed in place; a row bound again takes its new function.
TEST_F(NativeBindingTest, AnInstallWithNothingBoundSinceMendsWhatChangedInBetween) {
  RegisterNativeFunction("FAbs", HostA, 1);
  RegisterNativeFunction("FLonely", HostB, 2);
  InstallHostNatives();
  RefVar functions(gFunctionFrame);
  Ref made = SlotNamed(functions, "abs");
  InstallHostNatives();
  EXPECT_EQ(SlotNamed(functions, "abs"), made);

  SetFrameSlot(functions, RefVar(Intern("abs")), RefVar(MAKEINT(7)));
  InstallHostNatives();
  EXPECT_EQ(InstalledHost("abs"), reinterpret_cast<void*>(HostA));

  RemoveSlot(functions, RefVar(Intern("lonely")));
  InstallHostNatives();
  EXPECT_EQ(InstalledHost("lonely"), reinterpret_cast<void*>(HostB));

  RefVar abs(SlotNamed(functions, "abs"));
  SetArraySlotRef(abs.Get(), kCFunctionNumArgsSlot, MAKEINT(3));
  InstallHostNatives();
  EXPECT_EQ(GetFunctionArgCount(RefVar(SlotNamed(functions, "abs"))), 1);

  ObjectPtr(functions.Get())->Slots()[0] = MAKEINT(9);  // written past the frame's functions
  InstallHostNatives();
  EXPECT_NE(Slots(functions)[0], MAKEINT(9));
  EXPECT_NE(InstalledHost("abs"), nullptr);
  EXPECT_NE(InstalledHost("lonely"), nullptr);

  RegisterNativeFunction("FAbs", HostB, 1);
  InstallHostNatives();
  EXPECT_EQ(InstalledHost("abs"), reinterpret_cast<void*>(HostB));
  EXPECT_EQ(Length(functions), 2);
}

}  // namespace
