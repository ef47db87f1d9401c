// The GPS service's state, its sentence writer and reader, and its thread. Nothing here allocates after
// start-up but the replayed file, which is read once; the thread holds the lock while it makes or
// distributes a second's sentences, never while it sleeps or waits for a receiver.
#include "host/gps/HostGPS.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/net/HostSockets.h"

namespace host_gps {

// Keeps a current position fix and feeds NMEA sentences to a serial port's receive queue, both
// from one source chosen at start. HostGPSStart reads the source's specification and starts a
// single detached thread: simulated, fixed and replayed sources run on a one-second clock, while
// live receivers are relayed as their bytes arrive. Either way the thread updates gFix and hands
// lines to Distribute, which filters them by receiver kind and plug state into the ring that
// HostGPSRead drains. In the other direction HostGPSWrite interprets TripMate commands and queues
// the bytes for a live receiver. gLock guards this shared state, and nothing enters the ring until
// HostGPSPlug(true).
constexpr long kSpecLength = 159;
constexpr long kCommandLength = 119;
// Capacity of the TripMate's list of logged sentence types; an add command that meets a full list
// is ignored.
constexpr long kLoggedLimit = 16;
constexpr long kLinkTextLength = 95;
constexpr long kReadPiece = 512;
constexpr long kSentenceBuffer = 1024;
constexpr uint16_t kGpsdPort = 2947;
// Measured from the start of the previous attempt, not from the loss of the connection, so a link
// that lasted longer than this is retried at once.
constexpr int64_t kReconnectMs = 5000;
constexpr int64_t kConnectWaitMs = 3000;
constexpr int64_t kConnectPollMs = 20;
constexpr int64_t kAstralEveryMs = 1000;
constexpr double kKnotsToMetres = 0.5144444444444445;
constexpr double kMetresPerDegree = 111320;
constexpr double kCircleRadius = 500;
constexpr double kDefaultKnots = 10;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kLoopback = 0x7F000001;

// Guards the state below that the thread and the public functions share. gStarted and gPoweredOff
// are atomic so that they can also be read without it; gLink belongs to the thread once
// HostGPSStart has filled it.
std::mutex gLock;
std::atomic<bool> gStarted{false};
std::atomic<bool> gPoweredOff{false};
// Set once, before the thread is created, and not changed afterwards; that is why the thread may
// read it without the lock.
int gSource = kHostGPSSourceNone;
char gSpec[kSpecLength + 1];

// The base of a simulated or fixed receiver, not its present place: PretendSecond works out the
// present place from this base and the time since gSetOff, so rounding errors do not build up from
// second to second.
double gLatitude = 0;
double gLongitude = 0;
double gAltitude = 0;
double gKnots = 0;
double gCourse = 0;
// Steady-clock milliseconds at which the movement from the base began. Whoever moves the base must
// reset it, or the distance already travelled would be added to the new base.
int64_t gSetOff = 0;

// The latest fix, written by the thread under the lock. When a receiver reports no fix only
// `valid` and the time change, so the last known position stays readable.
HostGPSFix gFix;

// Ring of bytes waiting for HostGPSRead: the oldest is at gOutHead and gOutCount bytes follow it,
// wrapping at the end of the array.
unsigned char gOut[kHostGPSRingSize];
long gOutHead = 0;
long gOutCount = 0;

// Bytes from HostGPSWrite waiting for the relay thread, which empties the whole queue on each
// turn. When it is full, further bytes are dropped.
unsigned char gPassOn[kHostGPSPassOnSize];
long gPassOnCount = 0;

// The command line being collected, without its line end; one element is kept free for the NUL
// that HostGPSWrite adds.
char gCommand[kCommandLength + 1];
long gCommandLength = 0;

// The sentence types a TripMate lets through, three letters and a NUL each. The first gLoggedCount
// entries are in use, without gaps or duplicates.
char gLogged[kLoggedLimit][4];
long gLoggedCount = 0;
// Whether the TripMate has been woken. Until then it announces itself with "ASTRAL" and sends no
// sentences.
bool gAstral = false;

HostGPSKind gKind = kHostGPSNMEA;
bool gPlugged = false;
const HostGPSDevice* gDevice = nullptr;
bool (*gPowerSwitch)(bool on) = nullptr;

// The replayed file and where the replay stands in it.
std::unique_ptr<char[]> gFile;
long gFileSize = 0;
long gFilePosition = 0;
// The five characters after the "$" of the first usable line, such as "GPGGA"; empty until
// ReplaySecond meets one. Its return marks the start of another second.
char gFirstName[6];

// Where a live receiver is reached: host, port and socket for TCP and gpsd, the descriptor for a
// serial line. At most one of `socket` and `fd` is in use, and -1 marks the idle one.
struct Link {
  char host[kLinkTextLength + 1];
  uint16_t port;
  int32_t socket;  // the connected slot, -1 none
  bool gpsd;
  int64_t nextAttempt;
  char device[kLinkTextLength + 1];
  long speed;
  int fd;
};
Link gLink;

// Monotonic time for intervals and deadlines, unaffected by changes to the wall clock. Sentence
// times come from the system clock instead.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(int64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Formats an error for the caller, cut to the buffer's size. A null or empty buffer is allowed, so
// failure paths need no test of their own; the attribute lets the compiler check the arguments
// against the format.
[[gnu::format(printf, 3, 4)]] void Message(char* error, long size, const char* format, ...) {
  if (error == nullptr || size <= 0) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(error, static_cast<size_t>(size), format, arguments);
  va_end(arguments);
}

// Restores the four types logged after a reset. GLL and VTG are not among them, so a TripMate
// drops those until a "$PRWIILOG" command adds them.
void ResetLogged() {
  static const char* const kInitial[] = {"GGA", "GSA", "GSV", "RMC"};
  gLoggedCount = 0;
  for (const char* type : kInitial)
    std::memcpy(gLogged[gLoggedCount++], type, 4);
}

void ResetTripMate() {
  gAstral = false;
  ResetLogged();
}

// Compares just three characters, so `type` may point into the middle of a sentence and needs no
// NUL after the type. Returns the index, or -1 when the type is not logged.
long FindLogged(const char* type) {
  for (long i = 0; i < gLoggedCount; ++i)
    if (std::strncmp(gLogged[i], type, 3) == 0) return i;
  return -1;
}

// Appends to the ring; when it is full each new byte drops the oldest.
void PutOut(const char* text, long length) {
  for (long i = 0; i < length; ++i) {
    if (gOutCount == kHostGPSRingSize) {
      // The head moves on before the byte is stored, which keeps gOutCount within the ring's size;
      // a slow reader loses the oldest bytes and still gets the newest.
      gOutHead = (gOutHead + 1) % kHostGPSRingSize;
      --gOutCount;
    }
    gOut[(gOutHead + gOutCount) % kHostGPSRingSize] = static_cast<unsigned char>(text[i]);
    ++gOutCount;
  }
}

// One line (with its line end) for the serial port: a plain receiver passes every line while plugged;
// a TripMate only once woken, and only "$" sentences of the types it logs.
void Distribute(const char* line, long length) {
  if (!gPlugged) return;
  if (gKind == kHostGPSTripMate) {
    // Six characters are the least that hold "$", a two-letter talker and a three-letter type; the
    // type is read at offset 3, as "GGA" in "$GPGGA".
    if (!gAstral || length < 6 || line[0] != '$') return;
    if (FindLogged(line + 3) < 0) return;
  }
  PutOut(line, length);
}

// Cuts the text after each '\n', so every line reaches Distribute with its line end and is
// filtered by itself. A last part without '\n' is passed on as it stands.
void DistributeLines(const char* text) {
  const char* line = text;
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    long length = end != nullptr ? static_cast<long>(end - line + 1) : static_cast<long>(std::strlen(line));
    Distribute(line, length);
    line += length;
  }
}

// ----- Sentences -----

// Appends one sentence, "$" body "*hh\r\n", when the whole text then stays below `size`.
void AppendSentence(char* out, long size, long* used, const char* body) {
  char sentence[160];
  int length = std::snprintf(sentence, sizeof sentence, "$%s*%02X\r\n", body, HostGPSChecksum(body));
  // A sentence cut by the local buffer would carry a wrong or missing checksum, so it is left out
  // whole.
  if (length < 0 || length >= static_cast<int>(sizeof sentence)) return;
  // The strict bound leaves room for the NUL. A sentence that does not fit leaves `out` and `used`
  // as they were, so the text always ends on a whole sentence.
  if (*used + length >= size) return;
  // The extra byte copies the NUL, so the output is terminated after every append.
  std::memcpy(out + *used, sentence, static_cast<size_t>(length) + 1);
  *used += length;
}

// Degrees and minutes, "%02d%06.3f,%c" (or three digits of degrees for a longitude); minutes that
// would print as 60.000 are carried into the degrees.
void Angle(char* out, size_t size, double value, bool longitude) {
  // The sign goes into the hemisphere letter and the digits come from the magnitude: -122.5 as a
  // longitude gives 122 degrees and 30 minutes, printed "12230.000,W".
  const double magnitude = std::fabs(value);
  int degrees = static_cast<int>(std::floor(magnitude));
  double minutes = (magnitude - degrees) * 60;
  // Three decimals round 59.9995 and above up to "60.000", which is not a valid minute. 12.999999
  // degrees is 59.99994 minutes and so becomes 13 degrees and 0 minutes.
  if (minutes >= 59.9995) {
    degrees += 1;
    minutes = 0;
  }
  const char hemisphere = longitude ? (value < 0 ? 'W' : 'E') : (value < 0 ? 'S' : 'N');
  std::snprintf(out, size, longitude ? "%03d%06.3f,%c" : "%02d%06.3f,%c", degrees, minutes, hemisphere);
}

// The Gregorian date of a day number counted from 1970-01-01.
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  // Moves the origin to 1 March of year 0. With years that start in March the leap day is the last
  // day of its year, so the month arithmetic needs no leap-year case.
  days += 719468;
  // An era is 400 Gregorian years, always 146097 days. The adjustment for negative values makes
  // the division round down, which keeps dayOfEra between 0 and 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365. For 1970-01-01 dayOfEra is 135080, and (135080
  // - 92 + 3 - 0) / 365 gives year 369 of era 4, that is 1969 counted from March.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months are counted from March as 0, and (153 * mp + 2) / 5 is the number of days before month
  // mp: 0, 31, 61 and so on. Day 306 of the year gives mp 10, which is 1 January; January and
  // February then belong to the next calendar year.
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// Days from 1970-01-01 to a Gregorian date.
int64_t DaysFromCivil(int year, int month, int day) {
  // January and February count as the end of the previous March-based year, the reverse of the
  // step in CivilFromDays. 2000-03-01 is day 0 of era 5, so the result is 5 * 146097 - 719468 =
  // 11017.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Division that rounds down for negative values too, where C++ rounds toward zero. One second
// before 1970 is -1, which gives day -1 and leaves second 86399 rather than a negative time of
// day.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// ----- Parsing -----

constexpr long kFieldLimit = 20;
// Longer fields lose their tail instead of overrunning the next one; Split still walks to the
// following comma.
constexpr long kFieldLength = 23;

// Filled by Split and not cleared beforehand: entries from `count` on hold nothing meaningful, so
// a reader must check `count` before using an index.
struct Fields {
  char text[kFieldLimit][kFieldLength + 1];
  long count;
};

// The "*" ends the last field as the line end does, so the checksum digits never become part of a
// value.
bool EndsField(char c) {
  return c == '\0' || c == '\n' || c == '\r' || c == '*';
}

// Keeps empty fields so that positions stay fixed: "GPRMC,,A" gives three fields, the second
// empty. There is always at least one field, and whatever follows the twentieth is ignored.
void Split(const char* sentence, Fields* fields) {
  fields->count = 0;
  const char* at = sentence;
  while (fields->count < kFieldLimit) {
    char* field = fields->text[fields->count++];
    long length = 0;
    while (*at != ',' && !EndsField(*at)) {
      if (length < kFieldLength) field[length++] = *at;
      ++at;
    }
    field[length] = '\0';
    if (*at != ',') break;
    ++at;
  }
}

// hhmmss[.sss] added to the day base; false when the field is not a time.
bool ParseTime(const char* field, HostGPSFix* fix) {
  if (std::strlen(field) < 6) return false;
  for (int i = 0; i < 6; ++i)
    if (field[i] < '0' || field[i] > '9') return false;
  const int hours = (field[0] - '0') * 10 + (field[1] - '0');
  const int minutes = (field[2] - '0') * 10 + (field[3] - '0');
  const int seconds = (field[4] - '0') * 10 + (field[5] - '0');
  int milliseconds = 0;
  if (field[6] == '.') {
    const double fraction = std::strtod(field + 6, nullptr);
    // The fraction is read from the point on, so ".25" gives 250. The clamp holds .9996, which
    // rounds to 1000, at 999 rather than letting it spill out of the second.
    milliseconds = std::clamp(static_cast<int>(std::lround(fraction * 1000)), 0, 999);
  }
  // The time field carries no date: the day comes from the fix's present time, or from the host's
  // clock while the fix has none.
  int64_t base = fix->time != 0 ? fix->time : static_cast<int64_t>(std::time(nullptr));
  base = FloorDiv(base, 86400) * 86400;
  // "123519" adds 12 * 3600 + 35 * 60 + 19 = 45319 seconds to the day's midnight.
  fix->time = base + hours * 3600 + minutes * 60 + seconds;
  fix->milliseconds = milliseconds;
  return true;
}

// ddmmyy (years below 80 are 20yy): the time becomes that day's midnight.
void ParseDate(const char* field, HostGPSFix* fix) {
  if (std::strlen(field) != 6) return;
  for (int i = 0; i < 6; ++i)
    if (field[i] < '0' || field[i] > '9') return;
  const int day = (field[0] - '0') * 10 + (field[1] - '0');
  const int month = (field[2] - '0') * 10 + (field[3] - '0');
  int year = (field[4] - '0') * 10 + (field[5] - '0');
  year += year < 80 ? 2000 : 1900;
  // Everything is checked before the fix is touched, so a bad date leaves the earlier day in
  // place.
  if (month < 1 || month > 12 || day < 1 || day > 31) return;
  fix->time = DaysFromCivil(year, month, day) * 86400;
  fix->milliseconds = 0;
}

// Degrees and minutes share one number: "3723.500" with "S" splits into 37 and 23.5 and gives -(37
// + 23.5 / 60), about -37.39167. If either field is empty the previous value stays.
void ParseAngle(const char* field, const char* hemisphere, double* out) {
  if (field[0] == '\0' || hemisphere[0] == '\0') return;
  const double value = std::strtod(field, nullptr);
  const double degrees = std::floor(value / 100);
  double angle = degrees + (value - degrees * 100) / 60;
  if (hemisphere[0] == 'S' || hemisphere[0] == 'W') angle = -angle;
  *out = angle;
}

// An empty field means the receiver did not report the value, so the old one is kept rather than
// replaced by 0.
void ParseNumber(const char* field, double* out) {
  if (field[0] != '\0') *out = std::strtod(field, nullptr);
}

// ----- Source specifications -----

// One number that ends at a comma or the end of the text; `at` moves past the comma.
bool TakeNumber(const char** at, double* value, bool* more) {
  const char* start = *at;
  // strtod alone would skip leading spaces and accept words such as "inf"; the first character
  // must therefore be a digit, a sign or a point.
  if (!(std::isdigit(static_cast<unsigned char>(*start)) || *start == '-' || *start == '+' || *start == '.'))
    return false;
  char* end = nullptr;
  *value = std::strtod(start, &end);
  if (end == start || (*end != ',' && *end != '\0')) return false;
  *more = *end == ',';
  *at = *end == ',' ? end + 1 : end;
  return true;
}

// Reads "LAT,LON" or "LAT,LON,THIRD"; `third` is -1 when it is left out. The outputs are written
// only after the whole text has been accepted, so a refusal leaves the caller's values alone.
bool ParseNumbers(const char* text, double* latitude, double* longitude, double* third) {
  double lat = 0;
  double lon = 0;
  bool more = false;
  if (!TakeNumber(&text, &lat, &more) || !more) return false;
  if (!TakeNumber(&text, &lon, &more)) return false;
  double extra = -1;
  // A comma after the longitude promises a third number, and nothing may follow that one: "10,20,"
  // and "10,20,5," are both refused.
  if (more && (!TakeNumber(&text, &extra, &more) || more)) return false;
  // The comparisons are negated so that a NaN, for which every comparison is false, is refused
  // along with values out of range.
  if (!(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180)) return false;
  *latitude = lat;
  *longitude = lon;
  *third = extra;
  return true;
}

// Host and port of "HOST:PORT" cut at the last colon; an empty host is the loopback address.
bool ParseHostPort(const char* text, bool portOptional, uint16_t defaultPort) {
  const char* colon = std::strrchr(text, ':');
  std::string hostPart;
  long port = defaultPort;
  if (colon == nullptr) {
    if (!portOptional) return false;
    hostPart = text;
  } else {
    hostPart.assign(text, static_cast<size_t>(colon - text));
    char* end = nullptr;
    port = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != '\0' || port < 1 || port > 65535) return false;
  }
  if (hostPart.empty()) hostPart = "127.0.0.1";
  std::snprintf(gLink.host, sizeof gLink.host, "%s", hostPart.c_str());
  gLink.port = static_cast<uint16_t>(port);
  return true;
}

// Maps a speed to its termios constant; other values give 4800 baud, the same fallback
// HostGPSStart applies.
speed_t Baud(long speed) {
  switch (speed) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B4800;
  }
}

// ----- The thread -----

// The sentences of one second of a simulated or fixed receiver (lock held).
void PretendSecond(long tick, int64_t now) {
  const double elapsed = static_cast<double>(SteadyMs() - gSetOff) / 1000;
  const double speed = gKnots * kKnotsToMetres;
  double north = 0;
  double east = 0;
  double course = gCourse;
  if (gSource == kHostGPSSourceSim) {
    // Angle travelled round a circle of 500 metres about the base, distance over radius. At 10
    // knots, about 5.14 metres a second, one round takes some 611 seconds.
    const double theta = speed > 0 ? elapsed * speed / kCircleRadius : 0;
    north = kCircleRadius * std::cos(theta);
    east = kCircleRadius * std::sin(theta);
    // The angle grows clockwise from north, so the direction of travel is always 90 degrees ahead
    // of it: at angle 0 the receiver is north of the centre and heads east.
    course = std::fmod(theta * 180 / kPi + 90, 360);
  } else {
    // A fixed receiver moves in a straight line along gCourse. HostGPSStart gives it 0 knots, so
    // it stands still until HostGPSSetPosition sets a speed.
    const double distance = elapsed * speed;
    north = distance * std::cos(gCourse * kPi / 180);
    east = distance * std::sin(gCourse * kPi / 180);
  }
  gFix.latitude = gLatitude + north / kMetresPerDegree;
  // A degree of longitude shrinks with the cosine of the latitude, so the same distance east
  // covers more degrees away from the equator: at latitude 60 about twice as many.
  double longitude = gLongitude + east / (kMetresPerDegree * std::cos(gLatitude * kPi / 180));
  // Brings a track that crosses the 180 degree meridian back into range: 180.01 becomes -179.99.
  while (longitude > 180)
    longitude -= 360;
  while (longitude < -180)
    longitude += 360;
  gFix.longitude = longitude;
  gFix.altitude = gAltitude;
  gFix.speed = gKnots;
  gFix.course = course;
  gFix.satellites = 8;
  gFix.hdop = 0.9;
  gFix.time = now;
  gFix.milliseconds = 0;
  gFix.valid = true;
  char sentences[kSentenceBuffer];
  HostGPSSentences(&gFix, tick, sentences, sizeof sentences);
  DistributeLines(sentences);
}

// The lines of one second of the replayed file (lock held). A second ends where the first sentence
// name ever met comes again, or after a whole pass of the file that met no usable line.
void ReplaySecond() {
  long lines = 0;
  long scannedSinceUsable = 0;
  while (gFileSize > 0) {
    // The file is replayed in a loop; a second may begin near the end of the file and finish at
    // its start.
    if (gFilePosition >= gFileSize) gFilePosition = 0;
    const long start = gFilePosition;
    long end = start;
    while (end < gFileSize && gFile[end] != '\n' && gFile[end] != '\r')
      ++end;
    long next = end;
    // Takes the whole run of line-end characters, so "\r\n" and blank lines do not yield empty
    // lines.
    while (next < gFileSize && (gFile[next] == '\n' || gFile[next] == '\r'))
      ++next;
    if (next == start) next = start + 1;
    // Limits the copy to the size of `text`; the position still moves past the whole line, so the
    // tail of a long line is not read as another one.
    const long length = std::min(end - start, kHostGPSLineLength);
    const char* line = gFile.get() + start;
    if (length < 6 || line[0] != '$') {
      gFilePosition = next;
      scannedSinceUsable += next - start;
      // Without this count a file with no usable line would keep the loop turning for ever with
      // the lock held. It restarts at each usable line, so it reaches the file's size only after a
      // full fruitless pass.
      if (scannedSinceUsable >= gFileSize) return;
      continue;
    }
    scannedSinceUsable = 0;
    if (gFirstName[0] == '\0') {
      std::memcpy(gFirstName, line + 1, 5);
      gFirstName[5] = '\0';
    } else if (lines > 0 && std::memcmp(gFirstName, line + 1, 5) == 0) {
      return;  // this line starts the next second
    }
    gFilePosition = next;
    ++lines;
    char text[kHostGPSLineLength + 3];
    std::memcpy(text, line, static_cast<size_t>(length));
    text[length] = '\0';
    // The result is ignored on purpose of the flow: a sentence the parser does not know leaves the
    // fix as it is but still goes to the port. The parse comes before the line end is added.
    HostGPSParse(text, &gFix);
    std::memcpy(text + length, "\r\n", 3);
    Distribute(text, length + 2);
  }
}

// Wakes at each whole second of the system clock and produces that second's output under the lock.
// The sleep lies outside the lock, so readers and writers are not held up.
void TimedLoop() {
  long tick = 0;
  for (;;) {
    const auto now = std::chrono::system_clock::now();
    // The added millisecond makes a thread that wakes exactly on a second wait for the next one:
    // 12.000 becomes 12.001 and is rounded up to 13, where rounding 12.000 itself would return at
    // once.
    const auto next = std::chrono::ceil<std::chrono::seconds>(now + std::chrono::milliseconds(1));
    std::this_thread::sleep_until(next);
    const int64_t t = static_cast<int64_t>(std::time(nullptr));
    std::lock_guard<std::mutex> lock(gLock);
    if (gKind == kHostGPSTripMate && gPlugged && !gAstral) PutOut("ASTRAL\r\n", 8);
    if (gSource == kHostGPSSourceFile)
      ReplaySecond();
    else
      PretendSecond(tick, t);
    ++tick;
  }
}

// Safe to call without an open socket; the -1 makes ReadReceiver try a new connection once
// nextAttempt has passed.
void CloseLink() {
  if (gLink.socket >= 0) {
    HostSocketClose(static_cast<uint32_t>(gLink.socket));
    std::fprintf(stderr, "[host] GPS: %s:%u closed\n", gLink.host, static_cast<unsigned>(gLink.port));
  }
  gLink.socket = -1;
}

// One connection attempt to the TCP server or gpsd; false when it failed.
bool Connect() {
  // Set before anything can fail, so every failed attempt also waits its turn and an unreachable
  // host is not tried without pause.
  gLink.nextAttempt = SteadyMs() + kReconnectMs;
  uint32_t address = 0;
  int found = 0;
  if (HostResolveName(gLink.host, &address, 1, &found) != kHostSocketDone || found < 1) return false;
  uint32_t slot = 0;
  if (HostTCPConnect(address, gLink.port, &slot) != kHostSocketDone) return false;
  int state = kHostSocketWouldBlock;
  // Waits about three seconds in steps of 20 ms for the connection to settle. This blocks only the
  // thread, which does not hold the lock here.
  for (int64_t waited = 0; waited <= kConnectWaitMs; waited += kConnectPollMs) {
    state = HostSocketConnected(slot);
    if (state != kHostSocketWouldBlock) break;
    SleepMs(kConnectPollMs);
  }
  if (state != kHostSocketDone) {
    HostSocketClose(slot);
    return false;
  }
  gLink.socket = static_cast<int32_t>(slot);
  std::fprintf(stderr, "[host] GPS: connected to %s:%u\n", gLink.host, static_cast<unsigned>(gLink.port));
  // gpsd sends nothing of this kind until asked; the command switches on watching with raw NMEA
  // lines, which RelayLoop can then treat like those of a plain TCP server.
  if (gLink.gpsd) {
    static const char kWatch[] = "?WATCH={\"enable\":true,\"nmea\":true};\n";
    unsigned long sent = 0;
    HostSocketSend(slot, kWatch, sizeof kWatch - 1, &sent);
  }
  return true;
}

// Reads up to a piece from the receiver: the count (0 none), or -1 after an error.
long ReadReceiver(char* buffer) {
  if (gSource == kHostGPSSourceSerial) {
    pollfd watched{gLink.fd, POLLIN, 0};
    // Waits at most 200 ms, so that RelayLoop comes round often enough to send queued bytes and
    // the "ASTRAL" announcement even when the receiver is silent.
    const int ready = poll(&watched, 1, 200);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    const ssize_t got = read(gLink.fd, buffer, kReadPiece);
    // The descriptor is non-blocking, so a read can find nothing although poll reported it ready;
    // that counts as no data, not as an error.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return got > 0 ? got : -1;
  }
  if (gSource == kHostGPSSourceDevice) {
    const long got = gDevice->read(buffer, kReadPiece, 200);
    return got < 0 ? -1 : std::min(got, kReadPiece);
  }
  if (gLink.socket < 0) {
    // While there is no connection the thread still returns to RelayLoop every 200 ms or so
    // between attempts.
    if (SteadyMs() < gLink.nextAttempt || !Connect()) {
      SleepMs(200);
      return 0;
    }
  }
  unsigned long received = 0;
  const int result = HostSocketReceive(static_cast<uint32_t>(gLink.socket), buffer, kReadPiece, &received);
  if (result == kHostSocketWouldBlock || (result == kHostSocketDone && received == 0)) {
    SleepMs(50);
    return 0;
  }
  if (result != kHostSocketDone) {
    CloseLink();
    return -1;
  }
  return static_cast<long>(received);
}

// Sends what HostGPSWrite queued to a serial, device or TCP receiver. For gpsd, or while the TCP
// link is down, the bytes are dropped; they are not kept for a later connection.
void PassOn(const unsigned char* bytes, long count) {
  if (count <= 0) return;
  if (gSource == kHostGPSSourceSerial) {
    if (write(gLink.fd, bytes, static_cast<size_t>(count)) < 0) return;
  } else if (gSource == kHostGPSSourceDevice) {
    gDevice->write(bytes, count);
  } else if (gSource == kHostGPSSourceTCP && gLink.socket >= 0) {
    unsigned long sent = 0;
    HostSocketSend(static_cast<uint32_t>(gLink.socket), bytes, static_cast<unsigned long>(count), &sent);
  }
}

// Reads pieces from a live receiver and puts lines together across them: a sentence split over two
// reads is completed by the second, because `line` and `lineLength` outlive each turn.
void RelayLoop() {
  // Room for the longest line, "\r\n" and the NUL.
  char line[kHostGPSLineLength + 3];
  long lineLength = 0;
  // Starts one interval in the past, so the first announcement goes out without waiting a second.
  int64_t lastAstral = SteadyMs() - kAstralEveryMs;
  for (;;) {
    char buffer[kReadPiece];
    const long got = ReadReceiver(buffer);
    unsigned char passOn[kHostGPSPassOnSize];
    long passOnCount = 0;
    {
      std::lock_guard<std::mutex> lock(gLock);
      passOnCount = gPassOnCount;
      // Copies the queue under the lock and sends it after the lock is released, so a slow
      // receiver cannot block callers of HostGPSWrite or HostGPSRead.
      std::memcpy(passOn, gPassOn, static_cast<size_t>(passOnCount));
      gPassOnCount = 0;
      if (gKind == kHostGPSTripMate && !gAstral && gPlugged && SteadyMs() - lastAstral >= kAstralEveryMs) {
        PutOut("ASTRAL\r\n", 8);
        lastAstral = SteadyMs();
      }
      // A `got` of 0 or -1 skips the loop, so errors and silence need no case here.
      for (long i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (c != '\r' && c != '\n') {
          if (lineLength < kHostGPSLineLength) line[lineLength++] = c;
          continue;
        }
        // Only lines that start with "$" or "!" go further; this drops the JSON replies of gpsd
        // and fragments caught in mid-sentence. It also makes the '\n' after '\r' harmless, since
        // the line is then empty.
        if (lineLength > 0 && (line[0] == '$' || line[0] == '!')) {
          line[lineLength] = '\0';
          HostGPSParse(line, &gFix);
          std::memcpy(line + lineLength, "\r\n", 3);
          Distribute(line, lineLength + 2);
        }
        lineLength = 0;
      }
    }
    PassOn(passOn, passOnCount);
    // A failing serial line or device would otherwise make this loop spin. Network sources need no
    // pause here because Connect spaces its attempts itself.
    if (got < 0 && (gSource == kHostGPSSourceSerial || gSource == kHostGPSSourceDevice)) SleepMs(1000);
  }
}

void Run() {
  // Relies on the order of the source constants: those up to kHostGPSSourceFile are driven by the
  // clock, those after it by a receiver.
  if (gSource <= kHostGPSSourceFile)
    TimedLoop();
  else
    RelayLoop();
}

}  // namespace host_gps

using namespace host_gps;

// Succeeds at most once in a process, since nothing clears gStarted; after a failure it may be
// called again with another specification. The reason for a failure goes to `error`, which is
// empty on success.
bool HostGPSStart(const char* spec, char* error, long errorSize) {
  if (error != nullptr && errorSize > 0) error[0] = '\0';
  if (spec == nullptr) spec = "";
  std::lock_guard<std::mutex> lock(gLock);
  if (gStarted.load()) {
    Message(error, errorSize, "it is already started");
    return false;
  }
  gFix = HostGPSFix();
  gLink = Link();
  gLink.socket = -1;
  gLink.fd = -1;
  int source = kHostGPSSourceNone;
  bool isSim = false;
  // Start from the stored position because a bare "sim" leaves latitude and longitude untouched.
  double latitude = gLatitude;
  double longitude = gLongitude;
  double third = -1;
  if (HostGPSParsePretend(spec, &isSim, &latitude, &longitude, &third)) {
    gLatitude = latitude;
    gLongitude = longitude;
    if (isSim) {
      source = kHostGPSSourceSim;
      // The third number means different things: a speed in knots for "sim", 10 when absent, and
      // an altitude for "fixed:". "sim:10,20,5" circles at 5 knots, while "fixed:10,20,5" stands
      // at 5 metres.
      gKnots = third < 0 ? kDefaultKnots : third;
    } else {
      source = kHostGPSSourceFixed;
      gKnots = 0;
      if (third != -1) gAltitude = third;
    }
    gSetOff = SteadyMs();
  } else if (std::strncmp(spec, "nmea:", 5) == 0) {
    const char* path = spec + 5;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
      Message(error, errorSize, "%s cannot be read", path);
      return false;
    }
    // Reads at most kHostGPSFileLimit bytes; the rest of a longer file is not replayed.
    auto contents = std::make_unique<char[]>(kHostGPSFileLimit);
    const size_t size = std::fread(contents.get(), 1, kHostGPSFileLimit, file);
    std::fclose(file);
    // Every usable line starts with "$", so a file without one could not produce anything and is
    // refused at the start.
    if (std::memchr(contents.get(), '$', size) == nullptr) {
      Message(error, errorSize, "%s holds no sentences", path);
      return false;
    }
    gFile = std::move(contents);
    gFileSize = static_cast<long>(size);
    gFilePosition = 0;
    gFirstName[0] = '\0';
    source = kHostGPSSourceFile;
  } else if (std::strncmp(spec, "tcp:", 4) == 0 || std::strncmp(spec, "gpsd", 4) == 0) {
    const bool gpsd = spec[0] == 'g';
    // The prefix test alone would also accept a word such as "gpsdx"; after "gpsd" only the end or
    // a colon may follow.
    if (gpsd && spec[4] != '\0' && spec[4] != ':') {
      Message(error, errorSize, "no such source %s", spec);
      return false;
    }
    const char* rest = gpsd ? (spec[4] == ':' ? spec + 5 : "") : spec + 4;
    if (!ParseHostPort(rest, gpsd, kGpsdPort)) {
      Message(error, errorSize, "%s wants a port (tcp:HOST:PORT)", spec);
      return false;
    }
    if (HostSocketsInit() != kHostSocketDone) {
      Message(error, errorSize, "no sockets");
      return false;
    }
    gLink.gpsd = gpsd;
    // Zero lies in the past of the steady clock, so the thread makes its first attempt at once. An
    // unreachable host is therefore no start error; the thread goes on trying.
    gLink.nextAttempt = 0;
    source = gpsd ? kHostGPSSourceGpsd : kHostGPSSourceTCP;
  } else if (std::strncmp(spec, "serial:", 7) == 0) {
    std::string path = spec + 7;
    long speed = 4800;
    // Cuts at the last "@", so a path may itself contain one. "serial:/dev/ttyS0@9600" opens
    // /dev/ttyS0 at 9600 baud; a speed outside the list below falls back to 4800.
    const size_t at = path.rfind('@');
    if (at != std::string::npos) {
      speed = std::strtol(path.c_str() + at + 1, nullptr, 10);
      path.resize(at);
    }
    if (speed != 9600 && speed != 19200 && speed != 38400 && speed != 57600 && speed != 115200) speed = 4800;
    // O_NOCTTY keeps the port from becoming the process's controlling terminal; O_NONBLOCK keeps
    // open from waiting for a carrier and lets ReadReceiver rely on poll.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      Message(error, errorSize, "%s cannot be opened", path.c_str());
      return false;
    }
    termios settings{};
    // A path that is not a terminal fails here and is used without settings.
    if (tcgetattr(fd, &settings) == 0) {
      cfmakeraw(&settings);
      cfsetispeed(&settings, Baud(speed));
      cfsetospeed(&settings, Baud(speed));
      // CREAD enables reception and CLOCAL ignores the modem control lines, which a receiver with
      // only data wires does not drive.
      settings.c_cflag |= CREAD | CLOCAL;
      tcsetattr(fd, TCSANOW, &settings);
    }
    std::snprintf(gLink.device, sizeof gLink.device, "%s", path.c_str());
    gLink.speed = speed;
    gLink.fd = fd;
    source = kHostGPSSourceSerial;
  } else if (std::strcmp(spec, "device") == 0) {
    if (gDevice == nullptr) {
      Message(error, errorSize, "this host has no receiver of its own");
      return false;
    }
    source = kHostGPSSourceDevice;
  } else {
    Message(error, errorSize, "no such source %s (sim, fixed:, nmea:, tcp:, gpsd, serial:, device)", spec);
    return false;
  }
  // From here nothing can fail. The source and its state must be complete before the thread is
  // created, because Run reads gSource without the lock.
  gSource = source;
  std::snprintf(gSpec, sizeof gSpec, "%s", spec);
  ResetTripMate();
  gStarted.store(true);
  std::thread(Run).detach();
  return true;
}

bool HostGPSStarted() {
  return gStarted.load();
}

// Must come before HostGPSStart("device"), which refuses to start without a device. The pointer is
// kept, not the object, so the device has to outlive its use by the thread.
void HostGPSSetDevice(const HostGPSDevice* device) {
  std::lock_guard<std::mutex> lock(gLock);
  gDevice = device;
}

// Registers the function that switches the receiver's power, with its present state; the function
// itself is not called here.
void HostGPSSetPowerSwitch(bool (*powerSwitch)(bool on), bool on) {
  std::lock_guard<std::mutex> lock(gLock);
  gPowerSwitch = powerSwitch;
  gPoweredOff.store(!on);
}

bool HostGPSPowerSwitchable() {
  std::lock_guard<std::mutex> lock(gLock);
  return gPowerSwitch != nullptr;
}

bool HostGPSPowered() {
  return !gPoweredOff.load();
}

// True when the power is in the wanted state afterwards, including when it already was; false
// without a switch or when the switch refuses.
bool HostGPSSetPower(bool on) {
  bool (*powerSwitch)(bool) = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLock);
    // The pointer is copied so that the switch runs without the lock; a slow switch, or one that
    // calls back into this service, then does not block on it.
    powerSwitch = gPowerSwitch;
  }
  if (powerSwitch == nullptr) return false;
  if (on == !gPoweredOff.load()) return true;
  if (!powerSwitch(on)) return false;
  std::lock_guard<std::mutex> lock(gLock);
  gPoweredOff.store(!on);
  if (!on) gFix.valid = false;
  return true;
}

// Returns the length of the stored specification even when `out` was too small, as snprintf does,
// so a caller can detect a cut text by comparing with `size`.
int HostGPSSource(char* out, long size) {
  std::lock_guard<std::mutex> lock(gLock);
  return std::snprintf(out, size > 0 ? static_cast<size_t>(size) : 0, "%s", gSpec);
}

void HostGPSSetKind(HostGPSKind kind) {
  std::lock_guard<std::mutex> lock(gLock);
  // Setting the same kind again must not put a woken TripMate back to sleep or lose its list of
  // types.
  if (kind == gKind) return;
  gKind = kind;
  ResetTripMate();
}

HostGPSKind HostGPSGetKind() {
  std::lock_guard<std::mutex> lock(gLock);
  return gKind;
}

// Plugging and unplugging both start afresh: unread output and a half-typed command are discarded,
// and a TripMate has to be woken again.
void HostGPSPlug(bool plugged) {
  std::lock_guard<std::mutex> lock(gLock);
  gPlugged = plugged;
  gOutHead = 0;
  gOutCount = 0;
  gCommandLength = 0;
  ResetTripMate();
}

bool HostGPSPlugged() {
  std::lock_guard<std::mutex> lock(gLock);
  return gPlugged;
}

// Takes up to `capacity` bytes and returns their number without waiting; 0 means that nothing is
// queued or the capacity is not positive.
long HostGPSRead(unsigned char* buffer, long capacity) {
  std::lock_guard<std::mutex> lock(gLock);
  const long count = std::clamp(capacity, 0L, gOutCount);
  for (long i = 0; i < count; ++i)
    buffer[i] = gOut[(gOutHead + i) % kHostGPSRingSize];
  gOutHead = (gOutHead + count) % kHostGPSRingSize;
  gOutCount -= count;
  return count;
}

// A TripMate's command line: "ASTRAL" wakes it, "$PRWIIRST" resets it, "$PRWIILOG,TTT,F" adds the
// type TTT to the logged list when F is "A" and removes it otherwise.
static void TripMateCommand(const char* line, long length) {
  // The word may stand anywhere in the line, and this test comes first, so a line that contains it
  // is not examined for the other commands.
  if (std::strstr(line, "ASTRAL") != nullptr) {
    gAstral = true;
  } else if (std::strncmp(line, "$PRWIIRST", 9) == 0) {
    gAstral = false;
    ResetLogged();
  } else if (std::strncmp(line, "$PRWIILOG,", 10) == 0 && length >= 15) {
    const char* type = line + 10;
    const bool add = line[14] == 'A';
    const long found = FindLogged(type);
    if (found >= 0 && !add) {
      // Closes the gap by moving the later entries down one place, which FindLogged needs as it
      // scans only the first gLoggedCount entries.
      for (long i = found; i + 1 < gLoggedCount; ++i)
        std::memcpy(gLogged[i], gLogged[i + 1], 4);
      --gLoggedCount;
    } else if (found < 0 && add && gLoggedCount < kLoggedLimit) {
      std::memcpy(gLogged[gLoggedCount], type, 3);
      gLogged[gLoggedCount][3] = '\0';
      ++gLoggedCount;
    }
  }
}

// Each byte goes two ways: into the queue for a live receiver and into the command line being
// collected. A command may be spread over several calls; characters beyond 119 in one line are
// dropped.
void HostGPSWrite(const void* data, long length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::lock_guard<std::mutex> lock(gLock);
  for (long i = 0; i < length; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (gPassOnCount < kHostGPSPassOnSize) gPassOn[gPassOnCount++] = bytes[i];
    if (c != '\r' && c != '\n') {
      if (gCommandLength < kCommandLength) gCommand[gCommandLength++] = c;
      continue;
    }
    gCommand[gCommandLength] = '\0';
    // Empty lines, such as the one between '\r' and '\n', are skipped. Lines are collected for a
    // plain receiver too, but only a TripMate acts on them.
    if (gKind == kHostGPSTripMate && gCommandLength > 0) TripMateCommand(gCommand, gCommandLength);
    gCommandLength = 0;
  }
}

void HostGPSStatus(HostGPSFix* out) {
  std::lock_guard<std::mutex> lock(gLock);
  *out = gFix;
  // Applied to the copy because the thread may mark gFix valid again from sentences that still
  // arrive after the power went off.
  if (gPoweredOff.load()) out->valid = false;
}

// Moves the base of a simulated or fixed receiver; false for other sources and for values out of
// range, NaN included, with nothing changed. For "sim" the position is the circle's centre and the
// course has no effect.
bool HostGPSSetPosition(double latitude, double longitude, double altitude, double knots, double course) {
  std::lock_guard<std::mutex> lock(gLock);
  if (gSource != kHostGPSSourceSim && gSource != kHostGPSSourceFixed) return false;
  if (!(std::fabs(latitude) <= 90) || !(std::fabs(longitude) <= 180) || !(knots >= 0)) return false;
  gLatitude = latitude;
  gLongitude = longitude;
  gAltitude = altitude;
  gKnots = knots;
  // fmod keeps the sign of its argument, so -90 stays -90 and the next line makes it 270. An
  // infinite or NaN course becomes 0.
  double normalised = std::isfinite(course) ? std::fmod(course, 360) : 0;
  if (normalised < 0) normalised += 360;
  gCourse = normalised;
  // Restarts the movement at the new base; without it the time already elapsed would carry the
  // receiver away from the position just set.
  gSetOff = SteadyMs();
  return true;
}

// Writes GGA, GLL, RMC and VTG on every tick and adds GSA and two GSV on each fifth. Returns the
// length without the NUL; sentences that do not fit are left out. It uses only its arguments, so
// it needs no lock.
long HostGPSSentences(const HostGPSFix* fix, long tick, char* out, long outSize) {
  long used = 0;
  if (out == nullptr || outSize <= 0) return 0;
  out[0] = '\0';
  // Rounding down keeps `second` between 0 and 86399 for times before 1970 as well.
  const int64_t day = FloorDiv(fix->time, 86400);
  const int64_t second = fix->time - day * 86400;
  int year = 0, month = 0, dayOfMonth = 0;
  CivilFromDays(day, &year, &month, &dayOfMonth);
  char time[16];
  char date[16];
  std::snprintf(time, sizeof time, "%02d%02d%02d", static_cast<int>(second / 3600),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  std::snprintf(date, sizeof date, "%02d%02d%02d", dayOfMonth, month, ((year % 100) + 100) % 100);
  // A lone comma stands for an empty value and an empty hemisphere, so the later fields keep their
  // places when there is no fix.
  char latitude[24] = ",";
  char longitude[24] = ",";
  if (fix->valid) {
    Angle(latitude, sizeof latitude, fix->latitude, false);
    Angle(longitude, sizeof longitude, fix->longitude, true);
  }
  char body[160];
  if (fix->valid)
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,%02d,%.1f,%.1f,M,0.0,M,,", time, latitude, longitude,
                  static_cast<int>(fix->satellites), fix->hdop, fix->altitude);
  else
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,0,00,,,M,,M,,", time, latitude, longitude);
  AppendSentence(out, outSize, &used, body);
  std::snprintf(body, sizeof body, "GPGLL,%s,%s,%s,%c", latitude, longitude, time, fix->valid ? 'A' : 'V');
  AppendSentence(out, outSize, &used, body);
  if (fix->valid)
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%05.1f,%05.1f,%s,,", time, latitude, longitude,
                  fix->speed, fix->course, date);
  else
    std::snprintf(body, sizeof body, "GPRMC,%s,V,%s,%s,,,%s,,", time, latitude, longitude, date);
  AppendSentence(out, outSize, &used, body);
  if (fix->valid)
    std::snprintf(body, sizeof body, "GPVTG,%05.1f,T,,M,%05.1f,N,%05.1f,K", fix->course, fix->speed,
                  fix->speed * 1.852);
  else
    std::snprintf(body, sizeof body, "GPVTG,,T,,M,,N,,K");
  AppendSentence(out, outSize, &used, body);
  // Ticks 0, 5, 10 and so on go on to the satellite sentences, so the first second already has
  // them.
  if (tick % 5 != 0) return used;

  static const int kSatellites[8] = {2, 5, 9, 12, 15, 18, 21, 25};
  int length = std::snprintf(body, sizeof body, "GPGSA,A,%d", fix->valid ? 3 : 1);
  const int inUse = std::clamp(static_cast<int>(fix->satellites), 0, 8);
  // GSA always has twelve satellite places; with 8 in use, eight numbers are followed by four
  // empty fields.
  for (int i = 0; i < 12; ++i) {
    if (i < inUse)
      length += std::snprintf(body + length, sizeof body - length, ",%02d", kSatellites[i]);
    else
      length += std::snprintf(body + length, sizeof body - length, ",");
  }
  // The other two dilutions are scaled from the horizontal one: 0.9 prints as 1.4, 0.9 and 1.2.
  if (fix->valid)
    std::snprintf(body + length, sizeof body - length, ",%.1f,%.1f,%.1f", 1.6 * fix->hdop, fix->hdop,
                  1.3 * fix->hdop);
  else
    std::snprintf(body + length, sizeof body - length, ",,,");
  AppendSentence(out, outSize, &used, body);

  struct View {
    int number, elevation, azimuth, signal;
  };
  // A fixed sky of eight satellites, four to each GSV sentence, with the same numbers as
  // kSatellites so that GSA names only satellites that GSV lists.
  static const View kViews[8] = {{2, 62, 47, 46},   {5, 41, 132, 44}, {9, 27, 205, 40},  {12, 75, 290, 48},
                                 {15, 18, 330, 36}, {18, 33, 88, 42}, {21, 12, 170, 33}, {25, 50, 250, 45}};
  for (int sentence = 0; sentence < 2; ++sentence) {
    length = std::snprintf(body, sizeof body, "GPGSV,2,%d,08", sentence + 1);
    for (int i = 0; i < 4; ++i) {
      const View& view = kViews[sentence * 4 + i];
      length += std::snprintf(body + length, sizeof body - length, ",%02d,%02d,%03d,%02d", view.number,
                              view.elevation, view.azimuth, fix->valid ? view.signal : 0);
    }
    AppendSentence(out, outSize, &used, body);
  }
  return used;
}

// Updates the fix from an RMC, GGA or GLL sentence of any talker and returns whether it was one of
// these and well formed. A sentence that says "no fix" also returns true: it clears `valid` but
// keeps the last position.
bool HostGPSParse(const char* sentence, HostGPSFix* fix) {
  if (sentence == nullptr || sentence[0] != '$' || std::strlen(sentence) < 7) return false;
  const char* star = std::strchr(sentence, '*');
  // The checksum is optional, but one that is present must match; this check comes before any
  // change to the fix.
  if (star != nullptr) {
    char* end = nullptr;
    const unsigned long given = std::strtoul(star + 1, &end, 16);
    if (end == star + 1 || given != static_cast<unsigned long>(HostGPSChecksum(sentence))) return false;
  }
  Fields fields;
  Split(sentence + 1, &fields);
  // Five characters are two of talker and three of type, so "GPRMC" and "GNRMC" are read alike.
  if (std::strlen(fields.text[0]) != 5) return false;
  const char* name = fields.text[0] + 2;
  const auto field = [&](long i) -> const char* { return fields.text[i]; };
  if (std::strcmp(name, "RMC") == 0) {
    // Each branch checks the count up to its highest index, because Split leaves the later fields
    // unset.
    if (fields.count < 10) return false;
    fix->valid = std::strcmp(field(2), "A") == 0;
    // The date has to come first: it sets the time to that day's midnight, and ParseTime then adds
    // the time of day to it. In the other order the date would wipe out the time.
    ParseDate(field(9), fix);
    ParseTime(field(1), fix);
    if (!fix->valid) return true;
    ParseAngle(field(3), field(4), &fix->latitude);
    ParseAngle(field(5), field(6), &fix->longitude);
    ParseNumber(field(7), &fix->speed);
    ParseNumber(field(8), &fix->course);
    return true;
  }
  if (std::strcmp(name, "GGA") == 0) {
    if (fields.count < 10) return false;
    ParseTime(field(1), fix);
    // The quality field is 0 without a fix; any value from 1 up counts as valid.
    fix->valid = std::strtol(field(6), nullptr, 10) >= 1;
    if (!fix->valid) return true;
    ParseAngle(field(2), field(3), &fix->latitude);
    ParseAngle(field(4), field(5), &fix->longitude);
    if (field(7)[0] != '\0') fix->satellites = static_cast<int32_t>(std::strtol(field(7), nullptr, 10));
    ParseNumber(field(8), &fix->hdop);
    ParseNumber(field(9), &fix->altitude);
    return true;
  }
  if (std::strcmp(name, "GLL") == 0) {
    if (fields.count < 7) return false;
    fix->valid = std::strcmp(field(6), "A") == 0;
    ParseTime(field(5), fix);
    if (!fix->valid) return true;
    ParseAngle(field(1), field(2), &fix->latitude);
    ParseAngle(field(3), field(4), &fix->longitude);
    return true;
  }
  return false;
}

// Exclusive-or of the characters between "$" or "!" and "*", the line end or the NUL. It serves
// both writer and reader: AppendSentence passes a body without "$", HostGPSParse a whole sentence.
// "$AB*03" is right because 0x41 ^ 0x42 is 0x03.
int HostGPSChecksum(const char* sentence) {
  int sum = 0;
  const char* at = sentence;
  if (*at == '$' || *at == '!') ++at;
  for (; *at != '\0' && *at != '\n' && *at != '\r' && *at != '*'; ++at)
    sum ^= static_cast<unsigned char>(*at);
  return sum;
}

// Reads "sim", "sim:LAT,LON[,THIRD]" and "fixed:LAT,LON[,THIRD]"; false, with the outputs
// untouched, for anything else. It changes no state of the service, so a specification can be
// tested without starting it.
bool HostGPSParsePretend(const char* spec, bool* isSim, double* latitude, double* longitude, double* third) {
  if (spec == nullptr) return false;
  double lat = 0;
  double lon = 0;
  double extra = -1;
  if (std::strncmp(spec, "sim", 3) == 0) {
    // A bare "sim" sets only the kind and the missing third number; the caller's latitude and
    // longitude stay as they were, which HostGPSStart uses for its default position.
    if (spec[3] == '\0') {
      *isSim = true;
      *third = -1;
      return true;
    }
    if (spec[3] != ':' || !ParseNumbers(spec + 4, &lat, &lon, &extra)) return false;
    *isSim = true;
  } else if (std::strncmp(spec, "fixed:", 6) == 0) {
    if (!ParseNumbers(spec + 6, &lat, &lon, &extra)) return false;
    *isSim = false;
  } else {
    return false;
  }
  *latitude = lat;
  *longitude = lon;
  *third = extra;
  return true;
}
