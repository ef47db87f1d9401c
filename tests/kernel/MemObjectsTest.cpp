// The memory map and the memory-object database: its layout for each domain table, its requests and
// their errors, persistent entries, and the start-up that makes the map's domains and environments.
#include "kernel/MemObjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/Environment.h"
#include "kernel/KernelHost.h"
#include "kernel/ObjectManager.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/TaskBodies.h"

namespace {

constexpr unsigned long k1MegRam = 1048576;
constexpr unsigned long k4MegRam = 4 * 1048576;

// Takes the bytes from the highest of the low 32 bits down, so it undoes FourCharName: 0x6B726E6C
// gives back "krnl". The cast to char drops whatever lies above the byte wanted.
std::string NameText(unsigned long name) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text += static_cast<char>(name >> shift);
  return text;
}

class MemObjectsTest : public ::testing::Test {
 protected:
  // The database is built anew before each test of this fixture, so ids, flags and persistent
  // entries changed by one test do not reach the next. A fatal failure here also keeps the test
  // body from running on a database that was not made.
  void SetUp() override { ASSERT_TRUE(InitMemObjDatabase(k4MegRam)); }
};

TEST_F(MemObjectsTest, TheDatabaseHoldsAnEntryPerDomainHeapAndEnvironmentOfTheMap) {
  unsigned long size = 0;
  // The terms add up to 96 + 144 + 32 + 144 + 720 + 112 = 1248 bytes.
  ComputeMemObjDatabaseSize(&size);
  // The header, 9 domains, 2 heaps, 2 persistent heaps and 10 spares, 7 environments.
  EXPECT_EQ(size, 96u + 9 * 16 + 2 * 16 + 2 * 72 + 720 + 7 * 16);
  EXPECT_EQ(sizeof(PersistentDBEntry), 72u);
  // Indexed by type number: 9 domains, 7 environments, 2 heaps, 12 persistent entries. This is not
  // the order of the arrays in memory, where heaps come second and environments last, so the two
  // must not be mixed up.
  const unsigned long counts[] = {9, 7, 2, 12};
  for (unsigned long type = 0; type < kMemObjTypeCount; ++type)
    EXPECT_EQ(gMemObjDatabase->arrays[type].count, counts[type]) << type;
  // The arrays follow the header: domains, heaps, persistent heaps, environments.
  auto* start = reinterpret_cast<uint8_t*>(gMemObjDatabase + 1);
  EXPECT_EQ(gMemObjDatabase->arrays[kMemObjDomain].array, start);
  EXPECT_EQ(gMemObjDatabase->arrays[kMemObjHeap].array, start + 9 * 16);
  // Domains and heaps both take 16 bytes an entry, so the persistent array starts after 9 + 2 = 11
  // of them. Its 12 entries of 72 bytes put the environments at 176 + 864 = 1040 bytes after the
  // header, and their 112 bytes end at the computed size: 96 + 1040 + 112 = 1248.
  EXPECT_EQ(gMemObjDatabase->arrays[kMemObjPersistent].array, start + 11 * 16);
  EXPECT_EQ(gMemObjDatabase->arrays[kMemObjEnvironment].array, start + 11 * 16 + 12 * 72);

  std::string names;
  for (unsigned long type = 0; type < kMemObjTypeCount; ++type) {
    MemObjEntry entry{};
    PersistentDBEntry persistent{};
    // A persistent entry is 72 bytes where the other kinds take 16, so the lookup must be given a
    // destination of the type's own size; a MemObjEntry would be too small for it.
    void* into = type == kMemObjPersistent ? static_cast<void*>(&persistent) : &entry;
    // Starts at 1 so that the 0 expected after the loop must have been written by a lookup.
    // Running past the last entry ends the loop by the false answer alone and is not reported as
    // an error.
    long error = 1;
    for (unsigned long index = 0;
         MemObjManager::FindEntryByIndex(static_cast<MemObjType>(type), index, into, &error); ++index)
      names += NameText(type == kMemObjPersistent ? persistent.fName : entry.name) + " ";
    EXPECT_EQ(error, 0);
    names += "| ";
  }
  EXPECT_EQ(names,
            "krnl kstk user prot rams romc ccl0 csk0 LicD | krnl ksrv cdfm user prot rams romc | kstk user | "
            "prot rams emty emty emty emty emty emty emty emty emty emty | ");
  PersistentDBEntry* prot = nullptr;
  ASSERT_TRUE(MemObjManager::GetPersistentRef(0, &prot, nullptr));
  EXPECT_EQ(prot->fFlags, 0xC0u | 3u << 8);
  EXPECT_EQ(prot->fPersistentRef, 0u);
  PersistentDBEntry* spare = nullptr;
  // Entries 0 and 1 are prot and rams, so index 2 is the first of the ten spares. It is told from
  // a used entry by its flags and by a reference of all ones.
  ASSERT_TRUE(MemObjManager::GetPersistentRef(2, &spare, nullptr));
  EXPECT_EQ(spare->fFlags, 0xFF80u);
  EXPECT_EQ(spare->fPersistentRef, static_cast<uintptr_t>(-1));
}

TEST_F(MemObjectsTest, DomainInformationComesFromTheTableForTheRamSize) {
  struct Case {
    unsigned long ram;
    // Four characters and the closing zero: exactly the array type FourCharName accepts.
    char name[5];
    unsigned long base, size, heapSize, heapWord2, flags;
  };
  // Within a RAM size each of the first regions starts where the one before it ends. For 1 MB,
  // kstk at 0xC200000 plus 0x200000 gives user's base 0xC400000, and adding 0x600000 gives prot's
  // 0xCA00000. A changed size therefore moves the bases after it.
  const Case cases[] = {
      {k1MegRam, "kstk", 0xC200000, 0x200000, 0x80000, 0, 4},
      {k1MegRam, "user", 0xC400000, 0x600000, 0x80000, 0x60000, 4},
      {k1MegRam, "prot", 0xCA00000, 0x200000, 0x80000, 0, 7},
      {k1MegRam, "rams", 0xCC00000, 0x800000, 0, 0xFFFFFFFF, 0x27},
      {k4MegRam, "krnl", 0xC100000, 0x100000, 0, 0, 0},
      {k4MegRam, "kstk", 0xC200000, 0x400000, 0x100000, 0, 4},
      {k4MegRam, "user", 0xC600000, 0x1000000, 0x380000, 0x200000, 4},
      {k4MegRam, "prot", 0xD600000, 0x800000, 0x100000, 0, 7},
      {k4MegRam, "rams", 0xDE00000, 0x800000, 0, 0xFFFFFFFF, 0x27},
      {k4MegRam, "romc", 0x60000000, 0x8000000, 0, 0, 6},
      {k4MegRam, "ccl0", 0x70000000, 0x20000000, 0, 0, 0},
      {k4MegRam, "csk0", 0x90000000, 0x40000000, 0, 0, 0},
      {k4MegRam, "LicD", 0xE0000000, 0x8000000, 0, 0, 0},
  };
  for (const Case& each : cases) {
    // Built again for each row, so a row is looked up in the table of its own RAM size. The last
    // row leaves the 4 MB table in place for the index checks after the loop.
    ASSERT_TRUE(InitMemObjDatabase(each.ram));
    DomainInfo info{};
    unsigned long name = FourCharName(each.name);
    ASSERT_EQ(MemObjManager::GetDomainInfoByName(name, &info), 0) << each.name;
    // The comparison is by bytes, so DomainInfo must begin with these eleven unsigned longs in
    // this order and without gaps. The zeros are checked too: a lookup that filled one of those
    // words would fail the test.
    const unsigned long expected[] = {name, 0, each.base,     each.size,      0,         0,
                                      0,    0, each.heapSize, each.heapWord2, each.flags};
    EXPECT_EQ(std::memcmp(&info, expected, sizeof expected), 0) << each.name << " " << each.ram;
  }
  DomainInfo info{};
  long error = 1;
  // Nine domains have indexes 0 to 8. Index 9 answers false with error 0, the normal end of a
  // walk, while an unknown name is an error of its own; callers have to tell the two apart.
  EXPECT_TRUE(MemObjManager::GetDomainInfo(8, &info, &error));
  EXPECT_EQ(info.name, FourCharName("LicD"));
  EXPECT_FALSE(MemObjManager::GetDomainInfo(9, &info, &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(MemObjManager::GetDomainInfoByName(FourCharName("none"), &info), kOSErrBadObject);
}

TEST_F(MemObjectsTest, EnvironmentsListTheirClientsThenTheirManagers) {
  EnvironmentInfo info{};
  long error = 1;
  // Index 6 is the last of the seven environments. The names read, in order: environment romc,
  // heap kstk, heap domain user, stack domain user.
  ASSERT_TRUE(MemObjManager::GetEnvironmentInfo(6, &info, &error));
  EXPECT_EQ(NameText(info.name) + NameText(info.heapName) + NameText(info.heapDomainName) +
                NameText(info.stackDomainName),
            "romckstkuseruser");
  // The list below is still expected to be romc's, so this failed lookup has to leave info as it
  // was.
  EXPECT_FALSE(MemObjManager::GetEnvironmentInfo(7, &info, &error));
  EXPECT_EQ(error, 0);
  std::string listed;
  unsigned long domain = 0;
  unsigned char manager = 0;
  // One index runs through both lists: the clients come first with manager 0, then the managers
  // with 1. For romc, indexes 0 to 4 are clients and index 5 is romc itself as manager.
  for (unsigned long index = 0; info.Domains(index, &domain, &manager, &error); ++index)
    listed += NameText(domain) + std::to_string(manager) + " ";
  EXPECT_EQ(listed, "user0 prot0 rams0 ccl00 kstk0 romc1 ");
  EXPECT_EQ(error, 0);
  // The end comes back as found 0; an environment not in the table as -10008.
  uintptr_t block[kMemObjRequestWords] = {kMemObjEnvDomainByIndex, FourCharName("romc"), 6};
  EXPECT_EQ(MemObjManagerDispatch(block), 0);
  // The dispatch result is 0 at the end of the list as well, so a caller must also look at the
  // found value, read here from the low 16 bits of word 3.
  EXPECT_EQ(block[3] & 0xFFFF, 0u);
  // The block carries answers back as well as the request, so its request word and name are set
  // again before it is used a second time.
  block[0] = kMemObjEnvDomainByIndex;
  block[1] = FourCharName("none");
  EXPECT_EQ(MemObjManagerDispatch(block), kOSErrBadObject);
}

TEST_F(MemObjectsTest, RequestsCheckTheirTypeIndexAndName) {
  struct Case {
    uintptr_t request, type, key;
    long result;
  };
  // The map has two heaps, so index 1 is the last good one and 2 is refused; types 4 and 7 lie
  // past the four that exist. kstk is a domain and a heap but no environment, so a name counts
  // only within the type asked for. An unknown request number gets a parameter error rather than
  // the bad-object one.
  const Case cases[] = {
      {kMemObjEntryByIndex, kMemObjHeap, 1, 0},
      {kMemObjEntryByIndex, kMemObjHeap, 2, kOSErrBadObject},
      {kMemObjEntryByIndex, 4, 0, kOSErrBadObject},
      {kMemObjEntryByName, kMemObjEnvironment, FourCharName("cdfm"), 0},
      {kMemObjEntryByName, kMemObjEnvironment, FourCharName("kstk"), kOSErrBadObject},
      {kMemObjSetEntryByIndex, kMemObjDomain, 9, kOSErrBadObject},
      {kMemObjSetEntryByName, 7, FourCharName("krnl"), kOSErrBadObject},
      {8, 0, 0, kOSErrBadParameter},
  };
  for (const Case& each : cases) {
    uintptr_t block[kMemObjRequestWords] = {each.request, each.type, each.key};
    EXPECT_EQ(MemObjManagerDispatch(block), each.result)
        << each.request << " " << each.type << " " << each.key;
  }
  unsigned long id = 0;
  // The domain and the environment named romc get different ids, to show that registering one does
  // not overwrite the other.
  MemObjManager::RegisterDomainId(FourCharName("romc"), 0x45);
  MemObjManager::RegisterEnvironmentId(FourCharName("romc"), 0x54);
  MemObjManager::RegisterDomainId(FourCharName("none"), 0x65);  // no entry: nothing happens
  EXPECT_EQ(MemObjManager::FindDomainId(FourCharName("romc"), &id), 0);
  EXPECT_EQ(id, 0x45u);
  EXPECT_EQ(MemObjManager::FindEnvironmentId(FourCharName("romc"), &id), 0);
  EXPECT_EQ(id, 0x54u);
  EXPECT_EQ(MemObjManager::FindDomainId(FourCharName("none"), &id), kOSErrBadObject);
  MemObjEntry heap{FourCharName("user"), 0x1234};
  // Entry 1 of the heaps is the one named user; registering replaces what it holds, and the lookup
  // by name then answers the new reference. krnl names a domain and an environment, so it is not
  // found among the heaps.
  EXPECT_EQ(MemObjManager::RegisterEntryByIndex(kMemObjHeap, 1, &heap), 0);
  void* found = nullptr;
  EXPECT_EQ(MemObjManager::FindHeapRef(FourCharName("user"), &found), 0);
  EXPECT_EQ(found, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(MemObjManager::FindHeapRef(FourCharName("krnl"), &found), kOSErrBadObject);
}

TEST_F(MemObjectsTest, PersistentEntriesTakeTheSpareEntriesAndGiveThemBack) {
  PersistentDBEntry entry{};
  entry.Init(FourCharName("p000"), 0, 0);
  // The name argument decides, not the one inside the entry: the entry says p000, yet the request
  // is refused because prot is in the map.
  EXPECT_EQ(MemObjManager::RegisterPersistentNewEntry(FourCharName("prot"), &entry),
            kOSErrPersistentNameTaken);
  for (int i = 0; i < kSparePersistentEntries; ++i) {
    // The length serves as a mark. All ten registrations use the same local entry, so finding
    // length 3 under p003 shows that the entry was copied at that moment and filed under the name
    // argument. Adding i to the number changes the last character, from p000 to p009.
    entry.fLength = static_cast<uintptr_t>(i);
    EXPECT_EQ(MemObjManager::RegisterPersistentNewEntry(FourCharName("p000") + static_cast<unsigned long>(i),
                                                        &entry),
              0);
  }
  EXPECT_EQ(MemObjManager::RegisterPersistentNewEntry(FourCharName("p010"), &entry),
            kOSErrNoKernelObjectMemory);
  PersistentDBEntry found{};
  ASSERT_EQ(MemObjManager::FindEntryByName(kMemObjPersistent, FourCharName("p003"), &found), 0);
  EXPECT_EQ(found.fLength, 3u);
  EXPECT_EQ(MemObjManager::DeregisterPersistentEntry(FourCharName("p003")), 0);
  EXPECT_EQ(MemObjManager::DeregisterPersistentEntry(FourCharName("p003")), kOSErrBadObject);
  EXPECT_EQ(MemObjManager::RegisterPersistentNewEntry(FourCharName("p010"), &entry), 0);
  PersistentDBEntry* reused = nullptr;
  // The spares were taken in order from index 2, so p003 was at 2 + 3 = 5. p010 is expected there
  // because that was the one free entry when it was registered.
  ASSERT_TRUE(MemObjManager::GetPersistentRef(5, &reused, nullptr));
  EXPECT_EQ(reused->fName, FourCharName("p010"));
  // An entry not in use cannot be deregistered.
  reused->fFlags &= ~kPersistentInUse;
  EXPECT_EQ(MemObjManager::DeregisterPersistentEntry(FourCharName("p010")), kOSErrBadObject);
}

// The map's domains and environments made from a task, as the user start-up makes them.
void BuildMapWorld() {
  // The database comes first, since the krnl lookup and both registrations below work on it.
  InitMemObjDatabase(k4MegRam);
  // krnl is the one domain made by hand, with domain number 0 and the base and size the map gives
  // it. The start-up under test then finds both the krnl domain and the krnl environment already
  // entered, the latter being the world's own environment.
  TKDomain* kernelDomain = new TKDomain;
  DomainInfo kernelInfo{};
  MemObjManager::GetDomainInfoByName(FourCharName("krnl"), &kernelInfo);
  kernelDomain->InitWithDomainNumber(0, kernelInfo.base, kernelInfo.size, 2);
  MemObjManager::RegisterDomainId(FourCharName("krnl"), gObjectTable->Add(kernelDomain, kDomainType, 1));
  MemObjManager::RegisterEnvironmentId(FourCharName("krnl"), KernelWorldEnvironment()->fId);
}

TEST(MemObjectsWorldTest, StartUpMakesEveryDomainAndEnvironmentOfTheMap) {
  KernelWorldResult result = RunKernelWorld([] {
    BuildMapWorld();
    StartTask(
        [](uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
          // Has to run before the walk below, which finds each domain and environment through the
          // id registered for its name.
          TraceAt("start-up %ld", InitDomainsAndEnvironments());
          std::string line;
          EnvironmentInfo info{};
          long error = 0;
          for (unsigned long index = 0; MemObjManager::GetEnvironmentInfo(index, &info, &error); ++index) {
            unsigned long envId = 0;
            MemObjManager::FindEnvironmentId(info.name, &envId);
            auto* environment = static_cast<TEnvironment*>(gObjectTable->Get(envId));
            line = NameText(info.name) + ":";
            unsigned long domainName = 0;
            unsigned char manager = 0;
            for (unsigned long d = 0; info.Domains(d, &domainName, &manager, &error); ++d) {
              unsigned long domainId = 0;
              MemObjManager::FindDomainId(domainName, &domainId);
              unsigned char isMember = 0, isManager = 0;
              TUEnvironment(envId).HasDomain(domainId, &isMember, &isManager);
              // Manager goes before client, and a domain that is neither would show as "-". The
              // letters s and h are added for the domain that holds the environment's stack or
              // heap, so kstkCsh is a client domain used for both.
              line += " " + NameText(domainName) + (isManager ? "M" : isMember ? "C" : "-");
              if (environment->fStackDomainId == domainId) line += "s";
              if (environment->fHeapDomainId == domainId) line += "h";
            }
            TraceAt("%s", line.c_str());
          }
        },
        20, "user");
    KernelWorldRun();
  });
  ExpectWorld(result, {"0 user: start-up 0", "0 user: krnl: userC krnlC kstkCsh",
                       "0 user: ksrv: userC krnlC kstkCsh", "0 user: cdfm: userC krnlC kstkCsh",
                       "0 user: user: userCsh krnlC kstkC protC ramsC csk0C ccl0C romcC",
                       "0 user: prot: userCsh krnlC kstkC csk0C ccl0C romcC protM",
                       "0 user: rams: kstkCsh ramsM", "0 user: romc: userCsh protC ramsC ccl0C kstkC romcM"});
}

TEST(MemObjectsWorldTest, ADomainOfTheMapThatCannotBeMadeReboots) {
  // krnl keeps its usual row, but kstk starts at 0xC280000, halfway into a megabyte. The table is
  // static because the world's lambda captures nothing and can still name it.
  static const DomainTableRow kBadTable[] = {
      {FourCharName("krnl"), 0xC100000, 0x100000, 0, 0, 0},
      {FourCharName("kstk"), 0xC280000, 0x100000, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
  };
  KernelWorldResult result = RunKernelWorld([] {
    BuildMapWorld();
    // Replaced only after BuildMapWorld, which still reads krnl from the 4 MB map; the task then
    // starts up from the bad rows.
    gDomainTable = kBadTable;
    StartTask([](uintptr_t, uintptr_t, uintptr_t,
                 uintptr_t) { TraceAt("start-up %ld", InitDomainsAndEnvironments()); },
              20, "user");
    KernelWorldRun();
    // Traced after the run and not by a task, so the line carries no clock or task name.
    KernelTrace("reboot reason %ld", LastRebootError());
  });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.failures.empty());
  // Stops the test on an empty trace, where back() would be undefined. Only the last line is
  // compared; what the start-up traced before it is left open.
  ASSERT_FALSE(result.trace.empty());
  EXPECT_EQ(result.trace.back(), "reboot reason -10076");
}

}  // namespace
