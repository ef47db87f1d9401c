// The serial-chip registry: eight slots of (chip, location). A chip's id is 128 plus its slot; id 0 is
// no chip. Locations are also registered in the configuration server (name: the code's four
// characters, type "TSerialChip", value: the id) so that tools claim chips through the name server's
// resource arbitration, one tool at a time. The registry also keeps each service's default location.
#pragma once

#include "base/Protocols.h"
#include "comms/serial/SerialChip.h"

class TUConfigServer;
class TULockingSemaphore;

constexpr long kSerChipErrRegistryFull = -10073;
constexpr long kSerChipErrNotRegistered = -10015;
constexpr long kSerChipErrDefaultExists = -10068;

constexpr unsigned long kSerialChipSlots = 8;
constexpr unsigned long kSerialChipFirstID = 0x80;

inline constexpr char kSerialChipType[] = "TSerialChip";
inline constexpr char kDefaultHWLocType[] = "DefHWLoc";
inline constexpr char kSerChipRegistryName[] = "PTheSerChipRegistry";

class PSerialChipRegistry : public TProtocol {
 public:
  static PSerialChipRegistry* New(const char* implementation) {
    return NewProtocolByName<PSerialChipRegistry>("PSerialChipRegistry", implementation);
  }

  virtual long Init() = 0;
  virtual long Register(TSerialChip* chip, unsigned long location) = 0;
  virtual long UnRegister(TSerialChip* chip) = 0;
  // Sets the service's default location to *location (0 only removes it). With keepExisting and a
  // default in place, answers -10068 with that default in *location.
  virtual long SetDefaultChip(unsigned long serviceId, unsigned long* location,
                              unsigned char keepExisting) = 0;
  virtual TSerialChip* GetChipPtr(unsigned long id) = 0;
  virtual unsigned long GetChipLocation(unsigned long id) = 0;
  virtual unsigned long FindByChip(TSerialChip* chip) = 0;
  virtual unsigned long FindByOption(TCMOSerialChipSpec* spec) = 0;
  virtual unsigned long FindByLocation(unsigned long location) = 0;
  // Claims (owner port nonzero) or gives back (0) the chip through resource arbitration.
  virtual long ClaimSerialChip(unsigned long id, unsigned char passive, unsigned long ownerPort) = 0;
  virtual long GetDefaultChip(unsigned long serviceId, unsigned long* location) = 0;
};

class PTheSerChipRegistry : public PSerialChipRegistry {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  long Init() override;
  long Register(TSerialChip* chip, unsigned long location) override;
  long UnRegister(TSerialChip* chip) override;
  long SetDefaultChip(unsigned long serviceId, unsigned long* location, unsigned char keepExisting) override;
  TSerialChip* GetChipPtr(unsigned long id) override;
  unsigned long GetChipLocation(unsigned long id) override;
  unsigned long FindByChip(TSerialChip* chip) override;
  unsigned long FindByOption(TCMOSerialChipSpec* spec) override;
  unsigned long FindByLocation(unsigned long location) override;
  long ClaimSerialChip(unsigned long id, unsigned char passive, unsigned long ownerPort) override;
  long GetDefaultChip(unsigned long serviceId, unsigned long* location) override;

  static unsigned long IndexToID(unsigned long index) { return index + kSerialChipFirstID; }
  // Stores id - 128 in *index; answers whether the id names a slot.
  static bool IDToIndex(unsigned long id, unsigned long* index);
  void SetChipData(unsigned long index, TSerialChip* chip, unsigned long location);
  void ClearEntry(unsigned long index);
  long FindNextFreeIndex(unsigned long* index);
  long GetMutex();
  long RelMutex();

 private:
  struct Entry {
    TSerialChip* fChip;
    unsigned long fLocation;
  };
  Entry fEntries[kSerialChipSlots];
  long fLastIndex;
  TUConfigServer* fNameServer;
  TULockingSemaphore* fLock;
};

// The registry, or null before `InitSerialChipRegistry`.
PSerialChipRegistry* GetSerialChipRegistry();
// Makes the registry once; 0 when one exists, -10007 when it can't be made, else its `Init`'s result.
long InitSerialChipRegistry();
