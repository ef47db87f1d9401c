#include "host/halvo/HalvoNatives.h"

#include <cstdlib>

#include "host/halvo/HalvoEventLoop.h"
#include "host/halvo/HalvoEvents.h"
#include "host/halvo/HalvoObjectPrinter.h"
#include "host/halvo/HalvoQueues.h"
#include "host/halvo/LumvarCardHandler.h"
#include "interpreter/PackageNatives.h"

namespace halvo_natives {

// Erases the function's type so that functions with different parameter lists fit one table
// column. The compiler can then no longer check a row against its function.
void* Host(auto function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace halvo_natives

using halvo_natives::Host;

// Each argCount must equal the parameters after the receiver, env included: HalvoDoEvent takes
// event, parameters and env, so its row says 3. A changed signature needs its row changed too.
const SHalvoBinding kHalvoBindings[kHalvoBindingCount] = {
    {10732, Host(HalvoDoEvent), 3, "_proto.DoEvent"},
    {12280, Host(HalvoDoEventLoop), 1, "_proto.DoEvent_Loop"},
    {31260, Host(HalvoQueuePeek), 1, "QueueTemplate.Peek"},
    {31608, Host(HalvoQueueDeQueue), 1, "QueueTemplate.DeQueue"},
    {32192, Host(HalvoQueueEnQueue), 2, "QueueTemplate.EnQueue"},
    {32496, Host(HalvoQueueGetQueueSize), 1, "QueueTemplate.GetQueueSize"},
    {32772, Host(HalvoQueueIsEmpty), 1, "QueueTemplate.IsEmpty"},
    {33060, Host(HalvoProtoClone), 2, "(0x133e1, ProtoClone)"},
    {34416, Host(HalvoTrimSeparator), 2, "(0x14535)"},
    {34968, Host(HalvoObjectPrinter), 3, "(0x14649, ObjectToString's f)"},
    {50328, Host(HalvoObjectToString), 2, "_proto.ObjectToString"},
    {54476, Host(HalvoDoEventCheck), 2, "_proto.DoEvent_Check"},
    {54756, Host(HalvoPeriodicViewIdleScript), 1, "PeriodicTemplate.viewIdleScript"},
    {56284, Host(HalvoPeriodicViewSetupDoneScript), 1, "PeriodicTemplate.viewSetupDoneScript"},
    {56888, Host(HalvoKillPeriodicEvent), 2, "_proto.KillPeriodicEvent"},
    {58428, Host(HalvoEngineViewIdleScript), 1, "EngineTemplate.viewIdleScript"},
    {58972, Host(HalvoMCollectAncestorStates), 3, "_proto.MCollectAncestorStates"},
    {59400, Host(HalvoMCollectAncestorEvents), 4, "_proto.MCollectAncestorEvents"},
    {59888, Host(HalvoDoUniqueEvent), 3, "_proto.DoUniqueEvent"},
};

void RegisterHalvoBindings(unsigned long codeLength, unsigned long codeHash) {
  for (const SHalvoBinding& row : kHalvoBindings)
    if (row.function != nullptr)
      RegisterPackageNative(codeLength, codeHash, row.offset, row.function, row.argCount, row.label);
}

void RegisterHalvoNativesFor(unsigned long codeLength, unsigned long codeHash) {
  RegisterHalvoProtocolStandIns();
  if (std::getenv("VELTOR_HALVO_ON_CPU") != nullptr) return;
  RegisterHalvoBindings(codeLength, codeHash);
}

void RegisterHalvoNatives() {
  RegisterHalvoNativesFor(kHalvoCodeLength, kHalvoCodeHash);
}
