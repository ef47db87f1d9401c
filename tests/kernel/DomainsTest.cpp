// Domains and environments: the access word, domain ranges and numbers, environments' domains, and
// the object manager's and generic calls' ways to them from a task.
#include "kernel/Environment.h"

#include <gtest/gtest.h>

#include "kernel/GenericCalls.h"
#include "kernel/Monitors.h"
#include "kernel/SystemCalls.h"
#include "kernel/UserObjects.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/TaskBodies.h"

namespace {

// Domains are tried at two levels: most tests call the access-word helpers and kernel objects
// directly, and the last goes through task-side handles, object manager requests and generic
// calls. The fixture's tests share the architecture manager's lists and number allocation, which
// are set up before each test, so the order of creation inside a test decides which numbers its
// domains get. The task test writes its results as trace lines and compares them as a whole.
constexpr unsigned long kMegabyte = 0x100000;

// Domain n owns bits 2n and 2n+1: binary 01 there makes a client, 11 a manager and 00 no access.
// For number 3 the shift is 6, which gives 0x40 and 0xC0. The default word 5 is binary 0101, so
// domains 0 and 1 start as clients.
TEST(DomainsTest, TheAccessWordHasTwoBitsPerDomainNumber) {
  EXPECT_EQ(DefaultDCR(), 5u);
  EXPECT_EQ(AddClientToDCR(0, 3), 0x40u);
  EXPECT_EQ(AddManagerToDCR(0, 3), 0xC0u);
  EXPECT_EQ(RemoveFromDCR(0xC0, 3), 0u);
  // A number of -1 leaves the word as it was, for adding and for removing.
  EXPECT_EQ(AddClientToDCR(0x10, -1), 0x10u);
  EXPECT_EQ(RemoveFromDCR(0x10, -1), 0x10u);
  unsigned long dcr = 5;
  // Taking a number marks it in the word passed by reference with both bits: 5 | 0x30 is 0x35 for
  // number 2. That makes the next request for 2 return -1, while the free number 7 adds 0xC000.
  EXPECT_EQ(NextAvailDomainInDCR(dcr), 2);
  EXPECT_EQ(dcr, 0x35u);
  EXPECT_EQ(GetSpecificDomainFromDCR(dcr, 2), -1);
  EXPECT_EQ(GetSpecificDomainFromDCR(dcr, 7), 7);
  EXPECT_EQ(dcr, 0xC035u);
  // Number 15 is never handed out.
  dcr = 0x3FFFFFFF;
  EXPECT_EQ(NextAvailDomainInDCR(dcr), -1);
  EXPECT_EQ(dcr, 0x3FFFFFFFu);
}

class DomainsFixture : public ::testing::Test {
 protected:
  // Tests that expect their first domain to get number 2 depend on this set-up.
  void SetUp() override { InitMemArchCore(); }
  void TearDown() override {
    for (TKDomain* domain : domains_)
      delete domain;
  }
  // A domain made with Init, kept until the end of the test.
  long MakeDomain(unsigned long base, unsigned long size, TKDomain** made = nullptr) {
    // The domain is recorded whether or not Init succeeds, so TearDown also frees the refused
    // ones.
    auto* domain = new TKDomain;
    long result = domain->Init(0, base, size);
    domains_.push_back(domain);
    if (made != nullptr) *made = domain;
    return result;
  }
  // Owns its domains. A test that deletes one itself must also take it out of here, or TearDown
  // would delete it twice.
  std::vector<TKDomain*> domains_;
};

TEST_F(DomainsFixture, RangesMustBeWholeMegabytesThatNeitherWrapNorOverlap) {
  struct Case {
    unsigned long base, size;
    long result;
  };
  // The order matters, because each accepted domain stays in place for the later cases. The two
  // megabytes at 0x1000000 reach up to 0x11FFFFF, so 0x1100000 falls inside them and 0x1200000 is
  // the first free base after them. One megabyte at 0xFFF00000 ends exactly at 0xFFFFFFFF and is
  // accepted; two would pass the 32-bit limit.
  const Case cases[] = {
      {0x1000000, 0x80000, -10063},                                         // half a megabyte
      {0x1080000, kMegabyte, -10063},                                       // base not aligned
      {0xFFF00000, 2 * kMegabyte, -10063},                                  // wraps
      {0xFFF00000, kMegabyte, 0},                                           // ends at the last byte
      {0x1000000, 2 * kMegabyte, 0},       {0x1100000, kMegabyte, -10063},  // inside the one before
      {0x0F00000, 2 * kMegabyte, -10063},                                   // overlaps its start
      {0x1200000, kMegabyte, 0},                                            // just after it
  };
  for (const Case& each : cases)
    EXPECT_EQ(MakeDomain(each.base, each.size), each.result) << std::hex << each.base << " " << each.size;
}

TEST_F(DomainsFixture, NumbersAreHandedOutOnceFromTwoUpwards) {
  TKDomain* first = nullptr;
  ASSERT_EQ(MakeDomain(0x1000000, kMegabyte, &first), 0);
  EXPECT_EQ(first->fDomainNumber, 2);
  EXPECT_EQ(gTheMemArchManager->fDomains, first);
  // A domain removed and created again gets a new number.
  delete first;
  // Drops the dangling pointer; clearing the whole list is right only because it held just this
  // domain.
  domains_.clear();
  TKDomain* again = nullptr;
  ASSERT_EQ(MakeDomain(0x1000000, kMegabyte, &again), 0);
  EXPECT_EQ(again->fDomainNumber, 3);
  // Uses up numbers 4 to 14, with bases from 0x2400000 to 0x2E00000 that don't overlap. The next
  // Init therefore fails for lack of a number, not because of its range.
  for (unsigned long number = 4; number <= 14; ++number)
    ASSERT_EQ(MakeDomain(0x2000000 + number * kMegabyte, kMegabyte), 0);
  EXPECT_EQ(MakeDomain(0x4000000, kMegabyte), -10064);
  // Number 15 can still be had by asking for it explicitly, but only once. The second request uses
  // a free range, so its refusal comes from the number alone.
  TKDomain fixed;
  EXPECT_EQ(fixed.InitWithDomainNumber(0, 0x5000000, kMegabyte, 15), 0);
  EXPECT_EQ(fixed.fDomainNumber, 15);
  TKDomain taken;
  EXPECT_EQ(taken.InitWithDomainNumber(0, 0x6000000, kMegabyte, 15), kOSErrBadParameter);
}

TEST_F(DomainsFixture, FaultMonitorsAreKeptPerDomainNumber) {
  TKDomain* domain = nullptr;
  ASSERT_EQ(MakeDomain(0x1000000, kMegabyte, &domain), 0);
  // The id is set by hand before the monitor, since the table entry records both. The entry's
  // index is the domain number, here 2 for the first domain made, not the id.
  domain->fId = 0x25;
  domain->SetFaultMonitor(0x3A);
  EXPECT_EQ(gFaultMonitorTable[2].monitorId, 0x3Au);
  EXPECT_EQ(gFaultMonitorTable[2].domainId, 0x25u);
  domain->SetFaultMonitor(0);  // keeps the monitor
  EXPECT_EQ(gFaultMonitorTable[2].monitorId, 0x3Au);
  // Destroying the domain clears its table entry, so a later owner of the number would not inherit
  // the monitor.
  delete domain;
  domains_.clear();
  EXPECT_EQ(gFaultMonitorTable[2].monitorId, 0u);
  EXPECT_EQ(gFaultMonitorTable[2].domainId, 0u);
}

TEST_F(DomainsFixture, EnvironmentsGrantDomainsAsClientsOrManagers) {
  TKDomain* client = nullptr;
  TKDomain* manager = nullptr;
  ASSERT_EQ(MakeDomain(0x1000000, kMegabyte, &client), 0);
  ASSERT_EQ(MakeDomain(0x2000000, kMegabyte, &manager), 0);
  client->fId = 0x15;
  manager->fId = 0x25;
  TEnvironment environment;
  environment.Init(nullptr);
  EXPECT_EQ(gTheMemArchManager->fEnvironments, &environment);
  // The three flags after the domain are manager, stack and heap. The client has number 2 and adds
  // 0x10, the manager has number 3 and adds 0xC0; with the default 5 the word becomes 0xD5.
  environment.Add(client, 0, 1, 0);
  environment.Add(manager, 1, 0, 1);
  EXPECT_EQ(environment.fDomainAccess, 0x5u | 0x10u | 0xC0u);
  EXPECT_EQ(environment.fStackDomainId, 0x15u);
  EXPECT_EQ(environment.fHeapDomainId, 0x25u);
  // Starting both bytes at 9 exposes an answer that was not written. The sum packs them into one
  // number: 11 is a member that manages, 1 a plain client and 0 no member.
  unsigned char member = 9, isManager = 9;
  environment.HasDomain(manager, &member, &isManager);
  EXPECT_EQ(member + 10 * isManager, 11);
  environment.HasDomain(client, &member, &isManager);
  EXPECT_EQ(member + 10 * isManager, 1);
  environment.Remove(client);
  environment.HasDomain(client, &member, &isManager);
  EXPECT_EQ(member + 10 * isManager, 0);
  // The last reference of an environment still in use does not free it; of a removed one it does.
  environment.IncrRefCount();
  EXPECT_FALSE(environment.DecrRefCount());
  environment.IncrRefCount();
  // Only the removed mark differs from the round before, so it alone turns the answer to true.
  environment.fRemoved = true;
  EXPECT_TRUE(environment.DecrRefCount());
}

TEST(DomainsTest, TasksMakeAndChangeDomainsAndEnvironmentsThroughTheKernel) {
  ExpectWorld(RunInTasks({[] {
                TUDomain domain;
                TraceAt("half a megabyte %ld", domain.Init(0, 0x1000000, 0x80000));
                TraceAt("domain %ld", domain.Init(0, 0x1000000, kMegabyte));
                TUEnvironment environment;
                TraceAt("environment %ld", environment.Init(nullptr));
                unsigned char member = 0, manager = 0;
                TraceAt("add as manager %ld", environment.Add(domain, 1, 0, 1));
                // The call is made ahead of the trace because it fills member and manager; inside
                // the argument list the bytes could be read before they were written.
                long has = environment.HasDomain(domain, &member, &manager);
                TraceAt("has %ld: member %d manager %d", has, member, manager);
                TraceAt("remove %ld", environment.Remove(domain));
                has = environment.HasDomain(domain, &member, &manager);
                TraceAt("has %ld: member %d manager %d", has, member, manager);
                // An environment's id stands where a domain's is expected, so the kernel has to
                // check the kind of object and not just that the id exists.
                TraceAt("bad ids: add %ld remove %ld has %ld", environment.Add(environment, 0, 0, 0),
                        environment.Remove(0x12345), environment.HasDomain(environment, &member, &manager));
                // The same through the object manager's requests 7 and 9.
                ObjectMessage add{};
                // Word 0 carries the message length, word 2 the environment and word 3 the domain.
                // The domain was removed above, so finding it as a managed member afterwards
                // proves that this request added it.
                add.words[0] = kAddDomainLength;
                add.words[2] = environment;
                add.words[3] = domain;
                add.words[4] = 1;  // the manager byte
                long added = ObjectManagerRequest(kObjectAddDomain, &add);
                environment.HasDomain(domain, &member, &manager);
                TraceAt("request 7 %ld: member %d manager %d", added, member, manager);
                ObjectMessage remove{};
                remove.words[0] = kRemoveDomainLength;
                remove.words[2] = environment;
                remove.words[3] = environment;
                TraceAt("request 9 on a bad domain %ld", ObjectManagerRequest(kObjectRemoveDomain, &remove));
                // Fault monitors: only a monitor, and at creation only one marked as a fault monitor.
                TraceAt("fault monitor not a monitor %ld", domain.SetFaultMonitor(domain));
                TUMonitor plain;
                plain.Init([](void*, long, void*) -> long { return 0; }, 2048, nullptr, 0, 0,
                           FourCharName("plai"), 0);
                TraceAt("fault monitor %ld", domain.SetFaultMonitor(plain));
                // Setting the plain monitor on an existing domain succeeded, yet creating a domain
                // with it gives -10050. The range is apart from the first domain's, so overlap is
                // not the cause.
                TUDomain watched;
                TraceAt("watched by a plain monitor %ld", watched.Init(plain, 0x3000000, kMegabyte));
                // Generic calls 35 and 36: a task changes its environment and gets the old one back.
                unsigned long old = 0, now = 0, current = 0;
                // Reads the first environment beforehand, to compare it with the old one that the
                // set call hands back.
                GenericWithReturnSWI(kGenericGetEnvironment, 0, 0, 0, &current, nullptr, nullptr);
                long set =
                    GenericWithReturnSWI(kGenericSetEnvironment, environment, 0, 0, &old, nullptr, nullptr);
                GenericWithReturnSWI(kGenericGetEnvironment, 0, 0, 0, &now, nullptr, nullptr);
                TraceAt("set %ld: old is the first %d, now the new %d", set, old == current,
                        now == environment.GetId());
                TraceAt("set to a domain %ld", GenericSWI(kGenericSetEnvironment, domain));
                // Puts the task back into its first environment before the local handles go out of
                // scope.
                GenericSWI(kGenericSetEnvironment, old);
              }}),
              {"0 TSK1: half a megabyte -10063", "0 TSK1: domain 0", "0 TSK1: environment 0",
               "0 TSK1: add as manager 0", "0 TSK1: has 0: member 1 manager 1", "0 TSK1: remove 0",
               "0 TSK1: has 0: member 0 manager 0", "0 TSK1: bad ids: add -10006 remove -10006 has -10015",
               "0 TSK1: request 7 0: member 1 manager 1", "0 TSK1: request 9 on a bad domain -10006",
               "0 TSK1: fault monitor not a monitor -10015", "0 TSK1: fault monitor 0",
               "0 TSK1: watched by a plain monitor -10050",
               "0 TSK1: set 0: old is the first 1, now the new 1", "0 TSK1: set to a domain -10015"});
}

}  // namespace
