// The GPS script functions over a started service (a fixed receiver, in a child process, as the
// service runs for the rest of its process): the status frame's slots in order, the date number and
// seconds, the port when a serial chip carries the stream, and positions from integers and reals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "host/HostGPSFunctions.h"
#include "host/gps/HostGPS.h"
#include "objects/ArraySlots.h"
#include "tests/tool/ToolTestSupport.h"

namespace host_gps_functions_test {
namespace {

class HostGPSFunctionsTest : public ScriptToolTest {
 protected:
  void SetUp() override {
    ScriptToolTest::SetUp();
    HostRegisterGPSFunctions();
  }
  std::string RunPrinted(const char* source) {
    RefVar result(Run(source));
    return Printed(result);
  }
};

// Runs `body` in a child process; its failed expectations are printed there and fail the test here.
template <class Body>
bool InChild(Body body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(120);  // a hang detector
    body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(HostGPSFunctionsTest, BeforeTheServiceStartsEveryFunctionAnswersNil) {
  EXPECT_EQ(RunPrinted("HostGPSAvailable()"), "NIL");
  EXPECT_EQ(RunPrinted("HostGPSStatus()"), "NIL");
  EXPECT_EQ(RunPrinted("HostGPSSetPosition(1, 2, 3, 4, 5)"), "NIL");
}

TEST_F(HostGPSFunctionsTest, AFixedReceiversStatusIsAFrameWithItsSlotsInOrder) {
  EXPECT_TRUE(InChild([this] {
    char error[128];
    ASSERT_TRUE(HostGPSStart("fixed:48.5,-123.25,30", error, sizeof error)) << error;
    EXPECT_EQ(RunPrinted("HostGPSAvailable()"), "TRUE");
    HostGPSFix fix;
    for (int i = 0; i < 500 && !fix.valid; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      HostGPSStatus(&fix);
    }
    ASSERT_TRUE(fix.valid);
    const std::string status = RunPrinted("HostGPSStatus()");
    EXPECT_EQ(
        status.find(
            "{source: \"fixed:48.5,-123.25,30\", kind: nmea, plugged: NIL, port: NIL, fix: TRUE, "
            "latitude: 48.5000, longitude: -123.250, altitude: 30.0000, speed: 0.00000, course: 0.00000, "
            "satellites: 8, "
            "time: "),
        0u)
        << status;
    // Minutes since 1904 and the seconds left over: together the fix's time, which is now.
    RefVar when(Run("begin local s := HostGPSStatus(); [s.time, s.seconds] end"));
    const int64_t minutes = RINT(GetArraySlotRef(when.Get(), 0));
    const int64_t seconds = RINT(GetArraySlotRef(when.Get(), 1));
    EXPECT_LT(seconds, 60);
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) + 2082844800;
    EXPECT_LE(std::llabs(minutes * 60 + seconds - now), 3);
    // Integers, reals, and anything else counting as 0.
    EXPECT_EQ(RunPrinted("HostGPSSetPosition(10, 20.5, \"high\", 0, -90)"), "TRUE");
    EXPECT_EQ(RunPrinted("HostGPSSetPosition(91, 0, 0, 0, 0)"), "NIL");
    EXPECT_EQ(RunPrinted("HostGPSSetPosition(0, 0, 0, -1, 0)"), "NIL");
    std::string moved;
    for (int i = 0; i < 300; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      moved =
          RunPrinted("begin local s := HostGPSStatus(); [s.latitude, s.longitude, s.altitude, s.course] end");
      if (moved == "[10.0000, 20.5000, 0.00000, 270.000]") break;
    }
    EXPECT_EQ(moved, "[10.0000, 20.5000, 0.00000, 270.000]");
    HostGPSSetKind(kHostGPSTripMate);
    EXPECT_EQ(RunPrinted("HostGPSStatus().kind"), "tripmate");
  }));
}

}  // namespace
}  // namespace host_gps_functions_test
