// The GPS service: its sentence writer, reader and checksum in this process; each started service in a
// child process of its own (a service, once started, runs until its process ends), reporting the first
// failed check back through a pipe. gpsd (gpsfake, from Debian's gpsd and gpsd-clients) is the
// independent reader of the sentences written here and the daemon that the "gpsd" source relays.
#include "host/gps/HostGPS.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/net/HostSockets.h"

namespace host_gps_test {
namespace {

using Clock = std::chrono::steady_clock;

// A failed check inside a child: the message goes to the parent and the child ends.
int gReport = -1;

// Must run only in a child made by InChild, which points gReport at the pipe. It ends the process
// at once with _exit, so neither the test framework's exit handlers nor destructors copied from
// the parent run, and a caller may rely on the condition after a passed Check.
void Fail(const std::string& message) {
  const std::string line = message + "\n";
  // Status 3 means that the message could not be written. The parent then has an empty message but
  // a non-zero status, and answers "the child failed".
  if (write(gReport, line.data(), line.size()) < 0) _exit(3);
  _exit(1);
}

// In the parent gReport is -1, so a failed Check there would end the whole test program with
// status 3. Tests use the EXPECT and ASSERT macros outside InChild and Check inside it.
void Check(bool condition, const std::string& message) {
  if (!condition) Fail(message);
}

// Runs `body` in a child process; answers its first failed check's message, or "" when all passed.
// The limit is a hang detector only.
std::string InChild(const std::function<void()>& body, int limitSeconds = 120) {
  int pipes[2];
  if (pipe(pipes) != 0) return "no pipe";
  // Empties the stdio buffers before the fork, so that the child holds no copy of pending output
  // that could be printed a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "no child";
  if (child == 0) {
    // The child only writes. gReport must be set before the body runs, because the first failed
    // Check writes to it.
    close(pipes[0]);
    gReport = pipes[1];
    // The default action of SIGALRM ends the child, with all its threads. The pipe then closes and
    // the parent reports the signal instead of waiting for ever.
    alarm(static_cast<unsigned>(limitSeconds));
    body();
    // Leaves without returning into the test framework, whose copy in this process would otherwise
    // go on with the remaining tests. It also ends the service's threads.
    _exit(0);
  }
  // The parent has to give up its own writing end: read answers 0 only when no process holds one,
  // so the loop below would not end otherwise.
  close(pipes[1]);
  std::string message;
  char buffer[256];
  ssize_t got = 0;
  // Reads to the end of the pipe before waiting for the child, so a child with a long message is
  // not stuck on a full pipe while the parent waits for it to exit.
  while ((got = read(pipes[0], buffer, sizeof buffer)) > 0)
    message.append(buffer, static_cast<size_t>(got));
  close(pipes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A reported message wins over the exit status. It still carries the newline that Fail added,
  // which the retry in the gpsd relay test looks for.
  if (!message.empty()) return message;
  if (WIFSIGNALED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  return "";
}

void SleepMs(long ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Everything the ring gives within `ms` milliseconds.
std::string ReadRing(long ms) {
  std::string text;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    unsigned char buffer[512];
    const long got = HostGPSRead(buffer, sizeof buffer);
    if (got > 0)
      text.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    else
      SleepMs(20);
  }
  return text;
}

// Reads until `done` holds for what was read, or until a hang limit far above need: a busy host may
// hold the receiver's once-a-second sentences back well past a second.
template <class Done>
std::string ReadRingUntil(Done done) {
  std::string text;
  const auto end = Clock::now() + std::chrono::seconds(30);
  // The condition is asked of the empty text too, before the first read. At the time limit the
  // text so far is returned as it is, so a caller has to check it again.
  while (!done(text) && Clock::now() < end) {
    unsigned char buffer[512];
    const long got = HostGPSRead(buffer, sizeof buffer);
    if (got > 0)
      text.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    else
      SleepMs(20);
  }
  return text;
}

// Writes a command to the receiver after taking what it had already sent, so that what is read next
// was sent after the command (the receiver takes a command at once, between two seconds' sentences).
void WriteAfterDraining(const char* text, long length) {
  unsigned char buffer[512];
  // Stops at the first read that gives nothing. Without this, a sentence sent before the command
  // could be taken for the receiver's answer to it.
  while (HostGPSRead(buffer, sizeof buffer) > 0) {
  }
  HostGPSWrite(text, length);
}

bool Has(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

// Splits at CR LF and drops the pair. A pair at the end adds no empty line: "a\r\n" gives just
// "a", since start moves to 3, the size of the text. A last piece without a line end is kept, so a
// cut line still shows up in the counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Turns the service's answer round for easy comparison: "" means started, and other text is the
// reason for refusal. After "" the service runs until the process ends, so successful starts
// belong inside InChild.
std::string Start(const char* spec) {
  char error[256];
  if (HostGPSStart(spec, error, sizeof error)) return "";
  return error;
}

// Waits until the fix is valid (a hang detector's patience).
HostGPSFix WaitForFix(long limitMs = 10000) {
  HostGPSFix fix;
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  do {
    HostGPSStatus(&fix);
    if (fix.valid) return fix;
    SleepMs(20);
  } while (Clock::now() < end);
  return fix;
}

// mkstemp writes the chosen name over the X's, which is why path is a writable array and not a
// pointer to a literal. The caller owns the file and unlinks it. "" means that it could not be
// made or filled.
std::string TempFile(const std::string& contents) {
  char path[] = "/tmp/host-gps-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) return "";
  close(fd);
  return path;
}

// Takes the body without its lead or star and adds both with the sum as two upper-case hex digits.
// For the body "AB" the sum is 41 xor 42 in hex, so the result is "$AB*03".
std::string Sentence(const std::string& body) {
  char sum[8];
  std::snprintf(sum, sizeof sum, "*%02X", HostGPSChecksum(body.c_str()));
  return "$" + body + sum;
}

// The constant fields are picked up again in the expected texts below: speed 5.5 knots becomes
// 005.5 and, times 1.852, 010.2 km/h, and the eight satellites fill eight places of the GSA
// sentence.
HostGPSFix FixAt(double latitude, double longitude, int64_t time) {
  HostGPSFix fix;
  fix.valid = true;
  fix.latitude = latitude;
  fix.longitude = longitude;
  fix.altitude = 12.5;
  fix.speed = 5.5;
  fix.course = 270.25;
  fix.satellites = 8;
  fix.hdop = 0.9;
  fix.time = time;
  return fix;
}

// 2026-12-19 12:34:56 UTC.
constexpr int64_t kSomeTime = 1797683696;

// ----- Checksum, source texts -----

TEST(HostGPSChecksum, IsTheXorOfTheBodyBetweenTheLeadAndTheStar) {
  // The whole sentence is passed, lead, star and digits included. The sum must skip the "$" and
  // stop before the "*" to come to the 47 that the sentence itself carries.
  EXPECT_EQ(HostGPSChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"), 0x47);
  EXPECT_EQ(HostGPSChecksum("!AIVDM,1,1,,A,13aG?P0P00PD;88MD5MTDww@2<0L,0*23"),
            HostGPSChecksum("AIVDM,1,1,,A,13aG?P0P00PD;88MD5MTDww@2<0L,0"));
  // The sum also stops at a line end when there is no star: C and D are not counted, which leaves
  // 0x41 xor 0x42, that is 3.
  EXPECT_EQ(HostGPSChecksum("$AB\r\nCD"), 'A' ^ 'B');
  EXPECT_EQ(HostGPSChecksum(""), 0);
}

// In the rows a third number of -1 means that the spec gave none. Refusals cover values out of
// range, missing or surplus numbers, blanks, trailing letters and nan. The relay name "gpsd" is
// refused too, as it is no pretended position.
TEST(HostGPSParsePretend, ReadsSimulatedAndFixedPositionsByTheNumberRules) {
  struct Row {
    const char* spec;
    bool accepted;
    bool sim;
    double latitude, longitude, third;
  };
  const Row rows[] = {
      {"sim", true, true, 7, 8, -1},
      {"sim:1.5,-2.25", true, true, 1.5, -2.25, -1},
      {"sim:1,2,20", true, true, 1, 2, 20},
      {"fixed:48.5,-123.25", true, false, 48.5, -123.25, -1},
      {"fixed:48.5,-123.25,100", true, false, 48.5, -123.25, 100},
      {"fixed:-90,180", true, false, -90, 180, -1},
      {"fixed:90.5,0", false, false, 0, 0, 0},
      {"fixed:0,180.01", false, false, 0, 0, 0},
      {"fixed:1", false, false, 0, 0, 0},
      {"fixed:1,", false, false, 0, 0, 0},
      {"fixed:1,,2", false, false, 0, 0, 0},
      {"fixed:1,2,3,4", false, false, 0, 0, 0},
      {"fixed:1x,2", false, false, 0, 0, 0},
      {"fixed: 1,2", false, false, 0, 0, 0},
      {"sim:", false, false, 0, 0, 0},
      {"simx", false, false, 0, 0, 0},
      {"sim:1,nan", false, false, 0, 0, 0},
      {"fixed", false, false, 0, 0, 0},
      {"gpsd", false, false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    bool sim = false;
    // 7 and 8 are what the plain "sim" row expects back: a spec without a position leaves the
    // caller's latitude and longitude alone. The third number is different: it starts at 99 here
    // and must come back as -1.
    double latitude = 7;
    double longitude = 8;
    double third = 99;
    const bool accepted = HostGPSParsePretend(row.spec, &sim, &latitude, &longitude, &third);
    EXPECT_EQ(accepted, row.accepted) << row.spec;
    // The numbers are compared only when a spec was accepted and should have been. The refused
    // rows hold zeros as fillers, not as expected results.
    if (!accepted || !row.accepted) continue;
    EXPECT_EQ(sim, row.sim) << row.spec;
    EXPECT_EQ(latitude, row.latitude) << row.spec;
    EXPECT_EQ(longitude, row.longitude) << row.spec;
    EXPECT_EQ(third, row.third) << row.spec;
  }
}

// These starts run in the test process itself, which works only because each is refused and leaves
// nothing running. A row that started would keep the service alive for the tests after it, hence
// the HostGPSStarted check at the end.
TEST(HostGPSStart, RefusedSourcesSayWhyAndLeaveTheServiceStopped) {
  // This file can be read but has no line that begins a sentence, which must give a different
  // message from a file that cannot be read.
  const std::string empty = TempFile("no sentences here\n");
  struct Row {
    std::string spec;
    std::string message;
  };
  const Row rows[] = {
      {"gpsd::abc", "gpsd::abc wants a port (tcp:HOST:PORT)"},
      {"gpsd:host:0", "gpsd:host:0 wants a port (tcp:HOST:PORT)"},
      {"gpsdx", "no such source gpsdx"},
      {"tcp:localhost", "tcp:localhost wants a port (tcp:HOST:PORT)"},
      {"tcp:localhost:65536", "tcp:localhost:65536 wants a port (tcp:HOST:PORT)"},
      {"nmea:/nonexistent/file", "/nonexistent/file cannot be read"},
      {"nmea:" + empty, empty + " holds no sentences"},
      {"serial:/nonexistent/tty@9600", "/nonexistent/tty cannot be opened"},
      {"device", "this host has no receiver of its own"},
      {"fixed:91,0", "no such source fixed:91,0 (sim, fixed:, nmea:, tcp:, gpsd, serial:, device)"},
      {"moon", "no such source moon (sim, fixed:, nmea:, tcp:, gpsd, serial:, device)"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Start(row.spec.c_str()), row.message) << row.spec;
  EXPECT_FALSE(HostGPSStarted());
  unlink(empty.c_str());
}

// ----- Sentences written -----

TEST(HostGPSSentences, PositionsAreDegreesAndMinutesWithTheCarry) {
  // The fields are degrees times 100 plus minutes to three decimals. For 10.999995 the minutes are
  // 59.9997, which round to 60.000. They must carry into the degree and give 1100.000, not
  // 1060.000. In the same way 179.9999999 becomes 18000.000.
  struct Row {
    double latitude, longitude;
    const char* latitudeField;
    const char* longitudeField;
  };
  const Row rows[] = {
      {48.5, -123.25, "4830.000,N", "12315.000,W"},
      {10.999995, 0, "1100.000,N", "00000.000,E"},
      {-0.5, 179.9999999, "0030.000,S", "18000.000,E"},
      {-33.8568, 151.2153, "3351.408,S", "15112.918,E"},
  };
  for (const Row& row : rows) {
    const HostGPSFix fix = FixAt(row.latitude, row.longitude, kSomeTime);
    char out[1024];
    HostGPSSentences(&fix, 1, out, sizeof out);
    const std::string expected =
        std::string("$GPGGA,123456,") + row.latitudeField + "," + row.longitudeField + ",";
    // Compares only the start of the text, up to the longitude field. GGA is the first sentence
    // written, so no splitting into lines is needed.
    EXPECT_EQ(std::string(out).substr(0, expected.size()), expected) << row.latitude;
  }
}

TEST(HostGPSSentences, FourSentencesASecondAndTheSatellitesEveryFifth) {
  const HostGPSFix fix = FixAt(48.5, -123.25, kSomeTime);
  char out[2048];
  // Ticks 0 to 10 cover three satellite rounds, at 0, 5 and 10. Such a round adds one GSA and two
  // GSV sentences, which makes seven lines instead of four.
  for (long tick = 0; tick < 11; ++tick) {
    const long used = HostGPSSentences(&fix, tick, out, sizeof out);
    EXPECT_EQ(used, static_cast<long>(std::strlen(out)));
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), tick % 5 == 0 ? 7u : 4u) << tick;
    for (const std::string& line : lines) {
      // The subtraction of 4 below is unsigned and would wrap round on a shorter line.
      ASSERT_GE(line.size(), 4u);
      // Cuts off the "$" in front and the star with two digits behind, four characters in all. For
      // "$AB*03", of size 6, it takes two characters from place 1, which is "AB".
      const std::string body = line.substr(1, line.size() - 4);
      char sum[4];
      std::snprintf(sum, sizeof sum, "%02X", HostGPSChecksum(body.c_str()));
      EXPECT_EQ(line.substr(line.size() - 2), sum) << line;
    }
  }
  HostGPSSentences(&fix, 0, out, sizeof out);
  const std::vector<std::string> lines = Lines(out);
  EXPECT_EQ(lines[0], Sentence("GPGGA,123456,4830.000,N,12315.000,W,1,08,0.9,12.5,M,0.0,M,,"));
  EXPECT_EQ(lines[1], Sentence("GPGLL,4830.000,N,12315.000,W,123456,A"));
  // The course 270.25 is expected as 270.2: the exact half goes to the even digit. The date field
  // is day, month and two-digit year, so 191226 is 19 December 2026.
  EXPECT_EQ(lines[2], Sentence("GPRMC,123456,A,4830.000,N,12315.000,W,005.5,270.2,191226,,"));
  EXPECT_EQ(lines[3], Sentence("GPVTG,270.2,T,,M,005.5,N,010.2,K"));
  // GSA has twelve places for satellites. Eight are filled here and the other four stay as empty
  // fields, so the three numbers at the end keep their position.
  EXPECT_EQ(lines[4], Sentence("GPGSA,A,3,02,05,09,12,15,18,21,25,,,,,1.4,0.9,1.2"));
  // A GSV sentence holds four satellites, each with number, elevation, azimuth and signal. Eight
  // satellites therefore take two sentences, numbered 1 and 2 of 2.
  EXPECT_EQ(lines[5], Sentence("GPGSV,2,1,08,02,62,047,46,05,41,132,44,09,27,205,40,12,75,290,48"));
  EXPECT_EQ(lines[6], Sentence("GPGSV,2,2,08,15,18,330,36,18,33,088,42,21,12,170,33,25,50,250,45"));
}

TEST(HostGPSSentences, WithoutAFixThePositionFieldsAreEmpty) {
  HostGPSFix fix;
  fix.time = kSomeTime;
  // Three satellites without a valid fix: GSA lists the three, while GGA says 00 and GSV still
  // announces eight in view, with the signal 00. Tick 5 is a satellite round, so all seven
  // sentences can be looked at.
  fix.satellites = 3;
  char out[2048];
  HostGPSSentences(&fix, 5, out, sizeof out);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 7u);
  // Each empty position is a single ",": with the field's own separators, two empty fields.
  EXPECT_EQ(lines[0], Sentence("GPGGA,123456,,,,,0,00,,,M,,M,,"));
  EXPECT_EQ(lines[1], Sentence("GPGLL,,,,,123456,V"));
  EXPECT_EQ(lines[2], Sentence("GPRMC,123456,V,,,,,,,191226,,"));
  EXPECT_EQ(lines[3], Sentence("GPVTG,,T,,M,,N,,K"));
  EXPECT_EQ(lines[4], Sentence("GPGSA,A,1,02,05,09,,,,,,,,,,,,"));
  EXPECT_EQ(lines[5], Sentence("GPGSV,2,1,08,02,62,047,00,05,41,132,00,09,27,205,00,12,75,290,00"));
}

TEST(HostGPSSentences, ASentenceIsAddedOnlyWhileTheTextStaysBelowTheSize) {
  const HostGPSFix fix = FixAt(1, 2, kSomeTime);
  char whole[2048];
  HostGPSSentences(&fix, 1, whole, sizeof whole);
  const std::vector<std::string> lines = Lines(whole);
  // The length of the first sentence with its CR LF but without the closing null. A buffer of
  // exactly this size is one byte too small for it, and first + 1 is the smallest that takes it.
  const long first = static_cast<long>(lines[0].size() + 2);
  char out[2048];
  // No sentence fits into 10 bytes. The answer is 0, and the buffer must still be closed as an
  // empty string.
  EXPECT_EQ(HostGPSSentences(&fix, 1, out, 10), 0);
  EXPECT_STREQ(out, "");
  // Each sentence on its own: one that does not fit is left out and a shorter one after it may come.
  const long used = HostGPSSentences(&fix, 1, out, first);
  EXPECT_EQ(used, static_cast<long>(lines[1].size() + 2));
  EXPECT_EQ(std::string(out), lines[1] + "\r\n");
  EXPECT_EQ(HostGPSSentences(&fix, 1, out, first + 1), first);
  EXPECT_EQ(std::string(out), lines[0] + "\r\n");
}

// ----- Sentences read -----

TEST(HostGPSParse, ReadsRMCGGAAndGLL) {
  // The same fix is passed to each sentence in turn. That matters: GGA and GLL carry no date, so
  // they depend on the one that the RMC sentence left here.
  HostGPSFix fix;
  ASSERT_TRUE(HostGPSParse(
      Sentence("GPRMC,081836.75,A,3751.65,S,14507.36,E,000.0,360.0,130998,011.3,E").c_str(), &fix));
  EXPECT_TRUE(fix.valid);
  // The field is degrees and minutes run together: 3751.65 is 37 degrees and 51.65 minutes, or
  // about 37.8608 degrees, and S makes it negative.
  EXPECT_NEAR(fix.latitude, -(37 + 51.65 / 60), 1e-9);
  EXPECT_NEAR(fix.longitude, 145 + 7.36 / 60, 1e-9);
  EXPECT_EQ(fix.course, 360.0);
  EXPECT_EQ(fix.time, 905674716);  // 1998-09-13 08:18:36
  // The fraction of 081836.75 is kept apart from the whole seconds: .75 is 750 milliseconds.
  EXPECT_EQ(fix.milliseconds, 750);

  ASSERT_TRUE(HostGPSParse("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", &fix));
  // Takes 08:18:36 off the earlier time to reach midnight of the same day, then adds 12:35:19.
  // This shows that GGA changes the time of day and keeps the date.
  EXPECT_EQ(fix.time, 905674716 - 8 * 3600 - 18 * 60 - 36 + 12 * 3600 + 35 * 60 + 19);
  // A time without a fraction must clear the 750 left by the sentence before.
  EXPECT_EQ(fix.milliseconds, 0);
  EXPECT_NEAR(fix.latitude, 48 + 7.038 / 60, 1e-9);
  EXPECT_NEAR(fix.longitude, 11 + 31.0 / 60, 1e-9);
  EXPECT_EQ(fix.satellites, 8);
  EXPECT_EQ(fix.hdop, 0.9);
  EXPECT_EQ(fix.altitude, 545.4);

  ASSERT_TRUE(HostGPSParse(Sentence("GPGLL,4916.45,N,12311.12,W,225444,A").c_str(), &fix));
  EXPECT_NEAR(fix.latitude, 49 + 16.45 / 60, 1e-9);
  EXPECT_NEAR(fix.longitude, -(123 + 11.12 / 60), 1e-9);
  // Only the time of day is compared, because GLL says nothing about the date.
  EXPECT_EQ(fix.time % 86400, 22 * 3600 + 54 * 60 + 44);

  // Not valid: the status changes, the position stays.
  ASSERT_TRUE(HostGPSParse(Sentence("GPGGA,225445,1,N,1,E,0,00,,,M,,M,,").c_str(), &fix));
  EXPECT_FALSE(fix.valid);
  EXPECT_NEAR(fix.latitude, 49 + 16.45 / 60, 1e-9);
}

TEST(HostGPSParse, RefusesWhatIsNotAKnownSentenceAndChangesNothing) {
  const std::string rmc = Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,191226,003.1,W");
  std::string wrongSum = rmc;
  // Replaces the last digit by one that surely differs: 0 becomes 1 and other digits become 0. The
  // body stays intact, so the sum is the only ground for refusal.
  wrongSum[wrongSum.size() - 1] = wrongSum[wrongSum.size() - 1] == '0' ? '1' : '0';
  const std::string rows[] = {
      "",
      "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,191226,,",
      "$GPRM",
      wrongSum,
      rmc.substr(0, rmc.size() - 3) + "*",  // a star with no number
      Sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"),
      Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4"),
      Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9"),
      Sentence("GPGLL,4916.45,N,12311.12,W"),
      Sentence("GPXRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,191226,,"),
  };
  for (const std::string& row : rows) {
    HostGPSFix fix;
    // 3 is a mark: if a refused sentence had been stored in part, this value would be overwritten.
    // The time is watched too, against its starting value of 0.
    fix.latitude = 3;
    EXPECT_FALSE(HostGPSParse(row.c_str(), &fix)) << row;
    EXPECT_EQ(fix.latitude, 3) << row;
    EXPECT_EQ(fix.time, 0) << row;
  }
  HostGPSFix fix;
  // Cutting three characters removes the star and its digits together. A sentence with no checksum
  // is accepted, while the row above with a star and nothing behind it is refused.
  EXPECT_TRUE(HostGPSParse(rmc.substr(0, rmc.size() - 3).c_str(), &fix)) << "no checksum at all";
}

TEST(HostGPSParse, TakesTwentyFieldsOfTwentyThreeCharacters) {
  HostGPSFix fix;
  // A latitude field of 30 characters keeps its first 23: "4807.03800000000000000" and so on.
  const std::string longField = "4807.038000000000000000099999";
  ASSERT_TRUE(HostGPSParse(Sentence("GPGLL," + longField + ",N,01131.000,E,123519,A").c_str(), &fix));
  EXPECT_NEAR(fix.latitude, 48 + 7.038 / 60, 1e-9);
  // Fields past the twentieth are never read; a sentence still parses.
  std::string many = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  for (int i = 0; i < 10; ++i)
    many += ",x";
  // Sentence computes the sum over the whole body, so the reader must count the surplus fields in
  // its checksum even though it does not store them.
  EXPECT_TRUE(HostGPSParse(Sentence(many).c_str(), &fix));
}

TEST(HostGPSParse, ReadsBackTheSentencesItWrites) {
  // A fixed seed gives the same 200 positions on each run with the same library, so a failure can
  // be repeated.
  std::mt19937 random(181);
  std::uniform_real_distribution<double> latitudes(-89.9, 89.9);
  std::uniform_real_distribution<double> longitudes(-179.9, 179.9);
  for (int i = 0; i < 200; ++i) {
    // Steps of 977 seconds spread the times over about two and a quarter days (199 * 977 = 194423
    // seconds), so the date in RMC changes as well as the time.
    const HostGPSFix fix = FixAt(latitudes(random), longitudes(random), kSomeTime + i * 977);
    char out[2048];
    HostGPSSentences(&fix, i, out, sizeof out);
    for (const std::string& line : Lines(out)) {
      HostGPSFix read;
      const bool known = HostGPSParse(line.c_str(), &read);
      // Skips the "$" and the two letters after it, so "$GPGGA" gives "GGA". The writer's other
      // sentences, VTG, GSA and GSV, must be refused by the reader.
      const std::string name = line.substr(3, 3);
      EXPECT_EQ(known, name == "GGA" || name == "GLL" || name == "RMC") << line;
      if (!known) continue;
      EXPECT_TRUE(read.valid);
      // Minutes are written to three decimals, so rounding may move a position by half a
      // thousandth of a minute: 0.0005 / 60, about 0.0000083 degrees. The added 1e-9 is for
      // floating point arithmetic.
      EXPECT_NEAR(read.latitude, fix.latitude, 0.0005 / 60 + 1e-9) << line;
      EXPECT_NEAR(read.longitude, fix.longitude, 0.0005 / 60 + 1e-9) << line;
      // Each line is read into a fresh fix, and RMC alone of the three sentences carries a date.
      // From GGA or GLL the full time could not be recovered.
      if (name == "RMC") {
        EXPECT_EQ(read.time, fix.time) << line;
      }
    }
  }
}

// ----- gpsd reads what is written here -----

bool HaveGpsd() {
  return access("/usr/bin/gpsfake", X_OK) == 0 && access("/usr/sbin/gpsd", X_OK) == 0;
}

// The text a command prints.
std::string Output(const std::string& command) {
  // popen hands the command to a shell, which is what makes the 2>/dev/null in the caller's
  // command work. If the command cannot be run the text is empty, and callers judge by the text
  // alone.
  std::string text;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    text.append(buffer, got);
  pclose(pipe);
  return text;
}

// The 3 added to the key's length stands for its two quotes and the colon: with the key lat, the
// number begins 6 characters after the opening quote. A missing key gives NAN, which fails every
// EXPECT_NEAR, so an absent value cannot pass as 0.
double JsonNumber(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return NAN;
  return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

// Like JsonNumber, but the 4 also skips the quote that opens the value. The text runs to the next
// quote, without treating escapes, which is enough for the time stamps read here.
std::string JsonText(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":\"");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 4;
  return line.substr(start, line.find('"', start) - start);
}

// Builds the form in which gpsd reports times, such as 2026-12-19T12:34:56.000Z, so both can be
// compared as text. gmtime_r keeps the result free of the host's time zone. Its years count from
// 1900 and its months from 0.
std::string IsoTime(int64_t time, int milliseconds) {
  const time_t seconds = static_cast<time_t>(time);
  tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, milliseconds);
  return text;
}

TEST(HostGPSAgainstGpsd, GpsdReportsTheFixEachWrittenSecondWasMadeFrom) {
  if (!HaveGpsd()) GTEST_SKIP() << "gpsfake and gpsd (Debian gpsd, gpsd-clients) are not installed";
  std::mt19937 random(24110);
  std::uniform_real_distribution<double> latitudes(-80, 80);
  std::uniform_real_distribution<double> longitudes(-179, 179);
  std::vector<HostGPSFix> fixes;
  std::string log;
  // Twelve fixes one second apart. Their order in the log matters, since the replayed sentences
  // are matched with them by position further down.
  for (int i = 0; i < 12; ++i) {
    fixes.push_back(FixAt(latitudes(random), longitudes(random), kSomeTime + i));
    char out[2048];
    HostGPSSentences(&fixes.back(), i, out, sizeof out);
    log += out;
  }
  const std::string path = TempFile(log);
  // gpsd reads the replayed device from the start (-n): without it, gpsfake's own watch that came in
  // before the device was added was at times never served, and nothing came out.
  // On a loaded machine gpsfake at times starts gpsd and the watch but never adds the device, and
  // then prints no sentence at all; that is the replayer failing, not the reader, so it is run again
  // (a run that echoes sentences is checked whole).
  std::string output;
  for (int attempt = 0; attempt < 3 && output.find("$GPRMC") == std::string::npos; ++attempt)
    output = Output("gpsfake -1 -q -n -p -c 0.02 " + path + " 2>/dev/null");
  unlink(path.c_str());
  // Each RMC sentence that gpsd echoes is followed by its report; this reader's fix of the same
  // sentence must agree with it.
  size_t checked = 0;
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits at the line feed alone, unlike Lines, because the output mixes sentences with JSON
  // reports. A sentence may therefore keep its CR, which is stripped before it is parsed.
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  // Stops before the last line, since a sentence there could have no report after it.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("$GPRMC", 0) != 0) continue;
    std::string report;
    // Looks only as far as the next line that begins with "$", so a report belonging to a later
    // sentence is not taken. If several TPV reports stand in between, the last one is used. An
    // empty line is harmless here, as its character 0 is the closing null.
    for (size_t j = i + 1; j < lines.size() && lines[j][0] != '$'; ++j)
      if (lines[j].find("\"class\":\"TPV\"") != std::string::npos) report = lines[j];
    ASSERT_FALSE(report.empty()) << lines[i];
    std::string sentence = lines[i];
    while (!sentence.empty() && (sentence.back() == '\r' || sentence.back() == '\n'))
      sentence.pop_back();
    HostGPSFix fix;
    ASSERT_TRUE(HostGPSParse(sentence.c_str(), &fix)) << sentence;
    // Both readers work from the same written text, so they must agree far more closely than the
    // written rounding. That rounding is allowed for only in the comparison with the original fix
    // below.
    EXPECT_NEAR(JsonNumber(report, "lat"), fix.latitude, 1e-6) << report;
    EXPECT_NEAR(JsonNumber(report, "lon"), fix.longitude, 1e-6) << report;
    EXPECT_EQ(JsonText(report, "time"), IsoTime(fix.time, fix.milliseconds)) << report;
    // And the fix it was made from, to the written precision.
    const HostGPSFix& made = fixes[checked];
    EXPECT_EQ(fix.time, made.time);
    EXPECT_NEAR(JsonNumber(report, "lat"), made.latitude, 0.0005 / 60 + 1e-6);
    EXPECT_NEAR(JsonNumber(report, "lon"), made.longitude, 0.0005 / 60 + 1e-6);
    // Counts the sentences and also picks the next fix to compare with. A sentence missing in the
    // middle would shift the rest and show as a wrong time; one missing at the end shows in the
    // final count.
    ++checked;
  }
  EXPECT_EQ(checked, fixes.size()) << output;
}

// ----- A started service (each in a child process) -----

TEST(HostGPSService, SimAloneCirclesTheOriginStartingNorthHeadingEast) {
  EXPECT_EQ(
      InChild([] {
        Check(Start("sim").empty(), "started");
        Check(HostGPSStarted(), "started flag");
        char source[8];
        // The answer is the length of the name, 3 for "sim", and the text itself is closed with a
        // null.
        Check(HostGPSSource(source, sizeof source) == 3 && std::strcmp(source, "sim") == 0, "the source");
        const HostGPSFix fix = WaitForFix();
        Check(fix.valid, "a fix within the first seconds");
        // 10 knots on a circle of 500 m: within two seconds the position is near the north point.
        Check(std::fabs(fix.latitude - 500 / 111320.0) < 1e-5, "500 m north");
        // 0.0002 degrees is about 22 m, a little over four seconds at 10 knots (5.14 m/s). This
        // leaves room for a late first look.
        Check(std::fabs(fix.longitude) < 2e-4, "near the meridian");
        // On a circle of 500 m, 5.14 m/s turns the course by about 0.6 degrees a second. Starting
        // at the north point and heading east, the course grows from 90 and stays below 92 for
        // over three seconds.
        Check(fix.course >= 90 && fix.course < 92, "course east: " + std::to_string(fix.course));
        Check(fix.speed == 10 && fix.satellites == 8 && fix.hdop == 0.9, "speed, satellites, hdop");
        Check(std::llabs(fix.time - static_cast<int64_t>(std::time(nullptr))) <= 2, "the time now");
        char error[64];
        Check(!HostGPSStart("sim", error, sizeof error) && std::strcmp(error, "it is already started") == 0,
              "a second start");
        // The arguments are latitude, longitude, altitude, speed and course. The speed of 0 is
        // what lets the position be compared exactly below.
        Check(HostGPSSetPosition(45, 10, 100, 0, -90), "moved");
        Check(!HostGPSSetPosition(91, 0, 0, 0, 0) && !HostGPSSetPosition(0, 181, 0, 0, 0) &&
                  !HostGPSSetPosition(0, 0, 0, -1, 0),
              "out-of-range positions refused");
        // Longer than a second, so that the service has made a new fix from the new position
        // before it is looked at.
        SleepMs(1200);
        HostGPSFix moved;
        HostGPSStatus(&moved);
        Check(std::fabs(moved.latitude - (45 + 500 / 111320.0)) < 1e-9 && moved.altitude == 100,
              "standing 500 m north of the new position");
      }),
      "");
}

TEST(HostGPSService, FixedDeadReckonsAlongTheCourse) {
  EXPECT_EQ(InChild([] {
              Check(Start("fixed:48.5,-123.25,30").empty(), "started");
              HostGPSFix fix = WaitForFix();
              Check(fix.valid && fix.latitude == 48.5 && fix.longitude == -123.25, "the fixed position");
              Check(fix.altitude == 30 && fix.speed == 0, "altitude, no speed");
              // 450 degrees has to come back as 90. The start lies 0.001 degrees, about 111 m,
              // before the date line, which at 514 m/s is crossed in under a quarter of a second.
              Check(HostGPSSetPosition(0, 179.999, 0, 1000, 450), "moving east at 1000 knots");
              const auto set = Clock::now();
              SleepMs(2100);
              HostGPSStatus(&fix);
              const double elapsed =
                  std::chrono::duration<double>(Clock::now() - set).count();  // seconds, upper bound
              Check(fix.course == 90, "the course normalised: " + std::to_string(fix.course));
              Check(fix.latitude == 0 || std::fabs(fix.latitude) < 1e-9, "along the equator");
              // Past the date line: brought back into -180..180.
              Check(fix.longitude < -179 && fix.longitude > -180, "across the date line");
              // Adding 360 undoes the jump at the date line: -179.997 becomes 180.003, which is
              // 0.004 degrees or about 445 m east of the start. On the equator a degree of
              // longitude is as long as one of latitude, so the same factor serves.
              const double east = (fix.longitude + 360 - 179.999) * 111320;
              // The factor turns knots into metres per second. Only an upper limit is set on the
              // distance, since the last fix may be older than the moment of the check; 1 m is
              // allowed on top.
              Check(east > 0 && east <= elapsed * 1000 * 0.5144444444444445 + 1, "no further than the speed");
            }),
            "");
}

TEST(HostGPSService, APlainReceiverPassesEveryLineWhilePluggedAndTheRingKeepsTheNewest) {
  // One second of replay holds far more than the ring: the first name (RMC) comes back only at the
  // file's wrap.
  std::string file = Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,191226,,") + "\n";
  // The altitudes 1000 to 1149 number the lines, so the test can tell which one ended up last in
  // the ring.
  for (int i = 0; i < 150; ++i)
    file +=
        Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9," + std::to_string(1000 + i) + ",M,0.0,M,,") +
        "\n";
  const std::string path = TempFile(file);
  EXPECT_EQ(InChild([path] {
              Check(Start(("nmea:" + path).c_str()).empty(), "started");
              // Lets at least one second of the replay pass while unplugged, so the empty reads
              // below show that lines are held back and not merely that none had come yet.
              SleepMs(1500);
              Check(HostGPSRead(nullptr, 0) == 0, "nothing while unplugged");
              unsigned char nothing[16];
              Check(HostGPSRead(nothing, sizeof nothing) == 0, "nothing while unplugged");
              HostGPSPlug(true);
              Check(HostGPSPlugged(), "plugged");
              // Wait for a second that ran while plugged, then take the whole ring.
              std::string ring;
              for (int i = 0; i < 300 && ring.empty(); ++i) {
                SleepMs(10);
                HostGPSFix fix;
                HostGPSStatus(&fix);
                // 16 bytes larger than the ring, so that one read takes everything and a ring
                // holding more than its size would be noticed.
                unsigned char buffer[kHostGPSRingSize + 16];
                SleepMs(200);
                const long got = HostGPSRead(buffer, sizeof buffer);
                ring.assign(reinterpret_cast<char*>(buffer), static_cast<size_t>(std::max(got, 0L)));
              }
              Check(ring.size() == static_cast<size_t>(kHostGPSRingSize),
                    "a full ring: " + std::to_string(ring.size()));
              // When the ring overflows the oldest bytes go. The first line in it may therefore be
              // cut, but the newest must end properly.
              Check(ring.size() >= 2 && ring.substr(ring.size() - 2) == "\r\n", "the newest line is whole");
              const std::string tail =
                  Sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,1149,M,0.0,M,,") + "\r\n";
              Check(ring.substr(ring.size() - tail.size()) == tail, "the last line of the second");
              HostGPSFix fix;
              HostGPSStatus(&fix);
              Check(fix.valid && fix.altitude == 1149, "the fix follows the lines");
              HostGPSPlug(false);
              Check(HostGPSRead(nothing, sizeof nothing) == 0, "unplugging empties the ring");
            }),
            "");
  unlink(path.c_str());
}

TEST(HostGPSService, AReplayIsSplitIntoSecondsByTheFirstSentenceName) {
  // Three seconds, 123510 to 123512, each opening with RMC. The return of that name marks the next
  // second. "noise" has no lead and "$GP" is too short to name a sentence, so neither may be
  // passed on or start a second.
  std::string file;
  for (int second = 0; second < 3; ++second) {
    const std::string time = "12351" + std::to_string(second);
    file += Sentence("GPRMC," + time + ",A,4807.038,N,01131.000,E,022.4,084.4,191226,,") + "\r\n";
    file += "noise\r\n$GP\r\n";
    file += Sentence("GPGGA," + time + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,0.0,M,,") + "\r\n";
  }
  const std::string path = TempFile(file);
  EXPECT_EQ(InChild([path] {
              Check(Start(("nmea:" + path).c_str()).empty(), "started");
              HostGPSPlug(true);
              std::string text;
              // Waits for the first text of a second, however long it takes; the alarm set by
              // InChild is the only limit.
              while (text.empty())
                text = ReadRing(50);
              // 400 ms gathers what is left of this second's lines and is short enough to end
              // before the next second is due.
              text += ReadRing(400);
              const std::vector<std::string> first = Lines(text);
              Check(first.size() == 2, "one second is two lines: " + text);
              Check(first[0].find("GPRMC,123510") == 1 && first[1].find("GPGGA,123510") == 1,
                    "the first second");
              text.clear();
              while (text.empty())
                text = ReadRing(50);
              text += ReadRing(400);
              const std::vector<std::string> second = Lines(text);
              Check(second.size() == 2 && second[0].find("GPRMC,123511") == 1, "the next second: " + text);
            }),
            "");
  unlink(path.c_str());
}

TEST(HostGPSService, AReplayWithoutAUsableLineEndsEachSecond) {
  // The lines begin with "$" or not, but none has a full sentence name. Looking for the start of
  // the next second must still end after going through the file, instead of circling in it.
  const std::string path = TempFile("$x\r\nno line\n$GPA\n");
  // The expected failure here is a hang, so the child gets 20 seconds in place of the usual 120.
  EXPECT_EQ(InChild(
                [path] {
                  Check(Start(("nmea:" + path).c_str()).empty(), "started");
                  HostGPSPlug(true);
                  // Covers at least two seconds of the replay, so the search for a usable line has
                  // been made more than once.
                  SleepMs(2500);
                  // The lock is free again between seconds: these calls return.
                  HostGPSFix fix;
                  HostGPSStatus(&fix);
                  Check(!fix.valid, "no fix");
                  unsigned char buffer[16];
                  Check(HostGPSRead(buffer, sizeof buffer) == 0, "nothing to read");
                },
                20),
            "");
  unlink(path.c_str());
}

TEST(HostGPSService, ATripMateSpeaksOnlyOnceWokenAndLogsTheTypesItIsTold) {
  EXPECT_EQ(InChild([] {
              Check(Start("sim:10,20").empty(), "started");
              HostGPSSetKind(kHostGPSTripMate);
              Check(HostGPSGetKind() == kHostGPSTripMate, "the kind");
              HostGPSPlug(true);
              // Long enough for the once-a-second call to come at least once or twice, and for a
              // sentence sent too early to show up.
              std::string text = ReadRing(2300);
              Check(!text.empty(), "it calls");
              for (const std::string& line : Lines(text))
                Check(line == "ASTRAL", "only ASTRAL before waking: " + line);
              // The waking word is found in the middle of other bytes, and here the line ends with
              // a CR alone. The length 11 is ten letters and that CR.
              WriteAfterDraining("xxASTRALxx\r", 11);
              // Waits for GSA because it comes only every fifth second. By then the other types
              // have had their chance to appear, and a type that should not be logged would be in
              // the text.
              text = ReadRingUntil([](const std::string& t) { return Has(t, "$GPGSA"); });
              bool sawGSA = false;
              for (const std::string& line : Lines(text)) {
                const std::string type = line.substr(3, 3);
                Check(type == "GGA" || type == "GSA" || type == "GSV" || type == "RMC",
                      "logged types only: " + line);
                sawGSA = sawGSA || type == "GSA";
              }
              Check(sawGSA, "the satellites every fifth second");
              // A in the third field adds the named type and the V used further down removes it.
              // The length passed is sizeof less 1, so the closing null is not sent to the
              // receiver.
              const char command[] = "$PRWIILOG,VTG,A,T,1,0\r\n";
              WriteAfterDraining(command, sizeof command - 1);
              text = ReadRingUntil([](const std::string& t) { return Has(t, "$GPVTG"); });
              Check(Has(text, "$GPVTG"), "VTG added");
              const char drop[] = "$PRWIILOG,GGA,V,T,1,0\n";
              WriteAfterDraining(drop, sizeof drop - 1);
              text = ReadRingUntil([](const std::string& t) { return Has(t, "$GPRMC"); });
              // RMC is the proof that a second was sent after the command. Without it, a missing
              // GGA could simply mean that nothing had been read.
              Check(!Has(text, "$GPGGA") && Has(text, "$GPRMC"), "GGA removed");
              const char reset[] = "$PRWIIRST,1\n";
              WriteAfterDraining(reset, sizeof reset - 1);
              text = ReadRing(1300);
              for (const std::string& line : Lines(text))
                Check(line == "ASTRAL", "asleep again after a reset: " + line);
              WriteAfterDraining("ASTRAL\n", 7);
              text = ReadRingUntil([](const std::string& t) { return Has(t, "$GPGGA"); });
              // VTG, added before the reset, must be gone: the reset brings back the first list of
              // types and does not only put the receiver to sleep.
              Check(Has(text, "$GPGGA") && !Has(text, "$GPVTG"), "the four types again after the reset");
              HostGPSSetKind(kHostGPSNMEA);
              text = ReadRingUntil([](const std::string& t) { return Has(t, "$GPVTG") && Has(t, "$GPGLL"); });
              Check(Has(text, "$GPVTG") && Has(text, "$GPGLL"), "a plain receiver passes every line");
            }),
            "");
}

TEST(HostGPSService, PowerGoesThroughTheHostsSwitch) {
  EXPECT_EQ(InChild([] {
              Check(!HostGPSPowerSwitchable() && HostGPSPowered(), "no switch: powered");
              Check(!HostGPSSetPower(false), "nothing to switch");
              // Static, because the switch is a lambda without captures and can reach only such
              // variables. Each InChild body runs in its own process, so they start afresh.
              static int calls = 0;
              static bool refuse = false;
              HostGPSSetPowerSwitch(
                  [](bool) {
                    ++calls;
                    return !refuse;
                  },
                  true);
              Check(HostGPSPowerSwitchable(), "switchable");
              // Asking for the state that already holds succeeds without calling the switch, as
              // the unchanged count shows.
              Check(HostGPSSetPower(true) && calls == 0, "already on");
              Check(Start("fixed:1,2").empty(), "started");
              Check(WaitForFix().valid, "a fix");
              refuse = true;
              // The switch is called, refuses, and the power state stays as it was. The state may
              // change only after the switch has agreed.
              Check(!HostGPSSetPower(false) && calls == 1 && HostGPSPowered(), "a refusing switch");
              refuse = false;
              Check(HostGPSSetPower(false) && calls == 2 && !HostGPSPowered(), "switched off");
              HostGPSFix fix;
              HostGPSStatus(&fix);
              Check(!fix.valid, "no fix while off");
              Check(HostGPSSetPower(true) && HostGPSPowered(), "on again");
              Check(WaitForFix().valid, "a fix again");
            }),
            "");
}

// A TCP server of the test that sends lines and keeps what the service sends back.
struct LineServer {
  int listener = -1;
  uint16_t port = 0;

  // The port is left at 0 when binding, so the system picks a free one, and getsockname then tells
  // which. The struct has no destructor: whoever uses it closes the listener or leaves that to the
  // end of the process.
  LineServer() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener, 2);
    socklen_t length = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
  }
  // Blocks until somebody connects. The caller owns the descriptor returned.
  int Accept() const { return accept(listener, nullptr, nullptr); }
};

// MSG_NOSIGNAL turns a closed connection into an error that Check can report, where SIGPIPE would
// end the child without a message. As it uses Check, it is for use inside InChild.
void SendAll(int fd, const std::string& text) {
  Check(send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()), "sent");
}

// Collects for the whole time given, in steps of 20 ms, and leaves early only when the other side
// closes or reading fails. It works on sockets and on the terminal of the serial test alike.
std::string ReceiveFor(int fd, long ms) {
  std::string text;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

TEST(HostGPSService, TheTCPRelayPassesLinesBothWays) {
  EXPECT_EQ(InChild([] {
              LineServer server;
              // The host part between the colons is empty. The server listens on the loopback
              // address only, so an empty host must lead to this machine.
              const std::string spec = "tcp::" + std::to_string(server.port);
              Check(Start(spec.c_str()).empty(), "started");
              HostGPSPlug(true);
              const int peer = server.Accept();
              Check(peer >= 0, "connected");
              const std::string rmc = Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,191226,,");
              const std::string gga = Sentence("GPGGA,123520,4807.040,N,01131.000,E,1,07,1.1,10.0,M,0.0,M,,");
              // The stream ends its lines in three ways: LF, CR LF and CR alone. It holds one line
              // without a lead, to be dropped, one longer than the limit, and the first 20 bytes
              // of a sentence whose rest comes later.
              SendAll(peer, rmc + "\nnot a sentence\r\n" + std::string(130, '$') + "\n!AIVDM,1*00\r" +
                                gga.substr(0, 20));
              // Gives the service time to read the first piece alone, so the unfinished sentence
              // really has to be kept until its rest arrives.
              SleepMs(300);
              SendAll(peer, gga.substr(20) + "\r\n");
              const std::string text = ReadRing(1200);
              const std::vector<std::string> lines = Lines(text);
              Check(lines.size() == 4, "four lines: " + text);
              Check(lines[0] == rmc, "the first sentence");
              Check(lines[1] == std::string(120, '$'), "a long line cut at 120");
              // The sum of "AIVDM,1" is 4A in hex, not 00. The line is passed on all the same:
              // relaying goes by the lead and does not require a matching checksum.
              Check(lines[2] == "!AIVDM,1*00", "a ! line");
              Check(lines[3] == gga, "a line in two pieces");
              HostGPSFix fix;
              HostGPSStatus(&fix);
              Check(fix.valid && fix.satellites == 7 && fix.altitude == 10, "the fix of the last sentence");
              HostGPSWrite("$PSRF,1\r\n", 9);
              Check(ReceiveFor(peer, 600) == "$PSRF,1\r\n", "written bytes passed on");
              close(peer);
            }),
            "");
}

// Whether gpsd answers on `port` with its version banner within 30 seconds, while `daemon` (the
// gpsfake that starts it) runs.
bool GpsdAnswers(pid_t daemon, uint16_t port) {
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    // WNOHANG only asks whether gpsfake has ended. If so, this call has also collected its exit
    // status, and there is no use in trying the port further.
    if (waitpid(daemon, nullptr, WNOHANG) == daemon) return false;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    // Being able to connect is not enough, as another program might hold the port. Only the
    // VERSION report shows that gpsd is the one answering.
    const std::string banner = connected ? ReceiveFor(fd, 1000) : std::string();
    close(fd);
    if (banner.find("\"class\":\"VERSION\"") != std::string::npos) return true;
    SleepMs(100);
  }
  return false;
}

TEST(HostGPSService, TheGpsdRelayAsksForSentencesAndTakesThem) {
  if (!HaveGpsd()) GTEST_SKIP() << "gpsfake and gpsd (Debian gpsd, gpsd-clients) are not installed";
  std::string log;
  for (int i = 0; i < 5; ++i) {
    const HostGPSFix fix = FixAt(52.25 + i * 0.001, 4.5, kSomeTime + i);
    char out[2048];
    // The fixed tick of 1 keeps the satellite sentences out of this log; it holds only the four
    // position and speed sentences for each second.
    HostGPSSentences(&fix, 1, out, sizeof out);
    log += out;
  }
  const std::string path = TempFile(log);
  // The relay starts only once gpsd itself answers on the port with its banner: a daemon still
  // starting, or a port that something else took between the probe and the daemon's bind, would leave
  // the relay connected to nothing that ever sends a fix. A daemon that died is started again on
  // another port. gpsd reads the replayed device from the start (-n): without it, a watch that came in
  // before gpsfake had added the device was never served, and the relay waited for nothing.
  // On a loaded machine gpsfake at times starts gpsd but never adds the replayed device, and then
  // nothing at all reaches the relay: that is the replayer failing, not the relay, so it runs again (a
  // run in which the relay received anything is checked whole).
  std::string result;
  // Runs again only when the child's message shows nothing after "the relay received: ". The
  // newline in the searched text is the one that Fail adds, so a single received character already
  // rules out another run.
  for (int run = 0; run < 3 && (run == 0 || result.find("the relay received: \n") != std::string::npos);
       ++run) {
    pid_t daemon = -1;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 3 && port == 0; ++attempt) {
      // Serves only to find a free port. Its listener must be closed before gpsd starts, or gpsd
      // could not bind to the port.
      LineServer probe;
      const uint16_t candidate = probe.port;
      close(probe.listener);
      daemon = fork();
      if (daemon == 0) {
        // Makes gpsfake the leader of its own process group, so that the later kill with a
        // negative number also reaches the gpsd it starts, and not the test itself.
        setpgid(0, 0);
        const std::string portText = std::to_string(candidate);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/usr/bin/gpsfake", "gpsfake", "-q", "-n", "-c", "0.1", "-P", portText.c_str(), path.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when gpsfake could not be run. The child must not go on as a second copy of
        // the test, and GpsdAnswers sees it end.
        _exit(127);
      }
      if (GpsdAnswers(daemon, candidate)) {
        port = candidate;
      } else {
        // If gpsfake ended by itself, GpsdAnswers has already collected it; the signal then still
        // goes to processes left in its group, and waitpid returns at once. The port stays 0, so
        // the loop tries another one.
        kill(-daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
      }
    }
    ASSERT_NE(port, 0) << "gpsfake's gpsd never answered";
    result = InChild([port] {
      const std::string spec = "gpsd:localhost:" + std::to_string(port);
      Check(Start(spec.c_str()).empty(), "started");
      HostGPSPlug(true);
      HostGPSFix fix;
      // 60 seconds lie well within the child's alarm of 120, so a relay without a fix ends in the
      // message below and not in a signal.
      const auto end = Clock::now() + std::chrono::seconds(60);
      std::string text;
      while (Clock::now() < end) {
        text += ReadRing(100);
        HostGPSStatus(&fix);
        // A valid fix alone may come from GGA or GLL, which have no date. RMC must have been
        // received as well before the time can be compared.
        if (fix.valid && text.find("$GPRMC") != std::string::npos) break;
      }
      Check(fix.valid, "a fix from gpsd; the relay received: " + text.substr(0, 300));
      // The five latitudes run from 52.25 to 52.254, and the fix may come from whichever was
      // replayed last. The allowance is therefore 0.004 and a little more, while the longitude is
      // the same in all five.
      Check(std::fabs(fix.latitude - 52.25) < 0.0041 && std::fabs(fix.longitude - 4.5) < 1e-6,
            "the replayed position");
      Check(fix.time >= kSomeTime && fix.time <= kSomeTime + 4, "the replayed time");
    });
    kill(-daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
  }
  EXPECT_EQ(result, "");
  unlink(path.c_str());
}

TEST(HostGPSService, TheSerialRelayReadsTheLineAndWritesToIt) {
  int master = -1;
  int slave = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
  // Raw mode stops the terminal from echoing what is written and from changing CR and LF.
  // Otherwise the test would read back its own sentence or receive different bytes from those the
  // service wrote.
  termios settings{};
  tcgetattr(master, &settings);
  cfmakeraw(&settings);
  tcsetattr(master, TCSANOW, &settings);
  const std::string device = name;
  EXPECT_EQ(
      InChild([master, device] {
        Check(Start(("serial:" + device + "@9600").c_str()).empty(), "started");
        HostGPSPlug(true);
        const std::string gga = Sentence("GPGGA,123520,4807.040,N,01131.000,E,1,05,1.1,10.0,M,0.0,M,,");
        Check(write(master, (gga + "\r\n").data(), gga.size() + 2) == static_cast<ssize_t>(gga.size() + 2),
              "written to the line");
        Check(ReadRing(800) == gga + "\r\n", "the line's sentence");
        Check(WaitForFix().satellites == 5, "its fix");
        HostGPSWrite("AT\r\n", 4);
        Check(ReceiveFor(master, 800) == "AT\r\n", "written bytes reach the line");
      }),
      "");
  // The parent keeps its slave end open until the child is done, so the line stays up before the
  // service opens it and after it has gone.
  close(master);
  close(slave);
}

TEST(HostGPSService, TheHostsOwnReceiverIsReadAndWritten) {
  EXPECT_EQ(InChild([] {
              // The device's functions are lambdas without captures, so what they share must be
              // static. The mutex guards the written bytes, which the service adds while the test
              // looks at them.
              static std::mutex lock;
              static std::string written;
              static int reads = 0;
              static const HostGPSDevice device = {
                  [](void* buffer, long capacity, long) -> long {
                    SleepMs(10);
                    // Only the third read gives data. The two empty ones before it show that 0
                    // means nothing yet, and that the service keeps asking.
                    if (++reads != 3) return 0;
                    const std::string line = Sentence("GPGLL,4916.45,N,12311.12,W,225444,A") + "\r\n";
                    // Respects the caller's capacity even though the sentence is short, since the
                    // service decides how large its buffer is.
                    const long length = std::min(capacity, static_cast<long>(line.size()));
                    std::memcpy(buffer, line.data(), static_cast<size_t>(length));
                    return length;
                  },
                  [](const void* data, long length) -> long {
                    std::lock_guard<std::mutex> hold(lock);
                    written.append(static_cast<const char*>(data), static_cast<size_t>(length));
                    return length;
                  }};
              // The device has to be set before the start: without one, "device" is refused with
              // the message that this host has no receiver of its own.
              HostGPSSetDevice(&device);
              Check(Start("device").empty(), "started");
              const HostGPSFix fix = WaitForFix();
              Check(fix.valid && std::fabs(fix.longitude + (123 + 11.12 / 60)) < 1e-9, "the device's fix");
              HostGPSWrite("hello", 5);
              std::string seen;
              // Looks for up to two seconds and holds the lock only for the copy, not while
              // sleeping, so the service can get in to write.
              for (int i = 0; i < 100 && seen.empty(); ++i) {
                SleepMs(20);
                std::lock_guard<std::mutex> hold(lock);
                seen = written;
              }
              Check(seen == "hello", "written to the device");
            }),
            "");
}

}  // namespace
}  // namespace host_gps_test
