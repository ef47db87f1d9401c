// The GPS service: one detached host thread that makes a second's NMEA 0183 sentences (a simulated
// receiver, a fixed position, a replayed file) or relays a real receiver's (TCP, gpsd, a serial line, a
// receiver the host supplies) into a 4,096-byte ring that a serial port reads, and keeps the current fix
// for scripts. Bytes written to the port come back here: a TripMate receiver's wake-up and logging
// commands are interpreted, and every byte is passed on to a real receiver. One mutex guards the
// service's state; the started and powered-off flags are atomics. Once started it never stops.
#pragma once

#include <cstdint>

struct HostGPSFix {
  bool valid = false;      // the receiver has a position fix
  double latitude = 0;     // degrees, north positive
  double longitude = 0;    // degrees, east positive
  double altitude = 0;     // metres
  double speed = 0;        // knots
  double course = 0;       // degrees true
  int32_t satellites = 0;  // in use
  double hdop = 0;         // horizontal dilution of precision
  int64_t time = 0;        // UTC seconds since 1970; 0 while no time has been received
  int32_t milliseconds = 0;
};

enum HostGPSKind : int32_t {
  kHostGPSNMEA = 0,      // a plain NMEA receiver
  kHostGPSTripMate = 1,  // woken by "ASTRAL", logs only the sentence types it was told to
};

// A receiver of the embedding host's own (the source "device").
struct HostGPSDevice {
  // The bytes read within the time-out: 0 none, negative an error.
  long (*read)(void* buffer, long capacity, long timeoutMs);
  // Its result is ignored.
  long (*write)(const void* data, long length);
};

// Source numbers of the service.
constexpr int kHostGPSSourceNone = 0;
constexpr int kHostGPSSourceSim = 1;
constexpr int kHostGPSSourceFixed = 2;
constexpr int kHostGPSSourceFile = 3;
constexpr int kHostGPSSourceTCP = 4;
constexpr int kHostGPSSourceGpsd = 5;
constexpr int kHostGPSSourceSerial = 6;
constexpr int kHostGPSSourceDevice = 7;

constexpr long kHostGPSRingSize = 4096;
constexpr long kHostGPSPassOnSize = 1024;
constexpr long kHostGPSLineLength = 120;
constexpr long kHostGPSFileLimit = 8388608;

// Starts the service from a source text (sim[:lat,lon[,knots]], fixed:lat,lon[,alt], nmea:PATH,
// tcp:HOST:PORT, gpsd[:HOST[:PORT]], serial:PATH[@SPEED], device); false with a message in `error`.
bool HostGPSStart(const char* spec, char* error, long errorSize);
bool HostGPSStarted();
// The host's receiver, stored before starting with "device".
void HostGPSSetDevice(const HostGPSDevice* device);
void HostGPSSetPowerSwitch(bool (*powerSwitch)(bool on), bool on);
bool HostGPSPowerSwitchable();
bool HostGPSPowered();
// False without a switch or when the switch refuses; true at once when already in that state.
bool HostGPSSetPower(bool on);
// Writes the source text as snprintf does; answers its result.
int HostGPSSource(char* out, long size);
// A change of kind resets the TripMate's state (asleep, the four logged types).
void HostGPSSetKind(HostGPSKind kind);
HostGPSKind HostGPSGetKind();
// Called by the serial chip when a port takes the GPS stream or gives it back: empties the ring and
// the command line, and resets the TripMate's state.
void HostGPSPlug(bool plugged);
bool HostGPSPlugged();
// Takes up to `capacity` bytes from the front of the ring; the count (0 when empty).
long HostGPSRead(unsigned char* buffer, long capacity);
// Bytes the handheld sent to the GPS port.
void HostGPSWrite(const void* data, long length);
// The current fix; not valid while powered off.
void HostGPSStatus(HostGPSFix* out);
// Moves a simulated or fixed receiver; false for other sources or out-of-range values.
bool HostGPSSetPosition(double latitude, double longitude, double altitude, double knots, double course);
// The sentences of one second for a fix (GGA, GLL, RMC, VTG; GSA and two GSV every fifth tick),
// NUL-terminated within `outSize`; the bytes written.
long HostGPSSentences(const HostGPSFix* fix, long tick, char* out, long outSize);
// Updates a fix from one RMC, GGA or GLL sentence; false (nothing changed) for anything else.
bool HostGPSParse(const char* sentence, HostGPSFix* fix);
// The XOR of the characters after a leading "$" or "!" up to NUL, LF, CR or "*".
int HostGPSChecksum(const char* sentence);
// Reads "sim[:lat,lon[,knots]]" or "fixed:lat,lon[,alt]". Latitude and longitude are written only when
// the text gives them; the third number is -1 when not given.
bool HostGPSParsePretend(const char* spec, bool* isSim, double* latitude, double* longitude, double* third);
