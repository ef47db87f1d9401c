// Binding host functions to the native table by name and resolving identifiers, with small tables of
// the tests' own; and the system's own table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/NativeBinding.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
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
    RegisterNativeFunction(SHostName(names[k].c_str()), static_cast<void*>(&functions[k]), 1);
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
  for (long k = 0; k < kSystemNativeCount; ++k) {
    volatile const char* name = kSystemNativeEntries[k].name;
    ASSERT_EQ(kSystemNativeNameTableHashes[k], SymbolTableHash(const_cast<const char*>(name)))
        << kSystemNativeEntries[k].name;
  }
}

// Each row's host name's key (hash and length) made when the table is compiled is the one a name made at
// run time carries; a literal's, made when its caller is compiled, is too.
TEST(SystemNativeTableTest, NameKeysMadeWhenCompiledAgreeWithThoseMadeAtRunTime) {
  for (long k = 0; k < kSystemNativeCount + kSystemMethodCount; ++k) {
    const ROMNativeEntry& row =
        k < kSystemNativeCount ? kSystemNativeEntries[k] : kSystemMethodEntries[k - kSystemNativeCount];
    std::string hostName(static_cast<const char*>(row.hostName));
    SHostName made(hostName.c_str());
    ASSERT_EQ(made.length, hostName.size()) << hostName;
    ASSERT_EQ(kSystemHostNameKeys[k], made.Key()) << hostName;
    ASSERT_EQ(kSystemHostNameKeys[k] >> 32, kSystemHostNameHashes[k]) << hostName;
  }
  constexpr SHostName kLiteral = "FAbs";  // made as a registration's literal is
  static_assert(kLiteral.length == 4);
  EXPECT_EQ(kLiteral.Key(), SHostName(std::string("FAbs").c_str()).Key());
  EXPECT_EQ(SHostName(std::string("").c_str()).length, 0u);
}

// The name index and the sections made when the table is compiled hold every row where the run-time
// ones would: each row in its hash's bucket's chain, chains in increasing row order, each identifier
// within its section's positions; and the distinct-names flag agrees with comparing the names here.
TEST(SystemNativeTableTest, NameIndexAndSectionsMadeWhenCompiledHoldEveryRow) {
  long rows = kSystemNativeCount + kSystemMethodCount;
  ASSERT_EQ(kSystemHostNameBucketCount & (kSystemHostNameBucketCount - 1), 0);
  ASSERT_GE(kSystemHostNameBucketCount, 2 * rows);
  std::vector<int> reached(static_cast<size_t>(rows), 0);
  for (long bucket = 0; bucket < kSystemHostNameBucketCount; ++bucket) {
    long previous = -1;
    for (uint32_t link = kSystemHostNameBuckets[bucket]; link != 0; link = kSystemHostNameLinks[link - 1]) {
      long row = static_cast<long>(link) - 1;
      ASSERT_LT(row, rows);
      ASSERT_GT(row, previous);
      EXPECT_EQ(static_cast<long>(kSystemHostNameHashes[row] & (kSystemHostNameBucketCount - 1)), bucket);
      ++reached[static_cast<size_t>(row)];
      previous = row;
    }
  }
  for (long row = 0; row < rows; ++row)
    EXPECT_EQ(reached[static_cast<size_t>(row)], 1) << row;

  uint32_t next = 0;
  for (uint32_t section = 0; section < (kNativeIdentifierLimit >> 14); ++section) {
    EXPECT_EQ(kSystemNativeSections[section].start, next);
    next += kSystemNativeSections[section].length;
  }
  EXPECT_EQ(next, kSystemNativePositionCount);
  for (long row = 0; row < rows; ++row) {
    uint32_t identifier = row < kSystemNativeCount
                              ? kSystemNativeEntries[row].identifier
                              : kSystemMethodEntries[row - kSystemNativeCount].identifier;
    EXPECT_LT((identifier & ((1u << 14) - 1)) >> 2, kSystemNativeSections[identifier >> 14].length) << row;
    EXPECT_EQ(kSystemRowPositions[row],
              kSystemNativeSections[identifier >> 14].start + ((identifier & ((1u << 14) - 1)) >> 2))
        << row;
  }

  std::vector<const char*> names;
  for (long k = 0; k < kSystemNativeCount; ++k)
    names.push_back(kSystemNativeEntries[k].name);
  std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return symcmp(a, b) < 0; });
  bool distinct = true;
  for (size_t k = 1; k < names.size(); ++k)
    distinct = distinct && symcmp(names[k - 1], names[k]) != 0;
  EXPECT_EQ(kSystemNativeNamesDistinct, distinct);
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

TEST(SystemNativeTableTest, BindingsForgottenStayForgottenWhenTheTableIsMadeAgain) {
  const ROMNativeEntry* abs = nullptr;
  const ROMNativeEntry* other = nullptr;
  for (long k = 0; k < kSystemNativeCount; ++k) {
    std::string host(kSystemNativeEntries[k].hostName);
    if (host == "FAbs") abs = &kSystemNativeEntries[k];
    if (other == nullptr && !host.empty() && host != "FAbs") other = &kSystemNativeEntries[k];
  }
  ASSERT_NE(abs, nullptr);
  ASSERT_NE(other, nullptr);
  for (int round = 0; round < 3; ++round) {
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    RegisterNativeFunction("FAbs", HostA, 1);
    ASSERT_EQ(ResolveNativeFunction(abs->identifier, nullptr), reinterpret_cast<void*>(HostA));
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    RegisterNativeFunction(SHostName(static_cast<const char*>(other->hostName)), HostB, other->argCount);
    EXPECT_EQ(ResolveNativeFunction(abs->identifier, nullptr), nullptr) << round;
    EXPECT_EQ(ResolveNativeFunction(other->identifier, nullptr), reinterpret_cast<void*>(HostB)) << round;
  }
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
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

// The host function that the native named so in the functions frame calls: its own, or the one bound
// to the identifier it carries.
void* CalledHost(const char* name) {
  RefVar function(SlotNamed(RefVar(gFunctionFrame), name));
  if (FunctionForm(function) != EFunctionForm::kPlainNative) return nullptr;
  Ref word = Slots(function)[kCFunctionPtrSlot];
  return IsROMNativeReference(word) ? ResolveNativeFunction(static_cast<uint32_t>(word), nullptr)
                                    : HostFunctionAddress(word);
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

// Whichever word of a native is written in place between two installs (its class, any of its slots,
// the documentation slot while natives carry one, its header's flags), the second install finds the
// frame changed and leaves the name holding a native of its bound function and count, as it made it.
TEST_F(NativeBindingTest, AnInstallMendsANativeWrittenInPlaceWhicheverWordChanged) {
  struct SCase {
    const char* what;
    bool docStrings;
    long slot;  // -1: the class word; -2: the header's flags
    Ref value;
  };
  const SCase cases[] = {
      {"the marker slot", false, 0, MAKEINT(1)},
      {"the function slot", false, kCFunctionPtrSlot, MAKEINT(2)},
      {"the count slot", false, kCFunctionNumArgsSlot, MAKEINT(5)},
      {"the class word", false, -1, MAKEINT(3)},
      {"the header's flags", false, -2, 0},
      {"the marker slot, documented", true, 0, MAKEINT(1)},
      {"the count slot, documented", true, kCFunctionNumArgsSlot, MAKEINT(4)},
      {"the documentation slot", true, kCFunctionDocSlot, MAKEINT(6)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetROMNativeTable(kTestGlobals, 3, kTestMethods, 2);
    gUseCFunctionDocStrings = c.docStrings;
    RegisterNativeFunction("FAbs", HostA, 1);
    RegisterNativeFunction("FLonely", HostB, 2);
    InstallHostNatives();
    InstallHostNatives();
    RefVar functions(gFunctionFrame);
    RefVar made(SlotNamed(functions, "abs"));
    ObjHeader* native = ObjectPtr(made.Get());
    ASSERT_EQ(UnsafeArrayLength(native), c.docStrings ? kCFunctionDocSlot + 1 : kCFunctionNumArgsSlot + 1);
    if (c.slot >= 0) {
      native->Slots()[c.slot] = c.value;
    } else if (c.slot == -1) {
      native->objClass = c.value;
    } else {
      native->SetFlags(native->Flags() | kObjLocked);
    }
    InstallHostNatives();
    RefVar now(SlotNamed(functions, "abs"));
    EXPECT_NE(now.Get(), made.Get());
    EXPECT_EQ(InstalledHost("abs"), reinterpret_cast<void*>(HostA));
    EXPECT_EQ(GetFunctionArgCount(now), 1);
    EXPECT_EQ(InstalledHost("lonely"), reinterpret_cast<void*>(HostB));
    // Nothing changed since: the next install keeps what this one made.
    InstallHostNatives();
    EXPECT_EQ(SlotNamed(functions, "abs"), now.Get());
    native = ObjectPtr(made.Get());
    native->SetFlags(native->Flags() & ~kObjLocked);
  }
  gUseCFunctionDocStrings = false;
}

// Binding a row again to the function and count it has changes nothing; the same function with another
// count is a new binding, which the next install makes.
TEST_F(NativeBindingTest, ARowBoundAgainToItsFunctionKeepsItsNativeAndAnotherCountIsMadeAnew) {
  RegisterNativeFunction("FAbs", HostA, 1);
  InstallHostNatives();
  RefVar functions(gFunctionFrame);
  Ref made = SlotNamed(functions, "abs");
  RegisterNativeFunction("FAbs", HostA, 1);
  InstallHostNatives();
  EXPECT_EQ(SlotNamed(functions, "abs"), made);
  long argCount = 0;
  EXPECT_EQ(ResolveNativeFunction(kAbsId, &argCount), reinterpret_cast<void*>(HostA));
  EXPECT_EQ(argCount, 1);

  RegisterNativeFunction("FAbs", HostA, 2);  // reported: the row says 1
  EXPECT_EQ(ResolveNativeFunction(kAbsId, &argCount), reinterpret_cast<void*>(HostA));
  EXPECT_EQ(argCount, 2);
  InstallHostNatives();
  EXPECT_EQ(GetFunctionArgCount(RefVar(SlotNamed(functions, "abs"))), 2);
}

// With the system's table, whose global rows' names are distinct, an install that finds the functions
// frame as the last install left it looks only at the rows bound or rebound since, and one that walks
// every row passes over those whose slots hold natives carrying their own identifiers (as the ROM's
// do). A seeded random sequence of bindings, installs and changes to the frame checks after every
// install that each bound row's name holds a native calling its bound function with its count, and
// that the frame holds nothing else, as an install walking every row and looking each name up leaves it.
class SystemNativeInstallTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
  }
  void TearDown() override {
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    InterpreterTest::TearDown();
  }
};

TEST_F(SystemNativeInstallTest, EveryInstallLeavesEachBoundRowsNameHoldingItsNative) {
  std::mt19937 random(135);
  std::vector<long> pool;
  while (pool.size() < 48) {
    long row = static_cast<long>(random() % static_cast<uint32_t>(kSystemNativeCount));
    if (std::find(pool.begin(), pool.end(), row) == pool.end()) pool.push_back(row);
  }
  std::vector<bool> bound(pool.size(), false);
  void* const hosts[] = {reinterpret_cast<void*>(HostA), reinterpret_cast<void*>(HostB)};
  auto bind = [&](size_t k) {
    const ROMNativeEntry& row = kSystemNativeEntries[pool[k]];
    RegisterNativeFunction(SHostName(row.hostName), hosts[random() % 2], row.argCount);
    bound[k] = true;
  };
  auto check = [&](int step) {
    RefVar functions(gFunctionFrame);
    long expected = 0;
    for (size_t k = 0; k < pool.size(); ++k) {
      if (!bound[k]) continue;
      ++expected;
      const ROMNativeEntry& row = kSystemNativeEntries[pool[k]];
      long count = -1;
      void* function = ResolveNativeFunction(row.identifier, &count);
      ASSERT_EQ(CalledHost(row.name), function) << "step " << step << ": " << row.name;
      ASSERT_EQ(GetFunctionArgCount(RefVar(SlotNamed(functions, row.name))), count) << row.name;
    }
    ASSERT_EQ(Length(functions), expected) << "step " << step;
  };
  for (size_t k = 0; k < pool.size() / 2; ++k)
    bind(k);
  InstallHostNatives();
  check(0);
  for (int step = 1; step <= 400; ++step) {
    size_t k = random() % pool.size();
    switch (random() % 6) {
      case 0:
      case 1:
      case 2:  // a row bound or bound again, most often
        bind(k);
        break;
      case 3:  // the frame changed in between
        if (bound[k]) {
          RefVar functions(gFunctionFrame);
          const ROMNativeEntry& row = kSystemNativeEntries[pool[k]];
          RefVar tag(Intern(row.name));
          switch (random() % 4) {
            case 0:
              SetFrameSlot(functions, tag, RefVar(MAKEINT(step)));
              break;
            case 1:
              RemoveSlot(functions, tag);
              break;
            default: {
              // A native carrying an identifier, as the ROM's natives do: its own row's or another's,
              // with the count bound or another.
              const ROMNativeEntry& carried =
                  random() % 2 == 0 ? row : kSystemNativeEntries[pool[random() % pool.size()]];
              long count = 0;
              if (ResolveNativeFunction(carried.identifier, &count) == nullptr) count = carried.argCount;
              RefVar native(MakeCFunction(reinterpret_cast<void*>(HostA),
                                          count + static_cast<long>(random() % 2), nullptr));
              SetArraySlotRef(native.Get(), kCFunctionPtrSlot, static_cast<Ref>(carried.identifier));
              SetFrameSlot(functions, tag, native);
              break;
            }
          }
        }
        break;
      default:
        InstallHostNatives();
        check(step);
        if (::testing::Test::HasFatalFailure()) return;
        break;
    }
  }
  InstallHostNatives();
  check(401);
}

// The global rows' map order made when the table is compiled is every row once, in the order of their
// names' symbols as a sorted frame map holds them.
TEST_F(SystemNativeInstallTest, TheRowsMapOrderMadeWhenCompiledIsTheirSymbolsOrder) {
  std::vector<bool> seen(static_cast<size_t>(kSystemNativeCount), false);
  Ref previous = NILREF;
  for (long n = 0; n < kSystemNativeCount; ++n) {
    uint32_t row = kSystemGlobalRowsInMapOrder[n];
    ASSERT_LT(row, static_cast<uint32_t>(kSystemNativeCount));
    ASSERT_FALSE(seen[row]) << row;
    seen[row] = true;
    Ref symbol = Intern(kSystemNativeEntries[row].name);
    if (NOTNIL(previous)) {
      ASSERT_LT(SymbolCompare(previous, symbol), 0) << kSystemNativeEntries[row].name;
    }
    previous = symbol;
  }
}

// An install leaves the functions frame as setting each bound row's slot in turn (in row order) to a
// native made for it would: the same slots in the same order under a map of the same kind, each native
// of the same class, slots and flags. Below the size at which a map sorts itself the slots lie in the
// order set; from it on, in the map's order, which the install's batch is given in.
// Forgets every binding and gives the functions frame a new, empty frame; answers every global row of
// the system's table, shuffled.
std::vector<long> StartAfresh(std::mt19937& random) {
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
  gFunctionFrame = AllocateFrame();
  std::vector<long> rows(static_cast<size_t>(kSystemNativeCount));
  for (long k = 0; k < kSystemNativeCount; ++k)
    rows[static_cast<size_t>(k)] = k;
  std::shuffle(rows.begin(), rows.end(), random);
  return rows;
}

// Expects made and expected to be laid out alike: the same map flags and tags, and in each slot a value
// of the same header, class and slots (or the same value where it is no object).
void ExpectSameLayout(const RefVar& made, const RefVar& expected, long label) {
  ASSERT_EQ(Length(made), Length(expected)) << label;
  // Tags added one at a time to a large sorted map wait in its tail until it is read in order.
  SettleFrameMapTailOf(made.Get());
  SettleFrameMapTailOf(expected.Get());
  ObjHeader* madeMap = ObjectPtr(ObjectPtr(made.Get())->objClass);
  ObjHeader* expectedMap = ObjectPtr(ObjectPtr(expected.Get())->objClass);
  EXPECT_EQ(madeMap->objClass, expectedMap->objClass) << label;  // the map's flags
  EXPECT_EQ(madeMap->Slots()[0], expectedMap->Slots()[0]) << label;
  ASSERT_EQ(Length(RefVar(AddressPointerRef(madeMap))), Length(RefVar(AddressPointerRef(expectedMap))));
  for (long k = 0; k < Length(made); ++k) {
    ASSERT_EQ(madeMap->Slots()[k + 1], expectedMap->Slots()[k + 1]) << label << ": slot " << k;
    Ref madeValue = ObjectPtr(made.Get())->Slots()[k];
    Ref expectedValue = ObjectPtr(expected.Get())->Slots()[k];
    ASSERT_EQ(ISREALPTR(madeValue), ISREALPTR(expectedValue)) << label << ": slot " << k;
    if (!ISREALPTR(madeValue)) {
      ASSERT_EQ(madeValue, expectedValue) << label << ": slot " << k;
      continue;
    }
    ObjHeader* native = ObjectPtr(madeValue);
    ObjHeader* reference = ObjectPtr(expectedValue);
    ASSERT_EQ(native->sizeAndFlags, reference->sizeAndFlags) << label << ": slot " << k;
    ASSERT_EQ(native->objClass, reference->objClass) << label << ": slot " << k;
    for (long n = 0; n < UnsafeArrayLength(native); ++n)
      ASSERT_EQ(native->Slots()[n], reference->Slots()[n]) << label << ": slot " << k << ", " << n;
  }
}

TEST_F(SystemNativeInstallTest, AnInstallLaysTheFrameOutAsSettingEachRowsSlotInTurnDoes) {
  std::mt19937 random(7135);
  for (long wanted : {1L, 5L, kMapSortThreshold - 1, kMapSortThreshold, 300L, kSystemNativeCount}) {
    std::vector<long> rows = StartAfresh(random);
    rows.resize(static_cast<size_t>(wanted));
    for (long row : rows) {
      const ROMNativeEntry& entry = kSystemNativeEntries[row];
      RegisterNativeFunction(SHostName(entry.hostName), row % 2 == 0 ? HostA : HostB, entry.argCount);
    }
    InstallHostNatives();
    RefVar made(gFunctionFrame);
    RefVar expected(AllocateFrame());
    for (long k = 0; k < kSystemNativeCount; ++k) {
      long count = 0;
      void* function = ResolveNativeFunction(kSystemNativeEntries[k].identifier, &count);
      if (function == nullptr) continue;
      RefVar tag(Intern(kSystemNativeEntries[k].name));
      SetFrameSlot(expected, tag, RefVar(MakeCFunction(function, count, nullptr)));
    }
    ASSERT_GE(Length(made), wanted);
    ExpectSameLayout(made, expected, wanted);
  }
}

// Installs in steps, as a start makes them (some rows bound, an install, slots of other functions
// added, more rows bound, an install, one more with nothing changed), lay the frame out as setting
// each slot in turn does: the map, the natives' headers, classes and slots, the other slots' values.
TEST_F(SystemNativeInstallTest, InstallsInStepsLayTheFrameOutAsSettingEachSlotInTurnDoes) {
  std::mt19937 random(20135);
  for (long first : {0L, 7L, 266L, kSystemNativeCount / 2}) {
    std::vector<long> rows = StartAfresh(random);
    RefVar expected(AllocateFrame());
    auto bindAndInstall = [&](long from, long to) {
      for (long n = from; n < to; ++n) {
        const ROMNativeEntry& entry = kSystemNativeEntries[rows[static_cast<size_t>(n)]];
        RegisterNativeFunction(SHostName(entry.hostName), n % 2 == 0 ? HostA : HostB, entry.argCount);
      }
      InstallHostNatives();
      for (long k = 0; k < kSystemNativeCount; ++k) {
        long count = 0;
        void* function = ResolveNativeFunction(kSystemNativeEntries[k].identifier, &count);
        RefVar tag(Intern(kSystemNativeEntries[k].name));
        if (function == nullptr || FrameHasSlotRef(expected.Get(), tag.Get()) != 0) continue;
        SetFrameSlot(expected, tag, RefVar(MakeCFunction(function, count, nullptr)));
      }
    };
    bindAndInstall(0, first);
    // Functions of other names, as the script-source built-ins add them.
    RefVar functions(gFunctionFrame);
    for (long k = 0; k < 60; ++k) {
      std::string name = "scriptFunction" + std::to_string(k);
      RefVar tag(Intern(name.c_str()));
      SetFrameSlot(functions, tag, RefVar(MAKEINT(k)));
      SetFrameSlot(expected, tag, RefVar(MAKEINT(k)));
    }
    bindAndInstall(first, kSystemNativeCount);
    InstallHostNatives();
    RefVar made(gFunctionFrame);
    ExpectSameLayout(made, expected, first);
  }
}

// Between two installs the bindings keep the rows bound since the first, up to twice the table's global
// rows; past that they are no longer known, and the next install walks every row. Either way each
// bound row's name holds its native after an install, and the rows are known again after it.
TEST_F(SystemNativeInstallTest, MoreBindingsBetweenInstallsThanTheRowsNotedStillInstallEveryRow) {
  const ROMNativeEntry& first = kSystemNativeEntries[3];
  const ROMNativeEntry& flipped = kSystemNativeEntries[kSystemNativeCount / 2];
  const ROMNativeEntry& last = kSystemNativeEntries[kSystemNativeCount - 2];
  auto bind = [](const ROMNativeEntry& row, bool a) {
    if (a) {
      RegisterNativeFunction(SHostName(row.hostName), HostA, row.argCount);
    } else {
      RegisterNativeFunction(SHostName(row.hostName), HostB, row.argCount);
    }
  };
  auto holds = [](const ROMNativeEntry& row, bool a) {
    void* expected = a ? reinterpret_cast<void*>(HostA) : reinterpret_cast<void*>(HostB);
    EXPECT_EQ(CalledHost(row.name), expected) << row.name;
    EXPECT_EQ(GetFunctionArgCount(RefVar(SlotNamed(RefVar(gFunctionFrame), row.name))), row.argCount) << row.name;
  };
  bind(first, true);
  InstallHostNatives();
  holds(first, true);
  // Each binding changes the row: as many as the noted rows' room, and a few more.
  long rebindings = 2 * kSystemNativeCount + 3;
  for (long k = 0; k < rebindings; ++k)
    bind(flipped, k % 2 == 0);
  bool flippedA = (rebindings - 1) % 2 == 0;
  bind(last, false);
  InstallHostNatives();
  holds(first, true);
  holds(flipped, flippedA);
  holds(last, false);
  EXPECT_EQ(Length(gFunctionFrame), 3);
  // Known again: a row bound after the install is installed by the next one.
  bind(first, false);
  InstallHostNatives();
  holds(first, false);
  holds(flipped, flippedA);
  holds(last, false);
  EXPECT_EQ(Length(gFunctionFrame), 3);
}

}  // namespace

// A registration under a name that no row carries binds nothing, even where the name has a row's hash
// and length: the names are compared whole, at each length the comparison reads differently (two half
// words, two words, words and a last word), and where they differ only inside. Each pair has one
// `NativeHostNameHash` (found by a search over random names; the test checks it).
TEST(NativeBindingNameTest, ANameOfARowsHashAndLengthButOtherLettersBindsNothing) {
  const std::pair<const char*, const char*> kPairs[] = {
      {"Fgecslv", "Flpzuol"},                    // 7 letters
      {"Fhjqbifuygbx", "Frtnmmnkrkbx"},          // 12
      {"Fbivykxgmxslfdhx", "Fxcmlcgbfzoyicux"},  // 16
      {"FEightByfrnkxpncTheLastW", "FEightBymeizwidxTheLastW"},  // 24: only the middle word differs
      {"FSixteenLettersAcjvycftxTheLastWordAnd", "FSixteenLettersAhnvurvqxTheLastWordAnd"},  // 38
  };
  for (auto [carried, other] : kPairs) {
    ASSERT_STRNE(carried, other);
    ASSERT_EQ(SHostName(carried).Key(), SHostName(other).Key()) << carried;
    constexpr uint32_t kCarriedId = NativeIdentifier(100, 0);
    const ROMNativeEntry rows[] = {{"carried", kCarriedId, 0, 1, carried}};
    SetROMNativeTable(rows, 1, nullptr, 0);
    RegisterNativeFunction(SHostName(other), HostA, 1);
    EXPECT_EQ(ResolveNativeFunction(kCarriedId, nullptr), nullptr) << carried << " / " << other;
    RegisterNativeFunction(SHostName(carried), HostB, 1);
    EXPECT_EQ(ResolveNativeFunction(kCarriedId, nullptr), reinterpret_cast<void*>(HostB)) << carried;
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
  }
}

namespace {

// Host functions of the natives' shape for the batches, told apart by their addresses.
Ref BatchOne(const RefVar&, const RefVar& x) {
  return x;
}
Ref BatchOther(const RefVar&, const RefVar&) {
  return NILREF;
}
Ref BatchAgain(const RefVar&, const RefVar&) {
  return MAKEINT(1);
}
Ref BatchTwo(const RefVar&, const RefVar&, const RefVar&) {
  return NILREF;
}

// Registrations against the system's rows: a name of one row; a name of a global and a method row
// sharing one identifier; a name of two global rows; names each with a row's hash and length but other
// letters (of 7, 12, 17 and 25 letters, which are compared differently, and one of 28 whose first and
// last eight letters are its row's) (found by a search over random names; the test checks the keys); a name of no row; a
// name registered again for another function; a count other than the row's.
constexpr SNativeRegistration kSystemBatch[] = {
    {"FAbs", BatchOne, 1},
    {"FDeleteStoreObject", BatchOther, 1},
    {"FGetFlags__FRC6RefVarT1", BatchOne, 1},
    {"FxYwuAg", BatchOne, 1},       // "FStrPos"'s key
    {"FeUyeJWJkODm", BatchOne, 1},  // "FCursorEntry"'s key
    {"FfGyxnbOUTgoNZPbx", BatchOne, 1},          // "FGetClipboardIcon"'s key
    {"FLkoxkYaSaezWBWTYaJNIoBWV", BatchOne, 1},  // "GetDictItem__FRC6RefVarT1"'s key
    {"LayoutMevEAujtxaRC6RefVarN41", BatchOne, 4},  // "LayoutMeeting__FRC6RefVarN41"'s key, another middle
    {"FNoSuchNativeAnywhere", BatchOne, 1},
    {"FAbs", BatchAgain, 1},
    {"FSetContains", BatchTwo, 3},
};

const ROMNativeEntry& SystemRow(long k) {
  return k < kSystemNativeCount ? kSystemNativeEntries[k] : kSystemMethodEntries[k - kSystemNativeCount];
}

struct SBound {
  void* function;
  long count;
  bool operator==(const SBound&) const = default;
};

// What every row of the system's table resolves to, globals then methods.
std::vector<SBound> EveryRowBound() {
  std::vector<SBound> bound;
  for (long k = 0; k < kSystemNativeCount + kSystemMethodCount; ++k) {
    const ROMNativeEntry& row = SystemRow(k);
    long count = -1;
    void* function = ResolveNativeFunction(row.identifier, &count);
    bound.push_back({function, function != nullptr ? count : -1});
  }
  return bound;
}

// The first row, globals then methods, with that host name (-1 for none).
long RowOfHostName(const char* hostName) {
  for (long k = 0; k < kSystemNativeCount + kSystemMethodCount; ++k)
    if (std::strcmp(SystemRow(k).hostName, hostName) == 0) return k;
  ADD_FAILURE() << "no row named " << hostName;
  return -1;
}

void UseTheSystemsTable() {
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
}

// Registers each of the registrations in turn with `RegisterNativeFunction`.
template <typename Registrations>
void RegisterInTurn(const Registrations& registrations) {
  for (const SNativeRegistration& registration : registrations)
    RegisterNativeFunction(SHostName(registration.name.text), registration.function.Address(),
                           registration.argCount);
}

// What every row of the system's table resolves to after registering in turn, from a table with
// nothing bound; the bindings are forgotten again after.
template <typename Registrations>
std::vector<SBound> BoundInTurn(const Registrations& registrations) {
  UseTheSystemsTable();
  RegisterInTurn(registrations);
  std::vector<SBound> bound = EveryRowBound();
  UseTheSystemsTable();
  return bound;
}

}  // namespace

// A batch binds the system's rows as registering each of its rows in turn does: every row of the table
// resolves alike afterwards. A name of no row, and a name with a row's hash and length but other
// letters, bind nothing; a name registered again replaces its binding; every row of a name is bound.
TEST(NativeBatchTest, ABatchBindsTheSystemsRowsAsRegisteringEachInTurnDoes) {
  ASSERT_EQ(SHostName("FxYwuAg").Key(), SHostName("FStrPos").Key());
  ASSERT_EQ(SHostName("FeUyeJWJkODm").Key(), SHostName("FCursorEntry").Key());
  ASSERT_EQ(SHostName("FfGyxnbOUTgoNZPbx").Key(), SHostName("FGetClipboardIcon").Key());
  ASSERT_EQ(SHostName("FLkoxkYaSaezWBWTYaJNIoBWV").Key(), SHostName("GetDictItem__FRC6RefVarT1").Key());
  ASSERT_EQ(SHostName("LayoutMevEAujtxaRC6RefVarN41").Key(), SHostName("LayoutMeeting__FRC6RefVarN41").Key());
  UseTheSystemsTable();
  RegisterNativeFunctions<kSystemBatch>();
  std::vector<SBound> batched = EveryRowBound();
  std::vector<SBound> inTurn = BoundInTurn(kSystemBatch);
  ASSERT_EQ(batched.size(), inTurn.size());
  long bound = 0;
  for (size_t k = 0; k < batched.size(); ++k) {
    EXPECT_TRUE(batched[k] == inTurn[k]) << "row " << k;
    if (inTurn[k].function != nullptr) ++bound;
  }
  // FAbs, the global and the method row of one identifier, both flags rows, FSetContains.
  EXPECT_EQ(bound, 6);
  auto at = [&](const char* hostName) {
    long row = RowOfHostName(hostName);
    return row >= 0 ? batched[static_cast<size_t>(row)] : SBound{nullptr, -1};
  };
  EXPECT_TRUE(at("FAbs") == (SBound{reinterpret_cast<void*>(BatchAgain), 1}));
  EXPECT_TRUE(at("FDeleteStoreObject") == (SBound{reinterpret_cast<void*>(BatchOther), 1}));
  EXPECT_TRUE(at("FSetContains") == (SBound{reinterpret_cast<void*>(BatchTwo), 3}));
  EXPECT_EQ(at("FStrPos").function, nullptr);
  EXPECT_EQ(at("FCursorEntry").function, nullptr);
  EXPECT_EQ(at("FGetClipboardIcon").function, nullptr);
  EXPECT_EQ(at("GetDictItem__FRC6RefVarT1").function, nullptr);
  EXPECT_EQ(at("LayoutMeeting__FRC6RefVarN41").function, nullptr);
  long flags = 0;
  for (long k = 0; k < kSystemNativeCount; ++k)
    if (std::strcmp(kSystemNativeEntries[k].hostName, "FGetFlags__FRC6RefVarT1") == 0) {
      ++flags;
      EXPECT_EQ(batched[static_cast<size_t>(k)].function, reinterpret_cast<void*>(BatchOne));
    }
  EXPECT_EQ(flags, 2);
}

// Batches that bind no row twice and report no count: a name of one row, a name of two global rows, a
// name of a global and a method row of one identifier.
constexpr SNativeRegistration kRepeatableBatch[] = {
    {"FDeleteStoreObject", BatchOther, 1},
    {"FGetFlags__FRC6RefVarT1", BatchOne, 1},
    {"FAbs", BatchOne, 1},
};
constexpr SNativeRegistration kOtherRepeatableBatch[] = {
    {"FAbs", BatchAgain, 1},
};
// A count other than the row's, which each registration reports.
constexpr SNativeRegistration kReportingBatch[] = {
    {"FAbs", BatchOne, 2},
};
static_assert(SNativeBatch<kRepeatableBatch>::kRepeatable);
static_assert(SNativeBatch<kOtherRepeatableBatch>::kRepeatable);
static_assert(!SNativeBatch<kReportingBatch>::kRepeatable);
static_assert(!SNativeBatch<kSystemBatch>::kRepeatable);  // FAbs twice, and a count that is not its row's

// A batch registered again binds every row as registering each of its rows in turn again does: where
// nothing was replaced since, the rows still hold its bindings; a row bound to something else since,
// by one registration or by another batch, is bound back; bindings forgotten are made again.
TEST(NativeBatchTest, ABatchRegisteredAgainBindsAsRegisteringItsRowsInTurnAgainDoes) {
  UseTheSystemsTable();
  std::vector<SBound> once = BoundInTurn(kRepeatableBatch);
  auto abs = [] { return EveryRowBound()[static_cast<size_t>(RowOfHostName("FAbs"))]; };
  RegisterNativeFunctions<kRepeatableBatch>();
  EXPECT_TRUE(EveryRowBound() == once);
  RegisterNativeFunctions<kRepeatableBatch>();
  EXPECT_TRUE(EveryRowBound() == once);

  RegisterNativeFunction("FAbs", BatchAgain, 1);
  EXPECT_TRUE(abs() == (SBound{reinterpret_cast<void*>(BatchAgain), 1}));
  RegisterNativeFunctions<kRepeatableBatch>();
  EXPECT_TRUE(EveryRowBound() == once);

  RegisterNativeFunctions<kOtherRepeatableBatch>();
  EXPECT_TRUE(abs() == (SBound{reinterpret_cast<void*>(BatchAgain), 1}));
  RegisterNativeFunctions<kRepeatableBatch>();
  EXPECT_TRUE(EveryRowBound() == once);
  RegisterNativeFunctions<kOtherRepeatableBatch>();
  EXPECT_TRUE(abs() == (SBound{reinterpret_cast<void*>(BatchAgain), 1}));

  // The same count for another function is a replacement too.
  RegisterNativeFunction("FAbs", BatchOne, 2);
  RegisterNativeFunctions<kRepeatableBatch>();
  EXPECT_TRUE(EveryRowBound() == once);

  UseTheSystemsTable();
  EXPECT_EQ(abs().function, nullptr);
  RegisterNativeFunctions<kRepeatableBatch>();
  EXPECT_TRUE(EveryRowBound() == once);
  UseTheSystemsTable();
}

// Registered again, a batch that reports a count reports it again.
TEST(NativeBatchTest, ABatchOfACountNotItsRowsReportsItAtEachRegistration) {
  UseTheSystemsTable();
  for (int round = 0; round < 2; ++round) {
    ::testing::internal::CaptureStderr();
    RegisterNativeFunctions<kReportingBatch>();
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("FAbs is registered for 2 arguments"), std::string::npos) << round << ": " << reported;
  }
  UseTheSystemsTable();
}

// A batch made when its file is compiled holds each registration's name, length, hash and count in
// order, and its function.
TEST(NativeBatchTest, ABatchHoldsItsRegistrationsInOrder) {
  using Batch = SNativeBatch<kSystemBatch>;
  static_assert(Batch::kCount == std::size(kSystemBatch));
  for (size_t k = 0; k < Batch::kCount; ++k) {
    const SNativeBatchRow& row = Batch::kRows[k];
    const SHostName& name = kSystemBatch[k].name;
    EXPECT_STREQ(Batch::kNames.data() + row.nameAt, name.text) << k;
    EXPECT_EQ(row.length, name.length) << k;
    EXPECT_EQ(row.hash, name.hash) << k;
    EXPECT_EQ(row.argCount, kSystemBatch[k].argCount) << k;
    EXPECT_EQ(Batch::kFunctions[k].Address(), kSystemBatch[k].function.Address()) << k;
  }
}

namespace {

// Another table than the system's takes a batch's rows one by one, as registered in turn.
TEST_F(NativeBindingTest, ABatchBindsAnotherTablesRowsToo) {
  static constexpr SNativeRegistration kBatch[] = {
      {"FShared", BatchOne, 1},
      {"FLonely", BatchTwo, 2},
      {"FAbs", BatchOne, 1},
      {"FAbs", BatchAgain, 1},
  };
  RegisterNativeFunctions<kBatch>();
  EXPECT_EQ(ResolveNativeFunction(kTwiceId, nullptr), reinterpret_cast<void*>(BatchOne));
  EXPECT_EQ(ResolveNativeFunction(kMethodId, nullptr), reinterpret_cast<void*>(BatchOne));
  EXPECT_EQ(ResolveNativeFunction(kLonelyId, nullptr), reinterpret_cast<void*>(BatchTwo));
  EXPECT_EQ(ResolveNativeFunction(kAbsId, nullptr), reinterpret_cast<void*>(BatchAgain));
}

}  // namespace

// The index of host names that batches read when they are compiled holds every row of the system's
// table once, as the table has it, ordered by key and then by row, and was made from this table.
TEST(NativeBatchTest, TheIndexOfHostNamesHoldsEveryRowOfTheTable) {
  EXPECT_EQ(kNativeIndexTableKey, kSystemNativeHostTableKey);
  long rows = kSystemNativeCount + kSystemMethodCount;
  ASSERT_EQ(static_cast<long>(std::size(kNativeIndexRows)), rows);
  std::vector<int> seen(static_cast<size_t>(rows), 0);
  for (size_t k = 0; k < std::size(kNativeIndexRows); ++k) {
    const SNativeIndexRow& entry = kNativeIndexRows[k];
    ASSERT_LT(static_cast<long>(entry.row), rows) << k;
    if (k > 0) {
      const SNativeIndexRow& before = kNativeIndexRows[k - 1];
      EXPECT_TRUE(before.key < entry.key || (before.key == entry.key && before.row < entry.row)) << k;
    }
    ++seen[entry.row];
    const ROMNativeEntry& row = SystemRow(entry.row);
    EXPECT_EQ(entry.key, kSystemHostNameKeys[entry.row]) << k;
    EXPECT_STREQ(kNativeIndexNames + entry.nameAt, row.hostName) << k;
    EXPECT_EQ(entry.position, kSystemRowPositions[entry.row]) << k;
    EXPECT_EQ(entry.identifier, row.identifier) << k;
    EXPECT_EQ(entry.globalRow, kSystemGlobalRowAtPosition[entry.position]) << k;
    EXPECT_EQ(entry.argCount, row.argCount) << k;
  }
  for (long row = 0; row < rows; ++row)
    EXPECT_EQ(seen[static_cast<size_t>(row)], 1) << row;
}

namespace {

// A registration of every row's host name, in the index's order, each for its row's count, the
// functions taking turns.
template <size_t... K>
constexpr std::array<SNativeRegistration, sizeof...(K)> EveryHostName(std::index_sequence<K...>) {
  auto registration = [](size_t k) {
    const SNativeIndexRow& entry = kNativeIndexRows[k];
    SHostName name = SHostName::Made(kNativeIndexNames + entry.nameAt, static_cast<uint32_t>(entry.key),
                                     static_cast<uint32_t>(entry.key >> 32));
    return SNativeRegistration{name, k % 2 == 0 ? SNativeFunctionWord(BatchOne) : SNativeFunctionWord(BatchOther),
                               entry.argCount};
  };
  return {registration(K)...};
}
constexpr auto kEveryHostName = EveryHostName(std::make_index_sequence<std::size(kNativeIndexRows)>());

std::string RegistrationsReport(void (*registrations)()) {
  UseTheSystemsTable();
  testing::internal::CaptureStderr();
  registrations();
  return testing::internal::GetCapturedStderr();
}

}  // namespace

// A batch of every host name of the table, the first and the last of the index among them, binds
// every row as registering each name in turn does.
TEST(NativeBatchTest, ABatchOfEveryHostNameBindsEveryRowAsRegisteringEachInTurnDoes) {
  static_assert(SNativeBatch<kEveryHostName>::kBindingCount >= std::size(kNativeIndexRows));
  UseTheSystemsTable();
  RegisterNativeFunctions<kEveryHostName>();
  std::vector<SBound> batched = EveryRowBound();
  std::vector<SBound> inTurn = BoundInTurn(kEveryHostName);
  ASSERT_EQ(batched.size(), inTurn.size());
  for (size_t k = 0; k < batched.size(); ++k) {
    EXPECT_NE(inTurn[k].function, nullptr) << "row " << k;
    EXPECT_TRUE(batched[k] == inTurn[k]) << "row " << k;
  }
}

// A batch reports each registration whose count is not its row's, as registering in turn does.
TEST(NativeBatchTest, ABatchReportsTheCountsThatAreNotItsRowsAsRegisteringInTurnDoes) {
  std::string batched = RegistrationsReport([] { RegisterNativeFunctions<kSystemBatch>(); });
  std::string inTurn = RegistrationsReport([] { RegisterInTurn(kSystemBatch); });
  UseTheSystemsTable();
  EXPECT_NE(inTurn.find("FSetContains is registered for 3 arguments"), std::string::npos) << inTurn;
  EXPECT_EQ(batched, inTurn);
}

// Rows found in an index made from another table than this one are not taken: the batch looks each
// name up instead.
TEST(NativeBatchTest, ABatchFoundInAnotherTablesIndexLooksItsNamesUp) {
  using Batch = SNativeBatch<kSystemBatch>;
  // What the other index would have bound: the table's first row, to the batch's first registration.
  const SNativeBatchBinding other[] = {{0, kSystemRowPositions[0], SystemRow(0).identifier,
                                        kSystemGlobalRowAtPosition[kSystemRowPositions[0]], 0,
                                        SystemRow(0).argCount}};
  ASSERT_NE(std::strcmp(SystemRow(0).hostName, kSystemBatch[0].name.text), 0);
  std::vector<SBound> inTurn = BoundInTurn(kSystemBatch);
  RegisterNativeFunctions(Batch::kNames.data(), Batch::kRows.data(), Batch::kFunctions.data(), Batch::kCount,
                          other, std::size(other), kNativeIndexTableKey + 1);
  std::vector<SBound> batched = EveryRowBound();
  UseTheSystemsTable();
  ASSERT_EQ(batched.size(), inTurn.size());
  for (size_t k = 0; k < batched.size(); ++k)
    EXPECT_TRUE(batched[k] == inTurn[k]) << "row " << k;
}
