// The card services stand-in: the socket objects 0 to 3 over the host card sockets, the reset that
// tests start from, and the per-socket voltage counts.
#include <gtest/gtest.h>

#include <vector>

#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/Flash.h"
#include "tests/support/HostCardFiles.h"

namespace {

// Checks one shared state from two sides: the socket objects in `gCardSockets` and the free
// functions such as `VccOn` and `VccUsers`. That state is global to the process, so the fixture
// resets the sockets before and after each test, which lets a test count its users from 0. Cards
// go in through `files`, which is still alive during the reset in `TearDown` because a fixture's
// members are destroyed after it.
class CardServices : public ::testing::Test {
 protected:
  void SetUp() override { HostCardResetSockets(); }
  void TearDown() override { HostCardResetSockets(); }

  host_card_files::HostCardFiles files;
};

TEST_F(CardServices, StartsWithNoSocketsAndAnswersZero) {
  EXPECT_EQ(gNumberOfHWSockets, 0);
  EXPECT_EQ(InitCardServices(), 0);
  for (int socket = 0; socket < kMaxCardSockets; ++socket) {
    EXPECT_EQ(gCardSockets[socket]->SocketNumber(), static_cast<unsigned long>(socket));
    EXPECT_FALSE(gCardSockets[socket]->IsCardDetected());
    EXPECT_EQ(gCardSockets[socket]->CommonMemBaseAddr(), 0u);
    EXPECT_EQ(HostCardCommonSize(static_cast<unsigned long>(socket)), 0u);
    EXPECT_EQ(gCardSockets[socket]->VppVoltageSpec(), 3u);
    EXPECT_EQ(gCardSockets[socket]->VppMaxCurrent(), 0x7270E00u);
  }
}

TEST_F(CardServices, TheSocketObjectsSeeTheHostSockets) {
  ASSERT_NE(files.Insert(1, std::vector<uint8_t>(4096, 0x5A), true), nullptr);
  EXPECT_TRUE(gCardSockets[1]->IsCardDetected());
  EXPECT_TRUE(gCardSockets[1]->IsWriteProtected());
  // The object must hand out the address of the host socket's own memory, not of a copy, so both
  // sides see the same bytes.
  EXPECT_EQ(gCardSockets[1]->CommonMemBaseAddr(), reinterpret_cast<uintptr_t>(HostCardCommonMemory(1)));
  EXPECT_FALSE(gCardSockets[0]->IsCardDetected());
  EXPECT_FALSE(gCardSockets[2]->IsCardDetected());  // sockets 2 and 3 never hold a card
}

TEST_F(CardServices, SupplyAndProgrammingVoltagesCountUsersPerSocket) {
  EXPECT_EQ(VccOn(0, 1), 0);  // only if on: nobody uses it yet
  EXPECT_EQ(VccUsers(0), 0u);
  EXPECT_EQ(VccOn(0, 0), 1);
  EXPECT_EQ(VccOn(0, 1), 1);
  EXPECT_EQ(VccUsers(0), 2u);
  // `VppOn` takes a Vcc use along with the Vpp use and `VppOff` gives both back, so both counts of
  // socket 1 go 0, 1, 0.
  EXPECT_EQ(VppOn(1, 0), 1);
  EXPECT_EQ(VccUsers(1), 1u);
  EXPECT_EQ(VppUsers(1), 1u);
  EXPECT_EQ(VppUsers(0), 0u);
  VppOff(1);
  EXPECT_EQ(VccUsers(1), 0u);
  EXPECT_EQ(VppUsers(1), 0u);
  VppOff(1);
  VccOff(1);  // never below 0
  EXPECT_EQ(VccUsers(1), 0u);
  EXPECT_EQ(VppOn(1, 1), 0);
  EXPECT_EQ(VppUsers(1), 0u);
  VccOff(0);
  VccOff(0);
  EXPECT_EQ(VccUsers(0), 0u);
  EXPECT_EQ(VccOn(4, 0), 0);
  EXPECT_EQ(VccOn(kInternalFlashSocket, 0), 1);
  // The internal count is compared with its value here instead of 0, so the check holds whatever
  // uses are already counted.
  unsigned long internal = InternalVppUsers();
  EXPECT_EQ(VppOn(kInternalFlashSocket, 0), 1);
  EXPECT_EQ(InternalVppUsers(), internal + 1);
  EXPECT_EQ(VppUsers(0) + VppUsers(1), 0u);
  VppOff(kInternalFlashSocket);
  EXPECT_EQ(InternalVppUsers(), internal);
  EXPECT_FALSE(IsVccOffNotifyRegistered(0));
  UnregisterVccOffNotify(0);
  EXPECT_EQ(VccIdleTimeout(0), 36864000u);
}

TEST_F(CardServices, ResetEmptiesEverySocket) {
  ASSERT_NE(files.Insert(0, std::vector<uint8_t>(1024, 0xFF)), nullptr);
  gNumberOfHWSockets = 2;
  // Together with the card and the socket number above, the control value and the Vcc user give
  // the reset something to clear in each place checked below.
  gCardSockets[0]->SetControl(10);
  VccOn(0, 0);
  HostCardResetSockets();
  EXPECT_EQ(gNumberOfHWSockets, 0);
  EXPECT_FALSE(HostCardIsInserted(0));
  EXPECT_EQ(gCardSockets[0]->CommonMemBaseAddr(), 0u);
  EXPECT_EQ(gCardSockets[0]->GetControl(), 0u);
  EXPECT_EQ(VccUsers(0), 0u);
}

}  // namespace
