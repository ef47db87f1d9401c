// The class registry: its name hash, the requests as its monitor procedure serves them, a seeded random
// run against a model built on a standard multimap, and a task world in which tasks reach one table
// through the registry's monitor.
#include "base/ClassRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "kernel/host/KernelErrors.h"
#include "tests/support/HeapChecker.h"
#include "tests/support/KernelTestHost.h"

namespace {

// Checks the class registry at three levels: its name hash, its requests, and its use by tasks.
// The fixture makes a registry instance without a task system and calls its monitor procedure
// directly, passing a number and an argument block and reading the answer from the block's result
// word. The random run sends the same requests to the registry and to a multimap keyed by
// interface hash, implementation hash and version, then compares both after each step. In the task
// world one task starts the shared registry and registers a class, and a second task makes an
// instance by name, walks the table and deletes the registry, so the second depends on what the
// first left behind.
class TThing : public TProtocol {
 public:
  long fValue = 7;
};

// Takes the implementation name first, while Satisfy and the raw requests take the interface
// first; version and signature also change places on the way into MakeClassInfo. Table entries
// hold the record's address, so a temporary returned from here must not be registered directly.
TClassInfo Record(const char* implementation, const char* interface, uint32_t version = 0,
                  const char* signature = kNoCapabilities) {
  return MakeClassInfo<TThing>(implementation, interface, signature, version);
}

// Put into result words and refcons before a call, so that a test can tell a word the registry
// left alone from one it set to 0.
constexpr intptr_t kUntouched = 0x5A5A;

// A table of its own, served by calling the monitor procedure as the monitor's task would.
class ClassRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count must be taken before New, because TearDown expects the deletion of the instance to
    // bring it back to this value.
    ptrsUsed = gPtrsUsed;
    instance = TClassInfoRegistryImpl::kClassInfo.New();
    ASSERT_NE(instance, nullptr);
    registry = static_cast<TClassInfoRegistryImpl*>(instance);
  }
  void TearDown() override {
    // Tests may leave entries in the table: deleting the instance has to release them too, or the
    // pointer count below differs.
    instance->GlueDelete();
    EXPECT_EQ(gPtrsUsed, ptrsUsed);
    EXPECT_HEAP_SOUND(GetHeap());
  }

  // Packs up to four words behind the result word and expects the procedure itself to return 0.
  // The request's own answer, including a failure such as -1, comes back through the result word;
  // a request that wrote nothing would show up as kUntouched.
  intptr_t Request(long number, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0) {
    ProtocolMonitorArgs args{kUntouched, a1, a2, a3, a4};
    EXPECT_EQ(TClassInfoRegistryImpl::MonitorEntry(instance, number, &args), 0) << "request " << number;
    return args.result;
  }
  // Arguments travel as plain words, so pointers to names, records and refcons are cast here; a
  // null pointer becomes the 0 that requests take as a name or key not given.
  static intptr_t W(const void* pointer) { return reinterpret_cast<intptr_t>(pointer); }
  const TClassInfo* Satisfy(const char* interface, const char* implementation, uint32_t version = 0) {
    return reinterpret_cast<const TClassInfo*>(
        Request(kRegistrySatisfy, W(interface), W(implementation), version));
  }
  long Register(const TClassInfo& record, intptr_t refcon = 0) {
    return static_cast<long>(Request(kRegistryRegister, W(&record), refcon));
  }
  // With exact the entry for this very record is meant; without it, the entry that satisfies the
  // record's names at its version or higher.
  long DeRegister(const TClassInfo& record, bool exact = true) {
    return static_cast<long>(Request(kRegistryDeRegister, W(&record), exact));
  }
  bool IsRegistered(const TClassInfo& record, bool exact = true) {
    return Request(kRegistryIsRegistered, W(&record), exact) == 1;
  }

  Size ptrsUsed = 0;
  TProtocol* instance = nullptr;
  TClassInfoRegistryImpl* registry = nullptr;
};

// The table sorts by these hashes, so the values fix its order. Null gives 0xFFFF, the largest
// 16-bit value, which lets a search for an unnamed interface or implementation start above the
// other hashes. The pair that shares 0xC90C shows why a lookup must compare the names as well.
TEST(ClassNameHash, HashesTheBytesOfTheNameUnsigned) {
  struct Case {
    const char* name;
    uint16_t hash;
  } cases[] = {
      {nullptr, 0xFFFF},
      {"", 0},
      {"a", 0x1F19},
      {"ab", 0x98D2},
      {"\xFF", 0x3F47},  // a byte above 127 counts as unsigned
      {"TClassInfoRegistry", 0x78D0},
      {"TClassInfoRegistryImpl", 0x3419},
      {"PStdioOutTranslator", 0x2B77},
      {"TImplAaa", 0xC90C},
      {"TImplAba", 0xC90C},  // two names that share a hash
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassNameHash(c.name), c.hash) << (c.name != nullptr ? c.name : "(null)");
}

TEST_F(ClassRegistryTest, TheRegistrysOwnRecordAndLayout) {
  const TClassInfo& record = TClassInfoRegistryImpl::kClassInfo;
  EXPECT_STREQ(record.ImplementationName(), "TClassInfoRegistryImpl");
  EXPECT_STREQ(record.InterfaceName(), "TClassInfoRegistry");
  EXPECT_EQ(record.GetCapability(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(record.EntryProc(), &TClassInfoRegistryImpl::MonitorEntry);
  EXPECT_EQ(record.Version(), 0u);
  EXPECT_EQ(record.Size(), sizeof(TClassInfoRegistryImpl));
  // The protocol part is at the start of the instance's memory.
  alignas(16) unsigned char memory[sizeof(TClassInfoRegistryImpl)];
  EXPECT_EQ(static_cast<void*>(record.MakeAt(memory)), static_cast<void*>(memory));
  // The fixture registers nothing, not even the registry's own record, so a new table has seed 1
  // and no first entry.
  EXPECT_EQ(Request(kRegistrySeed), 1);
  EXPECT_EQ(Request(kRegistryFirst, 0, 0), 0);
}

// Number 15 is the first one out of range, and -1 is refused in the same way. The refusal has to
// come before the argument block is read, since the last call passes no block at all.
TEST_F(ClassRegistryTest, RequestsAbove14AnswerMinusOneAndLeaveTheResultWord) {
  for (long number : {15L, 16L, 100L, -1L}) {
    ProtocolMonitorArgs args{kUntouched, 1, 2, 3, 4};
    EXPECT_EQ(TClassInfoRegistryImpl::MonitorEntry(instance, number, &args), -1);
    EXPECT_EQ(args.result, kUntouched);
  }
  // The request the kernel sends before it destroys a monitor carries no block.
  EXPECT_EQ(TClassInfoRegistryImpl::MonitorEntry(instance, -1, nullptr), -1);
}

// An entry counts repetitions, not registrations: three registrations leave the count at 2. The
// first deregistration lowers it to 1 and keeps the entry, the second lowers it to 0 and removes
// it, and the third finds nothing and answers -1.
TEST_F(ClassRegistryTest, DeRegisterTakesBackRepeatedRegistrationsFirst) {
  static const TClassInfo record = Record("TFast", "TWidget");
  // Three registrations: the second deregistration removes the entry.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Register(record), 0);
  // The seed starts at 1 and moves on each successful registration, repetitions included: 1 + 3 =
  // 4.
  EXPECT_EQ(Request(kRegistrySeed), 4);
  EXPECT_EQ(DeRegister(record), 0);
  EXPECT_TRUE(IsRegistered(record));
  EXPECT_EQ(Request(kRegistrySeed), 4);  // taking back a repetition removes nothing
  EXPECT_EQ(DeRegister(record), 0);
  EXPECT_FALSE(IsRegistered(record));
  EXPECT_EQ(Request(kRegistrySeed), 5);
  EXPECT_EQ(DeRegister(record), -1);
  // One registration, one deregistration.
  EXPECT_EQ(Register(record), 0);
  // The count is already 0 after a single registration, so there is no repetition to take back and
  // the entry goes at once.
  EXPECT_EQ(DeRegister(record), 0);
  EXPECT_FALSE(IsRegistered(record));
  EXPECT_EQ(Request(kRegistryRegister, 0, 0), -1);  // a null record
  EXPECT_EQ(Request(kRegistryDeRegister, 0, 0), -1);
}

TEST_F(ClassRegistryTest, SatisfyAnswersTheHighestVersionAtLeastTheMinimum) {
  static const TClassInfo one = Record("TFast", "TWidget", 0x10000);
  static const TClassInfo two = Record("TFast", "TWidget", 0x20000);
  static const TClassInfo other = Record("TSlow", "TWidget", 0x10000);
  // The higher version is registered first, so a right answer must come from the sort order and
  // not from the order of arrival.
  Register(two);
  Register(one);
  Register(other);
  EXPECT_EQ(Satisfy("TWidget", "TFast"), &two);
  EXPECT_EQ(Satisfy("TWidget", "TFast", 0x10000), &two);
  EXPECT_EQ(Satisfy("TWidget", "TFast", 0x20000), &two);
  EXPECT_EQ(Satisfy("TWidget", "TFast", 0x30000), nullptr);
  EXPECT_EQ(Satisfy("TWidget", "TSlow"), &other);
  EXPECT_EQ(Satisfy("TGadget", "TFast"), nullptr);
  // By implementation name alone, and by interface alone.
  EXPECT_EQ(Satisfy(nullptr, "TSlow"), &other);
  EXPECT_EQ(Satisfy(nullptr, "TFast", 0x20000), &two);
  // Which implementation wins depends on the order of the name hashes, so both are accepted.
  // Version 0x10000 of TFast cannot be the answer: its 0x20000 entry sorts after it and is met
  // first on the way down.
  const TClassInfo* any = Satisfy("TWidget", nullptr);
  EXPECT_TRUE(any == &two || any == &other);
  // By record: the same names at a version at least the record's.
  EXPECT_TRUE(IsRegistered(one, false));
  static const TClassInfo three = Record("TFast", "TWidget", 0x30000);
  EXPECT_FALSE(IsRegistered(three, false));
  EXPECT_FALSE(IsRegistered(three, true));
  // DeRegister by name removes the entry that satisfies the record: here the higher version.
  EXPECT_EQ(DeRegister(one, false), 0);
  EXPECT_TRUE(IsRegistered(one));
  EXPECT_FALSE(IsRegistered(two));
  EXPECT_EQ(Satisfy("TWidget", "TFast"), &one);
}

// Two records with the same names and version are still two entries, because a registration is
// matched by the record's address. Find numbers the matches from the start of the table and so
// gives the older one for 0, whereas Satisfy searches from the end and gives the newer one.
TEST_F(ClassRegistryTest, EqualKeysKeepTheOrderOfRegistration) {
  static const TClassInfo first = Record("TFast", "TWidget", 0x10000);
  static const TClassInfo second = Record("TFast", "TWidget", 0x10000);
  Register(first, 1);
  Register(second, 2);
  // A new entry goes after its equals, so the walk towards the start meets the newer first.
  EXPECT_EQ(Satisfy("TWidget", "TFast"), &second);
  intptr_t refcon = 0;
  EXPECT_EQ(Request(kRegistryFind, W("TWidget"), W("TFast"), 0, W(&refcon)), W(&first));
  EXPECT_EQ(refcon, 1);
  EXPECT_EQ(Request(kRegistryFind, W("TWidget"), W("TFast"), 1, W(&refcon)), W(&second));
  EXPECT_EQ(refcon, 2);
  EXPECT_EQ(Request(kRegistryFind, W("TWidget"), W("TFast"), 2, W(&refcon)), 0);
  // An index past the last match and a negative index both answer 0 instead of an entry.
  EXPECT_EQ(Request(kRegistryFind, W("TWidget"), W("TFast"), -1, W(&refcon)), 0);
}

TEST_F(ClassRegistryTest, NextChecksTheSeed) {
  static const TClassInfo a = Record("TA", "TWidget");
  static const TClassInfo b = Record("TB", "TWidget");
  static const TClassInfo c = Record("TC", "TWidget");
  Register(a, 10);
  Register(b, 20);
  intptr_t refcon = kUntouched;
  auto* first = reinterpret_cast<const TClassInfo*>(Request(kRegistryFirst, 0, W(&refcon)));
  ASSERT_NE(first, nullptr);
  // The order of the two names' hashes is not assumed; the refcon just has to belong to the record
  // that came back.
  EXPECT_EQ(refcon, first == &a ? 10 : 20);
  intptr_t seed = Request(kRegistrySeed);
  // This registration moves the seed from 3 to 4, so the value saved above is out of date although
  // the first entry is still in the table.
  Register(c);
  EXPECT_EQ(Request(kRegistryNext, seed, W(first), W(&refcon)), 0);  // stale
  // Seed 0 continues; the current seed does too.
  const TClassInfo* second =
      reinterpret_cast<const TClassInfo*>(Request(kRegistryNext, 0, W(first), W(&refcon)));
  // Wherever the third record was inserted, the first entry still has a successor: the other of
  // the two records registered earlier sorts after it.
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(Request(kRegistryNext, Request(kRegistrySeed), W(first), W(&refcon)), W(second));
  static const TClassInfo unknown = Record("TD", "TWidget");
  // Next finds its place by looking up the given record, so one that was not registered has no
  // successor.
  EXPECT_EQ(Request(kRegistryNext, 0, W(&unknown), W(&refcon)), 0);
}

TEST_F(ClassRegistryTest, ANullAnswerIsNeverCached) {
  static const TClassInfo fast = Record("TFast", "TWidget");
  Register(fast);
  // A miss with both names at version 0 must not leave a null word for the next lookup to read.
  EXPECT_EQ(Satisfy("TWidget", "TNone"), nullptr);
  // Asked twice on purpose: the first call could store its miss, and the second would then read it
  // back.
  EXPECT_EQ(Satisfy("TWidget", "TNone"), nullptr);
  EXPECT_EQ(Satisfy("TWidget", "TFast"), &fast);
  EXPECT_EQ(Satisfy("TWidget", "TFast"), &fast);
}

// A cached answer must not outlive a change of the table. The last part asks for T1 after a newer
// version arrives, after it leaves and after the old one leaves too, expecting the newer record,
// the old record and then null.
TEST_F(ClassRegistryTest, TheSatisfyCacheFollowsEveryChangeOfTheTable) {
  static const TClassInfo records[] = {Record("T1", "TWidget"), Record("T2", "TWidget"),
                                       Record("T3", "TWidget"), Record("T4", "TWidget"),
                                       Record("T5", "TWidget")};
  static const TClassInfo newer = Record("T1", "TWidget", 0x10000);
  const char* names[] = {"T1", "T2", "T3", "T4", "T5"};
  for (const TClassInfo& record : records)
    Register(record);
  // More pairs than the cache holds, twice over: every answer stays right.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(Satisfy("TWidget", names[i]), &records[i]);
  Register(newer);
  EXPECT_EQ(Satisfy("TWidget", "T1"), &newer);
  DeRegister(newer);
  EXPECT_EQ(Satisfy("TWidget", "T1"), &records[0]);
  DeRegister(records[0]);
  EXPECT_EQ(Satisfy("TWidget", "T1"), nullptr);
}

TEST_F(ClassRegistryTest, SatisfyByCapability) {
  // A signature is a run of strings, each ended by a zero byte, in which a key is followed by its
  // value: here the key serv has the value faxs. In the next record the key LOBJ has an empty
  // value.
  static const TClassInfo fax = Record("TFax", "TService", 0, "serv\0faxs\0");
  static const TClassInfo modem = Record("TModem", "TService", 0, "serv\0modm\0LOBJ\0\0");
  static const TClassInfo plain = Record("TPlain", "TService");
  Register(fax);
  Register(modem);
  Register(plain);
  // The words are interface, implementation, key and value in that order. The two helpers below
  // pass 0 for the implementation, which accepts any.
  auto byKey = [&](const char* interface, const char* implementation, const char* key) {
    return Request(kRegistrySatisfyCapability, W(interface), W(implementation), W(key));
  };
  auto byValue = [&](const char* interface, const char* key, const char* value) {
    return Request(kRegistrySatisfyCapabilityValue, W(interface), 0, W(key), W(value));
  };
  // Here the key and the value are numeric codes carried in the argument words themselves, not
  // pointers to text.
  auto byCode = [&](const char* interface, uint32_t key, uint32_t value) {
    return Request(kRegistrySatisfyCapabilityCode, W(interface), 0, key, value);
  };
  EXPECT_EQ(byKey("TService", nullptr, "LOBJ"), W(&modem));
  EXPECT_EQ(byKey("TService", "TFax", "serv"), W(&fax));
  EXPECT_EQ(byKey("TService", "TFax", "LOBJ"), 0);
  EXPECT_EQ(byKey(nullptr, "TModem", "serv"), W(&modem));
  EXPECT_EQ(byKey("TService", "TPlain", nullptr), W(&plain));  // no key: by names alone
  EXPECT_EQ(byValue("TService", "serv", "faxs"), W(&fax));
  EXPECT_EQ(byValue("TService", "serv", "modm"), W(&modem));
  EXPECT_EQ(byValue("TService", "serv", "prnt"), 0);
  EXPECT_EQ(byValue("TOther", "serv", "faxs"), 0);
  EXPECT_EQ(byCode("TService", CapabilityCode("serv"), CapabilityCode("faxs")), W(&fax));
  EXPECT_EQ(byCode("TService", CapabilityCode("LOBJ"), 0), W(&modem));
  EXPECT_EQ(byCode("TService", CapabilityCode("none"), 0), 0);
}

TEST_F(ClassRegistryTest, InstanceCountsUse16BitArithmetic) {
  static const TClassInfo record = Record("TFast", "TWidget");
  static const TClassInfo unknown = Record("TSlow", "TWidget");
  Register(record);
  EXPECT_EQ(Request(kRegistryUpdateInstanceCount, W(&record), 2), 0);
  EXPECT_EQ(Request(kRegistryGetInstanceCount, W(&record)), 2);
  // 2 - 3 is -1, which the 16-bit count holds as 0xFFFF; the answer comes back without sign
  // extension.
  Request(kRegistryUpdateInstanceCount, W(&record), -3);
  EXPECT_EQ(Request(kRegistryGetInstanceCount, W(&record)), 0xFFFF);
  // An update for a record that is not in the table still answers 0 and creates no entry, so its
  // count reads as 0.
  EXPECT_EQ(Request(kRegistryUpdateInstanceCount, W(&unknown), 1), 0);
  EXPECT_EQ(Request(kRegistryGetInstanceCount, W(&unknown)), 0);
}

TEST_F(ClassRegistryTest, DeleteAndNewAgainGiveAnEmptyTable) {
  static const TClassInfo record = Record("TFast", "TWidget");
  Register(record);
  EXPECT_EQ(Request(kRegistryDelete), 0);
  // Between Delete and New there is no table at all: lookups answer null and registrations -1. New
  // starts over with seed 1, so a seed from the old table says nothing about the new one.
  EXPECT_EQ(registry->Entries(), nullptr);
  EXPECT_EQ(Satisfy("TWidget", "TFast"), nullptr);
  EXPECT_EQ(Register(record), -1);
  EXPECT_EQ(Request(kRegistryNew), 0);
  EXPECT_EQ(Request(kRegistrySeed), 1);
  EXPECT_EQ(Satisfy("TWidget", "TFast"), nullptr);
  EXPECT_EQ(Register(record), 0);
}

// No kernel world runs here, so the start fails with a monitor exception. The globals must stay
// null, and TearDown's pointer count also catches memory that a start broken off midway kept.
TEST_F(ClassRegistryTest, StartupWithoutATaskSystemThrowsAndLeavesNoRegistry) {
  TExceptionHandler handler;
  Exception* caught = handler.Run([] { StartupProtocolRegistry(); });
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(caught->name, exMonitorCall);
  EXPECT_EQ(gProtocolRegistry, nullptr);
  EXPECT_EQ(GetProtocolRegistry(), nullptr);
}

// ----- A seeded random run against a model -----

using ModelKey = std::tuple<uint16_t, uint16_t, uint32_t>;
// What the model expects of one table entry. registrations counts repetitions and is 0 after the
// first registration; instances is 16 bits wide so that it wraps as the registry's count does.
struct ModelEntry {
  const TClassInfo* record;
  intptr_t refcon;
  uint16_t registrations;
  uint16_t instances;
};
using Model = std::multimap<ModelKey, ModelEntry>;  // equal keys in insertion order

// Must use the fields and the order by which the table sorts, since the run compares this key with
// the one in each table entry.
ModelKey KeyOfRecord(const TClassInfo* record) {
  return {ClassNameHash(record->InterfaceName()), ClassNameHash(record->ImplementationName()),
          record->Version()};
}

// Compares the text and not the hashes, because different names can share a hash. A null name
// accepts any.
bool NamesMatch(const TClassInfo* record, const char* interface, const char* implementation) {
  return (interface == nullptr || std::string(interface) == record->InterfaceName()) &&
         (implementation == nullptr || std::string(implementation) == record->ImplementationName());
}

// The last entry in table order at or below (the names' hashes, the highest version) that passes.
template <class Test>
Model::iterator LastBelow(Model& model, const char* interface, const char* implementation, Test test) {
  // The highest version puts the start above every version of the two names. A null name hashes to
  // 0xFFFF, so an interface given without an implementation starts above all entries of that
  // interface.
  ModelKey start{ClassNameHash(interface), ClassNameHash(implementation), 0xFFFFFFFF};
  // upper_bound points one past the candidate, hence the step back before the test; with an empty
  // model the loop does not run. The walk goes on to the very start, leaving it to the test to
  // reject entries with other names.
  for (auto it = model.upper_bound(start); it != model.begin();) {
    --it;
    if (test(it->second)) return it;
  }
  return model.end();
}

// Goes by address, as exact requests do: pool records with equal names and versions remain
// separate entries.
Model::iterator ModelExact(Model& model, const TClassInfo* record) {
  for (auto it = model.begin(); it != model.end(); ++it)
    if (it->second.record == record) return it;
  return model.end();
}

// Models the inexact requests: of the entries with the record's names, the last in table order
// whose version is not below the record's.
Model::iterator ModelByRecord(Model& model, const TClassInfo* record) {
  return LastBelow(model, record->InterfaceName(), record->ImplementationName(),
                   [&](const ModelEntry& entry) {
                     return NamesMatch(entry.record, record->InterfaceName(), record->ImplementationName()) &&
                            entry.record->Version() >= record->Version();
                   });
}

// Gives a failed comparison readable text. The low digits of the address are added to tell apart
// records that agree in names and version.
std::string Describe(const TClassInfo* record) {
  if (record == nullptr) return "null";
  return std::string(record->InterfaceName()) + "/" + record->ImplementationName() + "/" +
         std::to_string(record->Version()) + "@" +
         std::to_string(reinterpret_cast<uintptr_t>(record) % 100000);
}

TEST_F(ClassRegistryTest, RandomRequestsAgreeWithAModel) {
  // Names include a pair that shares a hash, so that walks meet entries whose names differ.
  const char* interfaces[] = {"TStore", "TImplAaa", "TImplAba"};
  const char* implementations[] = {"TImplAaa", "TImplAba", "TFlash", "THost"};
  const char* signatures[] = {kNoCapabilities, "serv\0faxs\0", "serv\0modm\0", "LOBJ\0\0serv\0faxs\0"};
  const uint32_t versions[] = {0, 0x10000, 0x20000};
  const uint32_t asked[] = {0, 0x10000, 0x20000, 0x30000};
  // The fixed seed repeats the sequence on each run of the same build, so the step number in the
  // trace is enough to find a failure again.
  std::mt19937 random(20261214);
  auto pick = [&](auto& table) -> auto& {
    return table[random() % std::size(table)];
  };
  // Gives null about one time in five, which the requests read as any name.
  auto maybe = [&](auto& table) -> const char* { return random() % 5 == 0 ? nullptr : pick(table); };

  // 3 interfaces, 4 implementations and 3 versions make 36 combinations, so among 40 records some
  // must agree in all three. With the two names that share a hash there are at most 2 * 3 * 3 = 18
  // different sort keys, which makes runs of equal keys common.
  std::vector<TClassInfo> pool;
  pool.reserve(40);
  for (int i = 0; i < 40; ++i)
    pool.push_back(Record(pick(implementations), pick(interfaces), pick(versions), pick(signatures)));

  Model model;
  uintptr_t seed = 1;
  for (int step = 0; step < 20000; ++step) {
    const TClassInfo* record = &pool[random() % pool.size()];
    SCOPED_TRACE("step " + std::to_string(step));
    switch (random() % 10) {
      case 0:
      case 1: {
        intptr_t refcon = static_cast<intptr_t>(random() % 1000);
        ASSERT_EQ(Register(*record, refcon), 0);
        // A repetition raises the count and keeps the first refcon, so the new one is dropped
        // here. The seed below moves in both cases.
        auto it = ModelExact(model, record);
        if (it != model.end())
          ++it->second.registrations;
        else
          model.insert({KeyOfRecord(record), ModelEntry{record, refcon, 0, 0}});
        ++seed;
        break;
      }
      case 2: {
        bool exact = random() % 2 == 0;
        auto it = exact ? ModelExact(model, record) : ModelByRecord(model, record);
        long expected = -1;
        if (it != model.end()) {
          expected = 0;
          // Lowers the count only if it is not 0. From 2 it goes to 1 and the entry stays; from 1
          // it goes to 0 and the entry is removed, as it is when the count was 0 already. The seed
          // moves on removal alone.
          bool repeated = it->second.registrations != 0 && --it->second.registrations != 0;
          if (!repeated) {
            model.erase(it);
            ++seed;
          }
        }
        ASSERT_EQ(DeRegister(*record, exact), expected);
        break;
      }
      case 3: {
        bool exact = random() % 2 == 0;
        bool expected = (exact ? ModelExact(model, record) : ModelByRecord(model, record)) != model.end();
        ASSERT_EQ(IsRegistered(*record, exact), expected);
        break;
      }
      case 4:
      case 5: {
        const char* interface = maybe(interfaces);
        // TNone is in no pool record, so about one lookup in seven is certain to miss, which also
        // tries how misses are cached.
        const char* implementation = random() % 7 == 0 ? "TNone" : maybe(implementations);
        // Half of the lookups ask for version 0, the case the cache tests above rely on. The
        // highest value in the asked table lies above every pool version and so must give null.
        uint32_t version = random() % 2 == 0 ? 0 : pick(asked);
        auto it = LastBelow(model, interface, implementation, [&](const ModelEntry& entry) {
          return NamesMatch(entry.record, interface, implementation) && entry.record->Version() >= version;
        });
        const TClassInfo* expected = it == model.end() ? nullptr : it->second.record;
        ASSERT_EQ(Describe(Satisfy(interface, implementation, version)), Describe(expected));
        break;
      }
      case 6: {
        const char* interface = maybe(interfaces);
        const char* implementation = maybe(implementations);
        const char* key = random() % 4 == 0 ? nullptr : (random() % 2 == 0 ? "serv" : "LOBJ");
        const char* value = random() % 2 == 0 ? nullptr : (random() % 2 == 0 ? "faxs" : "modm");
        auto it = LastBelow(model, interface, implementation, [&](const ModelEntry& entry) {
          if (!NamesMatch(entry.record, interface, implementation)) return false;
          // Without a key the names decide alone, even if a value was drawn.
          if (key == nullptr) return true;
          const char* found = entry.record->GetCapability(key);
          return found != nullptr && (value == nullptr || std::string(found) == value);
        });
        const TClassInfo* expected = it == model.end() ? nullptr : it->second.record;
        long number = value != nullptr ? kRegistrySatisfyCapabilityValue : kRegistrySatisfyCapability;
        auto* answer = reinterpret_cast<const TClassInfo*>(
            Request(number, W(interface), W(implementation), W(key), W(value)));
        ASSERT_EQ(Describe(answer), Describe(expected));
        break;
      }
      case 7: {
        const char* interface = maybe(interfaces);
        const char* implementation = maybe(implementations);
        int32_t n = static_cast<int32_t>(random() % 4);
        const ModelEntry* expected = nullptr;
        // Counts down on name matches alone, since the name test comes first in the condition. For
        // n = 2 the matches see 2, 1 and 0, so the third is taken; with fewer matches the expected
        // answer stays null and the refcon must be left alone.
        int32_t left = n;
        for (auto& [key, entry] : model)
          if (NamesMatch(entry.record, interface, implementation) && left-- == 0) {
            expected = &entry;
            break;
          }
        intptr_t refcon = kUntouched;
        intptr_t answer = Request(kRegistryFind, W(interface), W(implementation), n, W(&refcon));
        ASSERT_EQ(answer, W(expected != nullptr ? expected->record : nullptr));
        ASSERT_EQ(refcon, expected != nullptr ? expected->refcon : kUntouched);
        break;
      }
      case 8: {
        // The cast comes before the subtraction, so a draw of 0 gives -2 and not a huge unsigned
        // number; the deltas run from -2 to 2.
        long delta = static_cast<long>(random() % 5) - 2;
        ASSERT_EQ(Request(kRegistryUpdateInstanceCount, W(record), delta), 0);
        auto it = ModelExact(model, record);
        if (it != model.end()) it->second.instances = static_cast<uint16_t>(it->second.instances + delta);
        ASSERT_EQ(Request(kRegistryGetInstanceCount, W(record)),
                  it == model.end() ? 0 : it->second.instances);
        break;
      }
      default: {
        // A walk with First and Next in table order; a stale seed ends it.
        intptr_t refcon = 0;
        // An empty table gives null here, which the check after the loop expects. Each Next passes
        // the current seed, because 0 would switch off the check of the seed.
        auto* walked = reinterpret_cast<const TClassInfo*>(Request(kRegistryFirst, 0, W(&refcon)));
        for (auto& [key, entry] : model) {
          ASSERT_EQ(walked, entry.record);
          ASSERT_EQ(refcon, entry.refcon);
          walked = reinterpret_cast<const TClassInfo*>(
              Request(kRegistryNext, static_cast<intptr_t>(seed), W(walked), W(&refcon)));
        }
        ASSERT_EQ(walked, nullptr);
        // A table with entries has seen at least one registration, so its seed is 2 or more and
        // seed - 1 is a stale value, not the 0 that means no check.
        if (!model.empty()) {
          ASSERT_EQ(
              Request(kRegistryNext, static_cast<intptr_t>(seed - 1), W(model.begin()->second.record), 0), 0);
        }
        break;
      }
    }
    // The table itself: the model's entries, in the model's order, and the seed.
    ASSERT_EQ(static_cast<uintptr_t>(Request(kRegistrySeed)), seed);
    const NSortedArray* entries = registry->Entries();
    ASSERT_EQ(entries->Count(), static_cast<long>(model.size()));
    long index = 0;
    for (auto& [key, expected] : model) {
      const auto* entry = static_cast<const ClassInfoEntry*>(entries->At(index++));
      ASSERT_EQ(entry->record, expected.record);
      ASSERT_EQ(entry->refcon, expected.refcon);
      ASSERT_EQ(entry->registrationCount, expected.registrations);
      ASSERT_EQ(entry->instanceCount, expected.instances);
      // The stored hashes and version must equal the model's key; together with the index this
      // proves that both sides sort alike, equal keys included.
      ASSERT_EQ(ModelKey(entry->interfaceHash, entry->implementationHash, entry->version), key);
    }
  }
}

// ----- Tasks reach one table through the registry's monitor -----

class TWidget : public TProtocol {
 public:
  virtual long Spin() = 0;
};

// Spin returns a fixed 10, so the client's trace shows that the call reached this class through
// the TWidget interface.
class TFastWidget : public TWidget {
 public:
  static const TClassInfo kClassInfo;
  long Spin() override { return 10; }
};

// constinit demands constant initialization, so the record is complete before any code runs and
// does not depend on the order of static constructors.
constinit const TClassInfo TFastWidget::kClassInfo =
    MakeClassInfo<TFastWidget>("TFastWidget", "TWidget", "serv\0fast\0", kClassVersion1);

// Has to run before Client, which uses the registry without starting it. The registry stays in
// place for Client after this task's last trace.
void Registrar(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  StartupProtocolRegistry();
  TClassInfoRegistry* registry = GetProtocolRegistry();
  KernelTrace("REGI: started, monitor %s, own record %s", registry->GetMonitorId() != 0 ? "made" : "none",
              registry->IsRegistered(&TClassInfoRegistryImpl::kClassInfo, true) ? "registered" : "missing");
  // One registration goes through the record and the next through the registry object; both must
  // reach the same table.
  long first = TFastWidget::kClassInfo.Register();
  long again = registry->Register(&TFastWidget::kClassInfo, 5);  // a repetition keeps the first refcon
  KernelTrace("REGI: registers %ld, again %ld", first, again);
  // The table starts at 1 and three registrations follow, the registry's own record and
  // TFastWidget twice, which makes 4.
  KernelTrace("REGI: seed %lu", static_cast<unsigned long>(registry->Seed()));
}

void Client(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TClassInfoRegistry* registry = GetProtocolRegistry();
  // No implementation is named, so the interface and the capability key have to lead to
  // TFastWidget. Making the instance raises the class's instance count to 1, and Delete below
  // lowers it to 0 again.
  auto* widget = ProtocolCast<TWidget>(NewByName("TWidget", nullptr, "serv"));
  KernelTrace("CLNT: made %s spinning %ld",
              widget != nullptr ? widget->ClassInfo()->ImplementationName() : "none",
              widget != nullptr ? widget->Spin() : 0);
  unsigned long count = 0;
  TFastWidget::kClassInfo.HasInstances(&count);
  KernelTrace("CLNT: instances %lu", count);
  if (widget != nullptr) widget->Delete();
  TFastWidget::kClassInfo.HasInstances(&count);
  KernelTrace("CLNT: after delete %lu", count);
  intptr_t refcon = -1;
  const TClassInfo* first = registry->First(&refcon);
  KernelTrace("CLNT: first %s refcon %ld", first->ImplementationName(), static_cast<long>(refcon));
  // Nothing has changed the table since First, so the current seed is valid. The refcon read here
  // is 0, which shows that the 5 from the repeated registration was not kept.
  const TClassInfo* next = registry->Next(registry->Seed(), first, &refcon);
  KernelTrace("CLNT: next %s refcon %ld", next->ImplementationName(), static_cast<long>(refcon));
  KernelTrace("CLNT: satisfies by code %s",
              registry->Satisfy("TWidget", nullptr, CapabilityCode("serv"), CapabilityCode("fast")) ==
                      &TFastWidget::kClassInfo
                  ? "yes"
                  : "no");
  long once = TFastWidget::kClassInfo.DeRegister();
  long twice = TFastWidget::kClassInfo.DeRegister();
  KernelTrace("CLNT: deregisters %ld, %ld", once, twice);
  ProtocolMonitorArgs args{kUntouched, 0, 0, 0, 0};
  TExceptionHandler handler;
  // The -1 that the monitor procedure returns for an unknown request reaches a task as an
  // exception. The result word keeps its marker 0x5A5A, printed as 23130. If nothing were thrown,
  // this trace line would be missing and the comparison would fail.
  if (Exception* caught = handler.Run([&] { registry->MonitorCall(15, &args); }))
    KernelTrace("CLNT: request 15 throws %s, result word %ld", caught->name, static_cast<long>(args.result));
  // Must come last, as it also clears the global through which tasks find the registry.
  registry->Delete();
  KernelTrace("CLNT: deleted, registry %s", gProtocolRegistry == nullptr ? "gone" : "left");
}

TEST(ClassRegistryWorld, TasksShareOneTableThroughTheMonitor) {
  KernelWorldResult result = RunKernelWorld([] {
    // The expected trace needs Registrar's lines before Client's; Registrar gets 20 and Client 10
    // as the second argument.
    KernelWorldStartTask(KernelWorldNewTask(Registrar, 20, 0x52454749));
    KernelWorldStartTask(KernelWorldNewTask(Client, 10, 0x434C4E54));
    KernelWorldRun();
  });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.failures, std::vector<std::string>{});
  // The whole list is compared, so a missing, extra or reordered line fails as well as a wrong
  // value.
  EXPECT_EQ(result.trace,
            (std::vector<std::string>{
                "REGI: started, monitor made, own record registered",
                "REGI: registers 0, again 0",
                "REGI: seed 4",
                "CLNT: made TFastWidget spinning 10",
                "CLNT: instances 1",
                "CLNT: after delete 0",
                // Interface hashes: 0x78D0 ("TClassInfoRegistry") before 0x9FFE ("TWidget").
                "CLNT: first TClassInfoRegistryImpl refcon 0",
                "CLNT: next TFastWidget refcon 0",
                "CLNT: satisfies by code yes",
                // Registered twice: the first deregistration takes the count to 0 and removes it.
                "CLNT: deregisters 0, -1",
                "CLNT: request 15 throws evt.ex.moncall, result word 23130",
                "CLNT: deleted, registry gone",
            }));
}

}  // namespace
