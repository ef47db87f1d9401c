// Protocol parts: a part of kind 0 carries the native code of a protocol implementation with its class
// information. The host cannot run that code, so an installed protocol part becomes a registered class
// by one of two roads: a host implementation registered beforehand under the same names (a stand-in),
// or the ARM protocol loader when one is installed; otherwise the part is reported and passed over.
// Also the optional package validator that the manager asks before installing a package.
//
// Class information at the start of a protocol part (big-endian words, offsets from the part's start):
//   +0 not read   +4 implementation name at 4 + word   +8 interface name at 8 + word
//   +12 capability list at 12 + word (pairs of 0-terminated strings ended by an empty name); 0 = none
#pragma once

#include <cstdint>

#include "base/Pipe.h"
#include "base/Protocols.h"
#include "packages/PackageEvents.h"

constexpr unsigned long kClassInfoMinimumSize = 60;
constexpr long kCapabilityTextMaximum = 127;

struct ROMClassInfoNames {
  const char* implementation = nullptr;
  const char* interface = nullptr;
  const char* capabilities = nullptr;
  char capabilityText[kCapabilityTextMaximum + 1] = {};
};

// True when both the implementation and the interface name lie, terminated, inside the part.
bool ReadROMClassInfo(const void* code, unsigned long size, ROMClassInfoNames* names);

constexpr long kMaxProtocolStandIns = 64;
// Adds a host class that stands in for protocol code of the same names; a class already there, or one
// past 64, is ignored.
void RegisterProtocolStandIn(const TClassInfo* classInfo);
const TClassInfo* ProtocolStandInFor(const char* implementation, const char* interface);
bool IsProtocolStandIn(const void* classInfo);
// Empties the table (for tests that start afresh).
void ClearProtocolStandIns();

using ARMProtocolPartLoader = const TClassInfo* (*)(const void* code, unsigned long size,
                                                    const void* packageImage, unsigned long partOffset);
void SetARMProtocolPartLoader(ARMProtocolPartLoader loader);
const TClassInfo* LoadARMProtocolPartFallback(const void* code, unsigned long size, const void* packageImage,
                                              unsigned long partOffset);

// The package name as the messages print it: 8-bit, at most 63 characters, '?' above 127.
void PackageNameForMessage(const UniChar* name, char* out);
// Prints the message for a protocol part that cannot be registered (with or without readable names).
void ReportUnregisteredProtocolPart(const UniChar* packageName, unsigned long partIndex,
                                    const ROMClassInfoNames* names);

// The package validator: a protocol class that a package may supply.
class TValidatePackageDriver : public TProtocol {
 public:
  static TValidatePackageDriver* New(const char* implementation);
  // The package's name, its address (0: not in memory), size and the address of its last part (0: none).
  virtual long Validate(const UniChar* name, uintptr_t address, unsigned long size, uintptr_t lastPart) = 0;
  virtual long ReceiveBytes(const void* data, long length) = 0;
  virtual long FinalVerdict(long streamResult) = 0;
};

constexpr const char kValidatorInterface[] = "TValidatePackageDriver";
constexpr const char kValidatorImplementation[] = "TValidatePackage";

// Hands everything written to it to the validator; every other operation does nothing.
class CValidateBackupPipe : public CPipe {
 public:
  explicit CValidateBackupPipe(TValidatePackageDriver* validator) : fValidator(validator) {}
  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  void ReadChunk(void*, long&, unsigned char&) override {}
  void WriteChunk(const void* data, long count, unsigned char) override {
    fValidator->ReceiveBytes(data, count);
  }
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override {}
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}

 private:
  TValidatePackageDriver* fValidator;
};
