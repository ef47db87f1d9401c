// The host objects behind script frames' `ciprivate` slot: a slot names an object only while it lives,
// only for its own kind, and only under the registration it was given, so a frame left naming a
// released object names nothing even when a newer object takes the same memory.
#include "comms/scripting/ClientSlots.h"

#include <gtest/gtest.h>

#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

class ClientSlotsTest : public InterpreterTest {
 protected:
  static Ref FrameNaming(Ref value) {
    RefVar frame(AllocateFrame());
    SetFrameSlot(frame, RefVar(Intern("ciprivate")), RefVar(value));
    return frame.Get();
  }
};

TEST_F(ClientSlotsTest, ASlotNamesItsObjectOnlyWhileItLivesAndForItsKind) {
  alignas(8) static char object[16];
  RegisterClientObject(object, EClientKind::kConfigServer);
  RefVar frame(FrameNaming(ClientSlotValue(object)));
  EXPECT_TRUE(ISINT(GetFrameSlotRef(frame.Get(), Intern("ciprivate"))));
  EXPECT_EQ(GetClient(frame, EClientKind::kConfigServer), static_cast<void*>(object));
  EXPECT_EQ(GetClient(frame, EClientKind::kEndpointClient), nullptr);
  EXPECT_TRUE(IsLiveClientObject(object, EClientKind::kConfigServer));
  EXPECT_FALSE(IsLiveClientObject(object, EClientKind::kOlderEndpointClient));
  // A frame inheriting the slot names the same object.
  RefVar child(AllocateFrame());
  SetFrameSlot(child, RefVar(Intern("_proto")), frame);
  EXPECT_EQ(GetClient(child, EClientKind::kConfigServer), static_cast<void*>(object));
  ForgetClientObject(object);
  EXPECT_EQ(GetClient(frame, EClientKind::kConfigServer), nullptr);
  EXPECT_TRUE(ISNIL(ClientSlotValue(object)));
}

TEST_F(ClientSlotsTest, AStaleFrameDoesNotNameANewerObjectInTheSameMemory) {
  alignas(8) static char object[16];
  RegisterClientObject(object, EClientKind::kConfigServer);
  RefVar stale(FrameNaming(ClientSlotValue(object)));
  ForgetClientObject(object);
  // A newer object made in the same memory.
  RegisterClientObject(object, EClientKind::kConfigServer);
  RefVar fresh(FrameNaming(ClientSlotValue(object)));
  EXPECT_EQ(GetClient(stale, EClientKind::kConfigServer), nullptr);
  EXPECT_EQ(GetClient(fresh, EClientKind::kConfigServer), static_cast<void*>(object));
  // The object's plain address, as an older slot would hold it, names nothing either.
  RefVar plain(FrameNaming(AddressToRef(object)));
  EXPECT_EQ(GetClient(plain, EClientKind::kConfigServer), nullptr);
  ForgetClientObject(object);
}

TEST_F(ClientSlotsTest, IntegersAndValuesThatNameNoObjectGiveNone) {
  alignas(8) static char object[16];
  RegisterClientObject(object, EClientKind::kEndpointClient);
  for (Ref value : {MAKEINT(0), MAKEINT(1024), MAKEINT(-1), MAKEINT(0x0FFFFFFFFFFFFFFF), NILREF, TRUEREF})
    EXPECT_EQ(GetClient(RefVar(FrameNaming(value)), EClientKind::kEndpointClient), nullptr);
  EXPECT_EQ(GetClient(RefVar(NILREF), EClientKind::kEndpointClient), nullptr);
  EXPECT_EQ(GetClient(RefVar(MAKEINT(3)), EClientKind::kEndpointClient), nullptr);
  ForgetClientObject(object);
}

}  // namespace
