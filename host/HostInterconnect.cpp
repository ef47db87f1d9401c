/*
 * Lets scripts send the comm manager an interconnect request and ask it for the last connected
 * device. Both functions turn the manager's numeric answers into script values, and registration
 * makes them callable by name.
 */
#include "host/HostInterconnect.h"

#include "comms/manager/CommManager.h"
#include "host/HostFunctionFrames.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"

namespace host_interconnect {

// A four-character code, most significant byte first; a zero byte ends it early.
Ref CodeString(unsigned long code) {
  // Five zeroed bytes keep the text terminated even when all four are used; 0x41420043 gives "AB".
  char text[5] = {};
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    if (c == '\0') break;
    text[i] = c;
  }
  return MakeString(text);
}

}  // namespace host_interconnect

using namespace host_interconnect;

Ref FHostInterconnect(const RefVar&, const RefVar& value) {
  TCMWordsEvent request(kCMInterconnect);
  request.fFirst = ISINT(value.Get()) ? static_cast<unsigned long>(RINT(value.Get())) : 0;
  TCMEvent reply;
  const long result = CMSendMessage(&request, sizeof request, &reply, sizeof reply);
  return result == 0 ? NILREF : MAKEINT(result);
}

Ref FHostLastSerialDevice(const RefVar&) {
  TConnectedDevice device;
  // A type of 0 counts as no device even when the call itself succeeds.
  if (CMGetLastDevice(&device) != 0 || device.fType == 0) return NILREF;
  RefVar frame(AllocateFrame());
  HostSetSlot(frame, "type", RefVar(CodeString(device.fType)));
  HostSetSlot(frame, "manufacturer", RefVar(CodeString(device.fManufacturer)));
  HostSetSlot(frame, "version", RefVar(CodeString(device.fVersion)));
  return frame.Get();
}

void HostRegisterInterconnectFunctions() {
  HostDefineFunction("HostInterconnect", reinterpret_cast<void*>(FHostInterconnect), 1);
  HostDefineFunction("HostLastSerialDevice", reinterpret_cast<void*>(FHostLastSerialDevice), 0);
}
