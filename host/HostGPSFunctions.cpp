// The GPS script functions over the GPS service and the serial chip that may carry its stream.
#include "host/HostGPSFunctions.h"

#include <cstdint>

#include "comms/serial/SerialChip.h"
#include "host/HostFunctionFrames.h"
#include "host/HostSerialChip.h"
#include "host/gps/HostGPS.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"

namespace host_gps_functions {

// Seconds from 1904-01-01 to 1970-01-01: date numbers count minutes from the former.
constexpr int64_t kDateEpoch = 2082844800;
// HostGPSSource is given this size along with the stack buffer it fills.
constexpr long kSourceText = 160;

// Tests the type before converting, so NIL or a string from a script becomes 0 and does not reach
// CoerceToDouble.
double Number(const RefVar& value) {
  return IsNumber(value) ? CoerceToDouble(value) : 0;
}

}  // namespace host_gps_functions

using namespace host_gps_functions;

Ref FHostGPSAvailable(const RefVar&) {
  return HostGPSStarted() ? TRUEREF : NILREF;
}

Ref FHostGPSStatus(const RefVar&) {
  if (!HostGPSStarted()) return NILREF;
  char source[kSourceText];
  HostGPSSource(source, sizeof source);
  HostGPSFix fix;
  HostGPSStatus(&fix);
  // 0 means that neither serial chip carries the stream; the value decides both the plugged and
  // the port slot.
  const unsigned long port = HostSerialChipGPS();
  RefVar frame(AllocateFrame());
  HostSetSlot(frame, "source", RefVar(MakeString(source)));
  HostSetSlot(frame, "kind", RefVar(Intern(HostGPSGetKind() == kHostGPSTripMate ? "tripmate" : "nmea")));
  HostSetSlot(frame, "plugged", RefVar(port != 0 ? TRUEREF : NILREF));
  HostSetSlot(frame, "port",
              RefVar(port == 0 ? NILREF : MakeString(port == kHWLocBuiltInModem ? "mdem" : "extr")));
  HostSetSlot(frame, "fix", RefVar(fix.valid ? TRUEREF : NILREF));
  // Without a valid fix these slots are left out, not set to zero, so a script has to look at fix
  // first.
  if (fix.valid) {
    HostSetSlot(frame, "latitude", RefVar(MakeReal(fix.latitude)));
    HostSetSlot(frame, "longitude", RefVar(MakeReal(fix.longitude)));
    HostSetSlot(frame, "altitude", RefVar(MakeReal(fix.altitude)));
    HostSetSlot(frame, "speed", RefVar(MakeReal(fix.speed)));
    HostSetSlot(frame, "course", RefVar(MakeReal(fix.course)));
    HostSetSlot(frame, "satellites", RefVar(MAKEINT(fix.satellites)));
  }
  // A time of 0 stands for none. This test is separate from the fix's, so a frame can hold a time
  // without a position.
  if (fix.time != 0) {
    // Moves the count from 1970 to 1904, then splits it: 86430 becomes 2082931230, which gives
    // time 34715520 and seconds 30.
    const int64_t seconds = fix.time + kDateEpoch;
    HostSetSlot(frame, "time", RefVar(MAKEINT(seconds / 60)));
    HostSetSlot(frame, "seconds", RefVar(MAKEINT(seconds % 60)));
  }
  return frame.Get();
}

// An argument that is not a number does not stop the call; the result tells only what
// HostGPSSetPosition answered.
Ref FHostGPSSetPosition(const RefVar&, const RefVar& latitude, const RefVar& longitude,
                        const RefVar& altitude, const RefVar& knots, const RefVar& course) {
  return HostGPSSetPosition(Number(latitude), Number(longitude), Number(altitude), Number(knots),
                            Number(course))
             ? TRUEREF
             : NILREF;
}

// The argument counts leave out the receiver: FHostGPSSetPosition has six parameters and is
// registered with 5.
void HostRegisterGPSFunctions() {
  HostDefineFunction("HostGPSAvailable", reinterpret_cast<void*>(FHostGPSAvailable), 0);
  HostDefineFunction("HostGPSStatus", reinterpret_cast<void*>(FHostGPSStatus), 0);
  HostDefineFunction("HostGPSSetPosition", reinterpret_cast<void*>(FHostGPSSetPosition), 5);
}
