// The host's battery as the handheld's system sees it: a host battery reading from a pluggable source
// (the platform's power sources, a Linux sysfs reader a host installs, or a reading pinned by a
// script), the battery driver interface made by name and its one implementation, which turns a reading
// into a power-plant status in 16.16 fixed-point units. Readings are produced outside the battery lock;
// nothing here throws except the script function, which throws as script functions do.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/Protocols.h"
#include "objects/RefHandles.h"

// A reading of the host's battery. A missing measurement is the smallest 64-bit value.
constexpr int64_t kBatteryValueMissing = INT64_MIN;
constexpr int32_t kBatteryMainsMissing = -1;
constexpr uint32_t kBatteryChargeNone = 0;
constexpr uint32_t kBatteryCharging = 1;
constexpr uint32_t kBatteryFull = 2;  // charged, or not charging on mains

struct HostBatteryReading {
  int64_t percent = 100;                         // charge level 0..100
  int64_t millivolts = kBatteryValueMissing;     // battery voltage
  int64_t milliamps = kBatteryValueMissing;      // positive while charging, negative otherwise
  int64_t tenthsCelsius = kBatteryValueMissing;  // temperature
  int32_t onMains = kBatteryMainsMissing;        // 1 on external power, 0 not
  uint32_t charge = kBatteryChargeNone;
};

// A battery's status as the system reports it; volts, amps and degrees are 16.16 fixed point.
struct PowerPlantStatus {
  uint32_t batteryType;
  Fixed voltage;
  uint32_t percent;
  uint32_t readingKind;  // 10 when a reading was obtained
  uint32_t spare1;
  Fixed dischargeCurrent;  // magnitude of a negative current; -1 when missing
  uint32_t onExternalPower;
  Fixed externalVoltage;
  uint32_t chargeState;  // 2 charging, 3 full
  int32_t spare2;
  int32_t spare3;
  Fixed chargeCurrent;  // a positive current; -1 when missing
  int32_t spare4;
  Fixed temperature;  // degrees Celsius; -1 when missing
};

constexpr uint32_t kPowerPlantReadingKind = 10;
constexpr uint32_t kPowerPlantCharging = 2;
constexpr uint32_t kPowerPlantFull = 3;

// ----- Readings -----
using HostBatterySource = bool (*)(HostBatteryReading* reading);

// The current reading; true when a battery is present. A reading that leaves on mains missing has it
// set from the charge (1 when charging or full, else 0).
bool HostBatteryRead(HostBatteryReading* reading);
// Null restores the platform's own source (IOKit on macOS; elsewhere no battery).
void HostBatterySetSource(HostBatterySource source);
// Pins a reading (null unpins): reads then answer it when present is true, else the empty reading.
void HostBatteryPin(const HostBatteryReading* reading, bool present);
// Reads a sysfs power-supply class directory (such as "/sys/class/power_supply").
bool HostBatteryReadSysfs(const char* directory, HostBatteryReading* reading);
#if defined(__APPLE__)
bool HostBatteryReadIOKit(HostBatteryReading* reading);
#endif

// ----- The battery driver interface -----
class PBatteryDriver : public TProtocol {
 public:
  static PBatteryDriver* New(const char* implementationName) {
    return NewProtocolByName<PBatteryDriver>("PBatteryDriver", implementationName);
  }

  virtual long Init() = 0;
  virtual long WakeUp() = 0;
  virtual long ShutDown() = 0;
  virtual long Count() = 0;
  virtual long Status(unsigned long index, PowerPlantStatus* status) = 0;
  virtual long RawStatus(unsigned long index, PowerPlantStatus* status) = 0;
  virtual long StartSleepCharge() = 0;
  virtual long SetType(unsigned long index, unsigned long type) = 0;
  virtual long ReadADCVoltage(unsigned long channel) = 0;
  virtual long ConvertVoltage(unsigned long channel, long raw) = 0;
};

// The host computer's battery, one of it.
class PMainBatteryDriver : public PBatteryDriver {
 public:
  static const TClassInfo kClassInfo;

  void New();
  void Delete() {}

  long Init() override;
  long WakeUp() override { return 0; }
  long ShutDown() override { return 0; }
  long Count() override { return 1; }
  long Status(unsigned long index, PowerPlantStatus* status) override;
  long RawStatus(unsigned long index, PowerPlantStatus* status) override;
  long StartSleepCharge() override;
  long SetType(unsigned long index, unsigned long type) override;
  long ReadADCVoltage(unsigned long) override { return 0; }
  long ConvertVoltage(unsigned long, long raw) override { return raw; }

  const PowerPlantStatus& LastStatus() const { return fLastStatus; }

 private:
  uint32_t fType;
  PowerPlantStatus fLastStatus;
};

// The status that a reading gives (present: whether a battery was read).
void PowerPlantStatusFromReading(const HostBatteryReading& reading, bool present, uint32_t type,
                                 PowerPlantStatus* status);

// ----- The installed driver -----
extern PBatteryDriver* gBatteryDriver;

void HostRegisterBatteryDriver();
// Makes the driver by name ("PMainBatteryDriver", else "PCirrusBatteryDriver") and initialises it.
void BatteryInitialize();
// Installs a driver made elsewhere (null: none), for hosts without a class registry and for tests.
void BatterySetDriver(PBatteryDriver* driver);
long BatteryWakeUp();
long BatteryShutDown();
PBatteryDriver* GetBatteryDriver();
bool SleepChargeSupported();
long GetPowerPlantStatus(unsigned long index, PowerPlantStatus* status);
long GetRawPowerPlantStatus(unsigned long index, PowerPlantStatus* status);
long GetPowerPlantCount();
long SetBatteryType(unsigned long index, unsigned long type);
long ConvertRawReading(unsigned long channel, long raw);

// The script function HostSetBattery(reading): nil unpins, a symbol pins an absent battery, a frame
// pins a present one. Answers nil.
Ref FHostSetBattery(const RefVar& receiver, const RefVar& reading);
