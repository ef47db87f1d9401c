// Protocol implementations written in ARM code. A protocol part holding one is mapped into the ARM
// address space, relocated and turned into an `ARMClass`: a host class record whose New and Delete
// make and destroy an ARM instance, and whose MakeAt and Sizeof come from the host proxy kind
// registered for the interface. Each proxy operation is an ARM call into the implementation's branch
// table. Host objects handed to ARM code are mirrors: blocks of ARM memory tied to a host pointer,
// which the owner forgets (`ARMForgetMirror`) when the host object goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Protocols.h"

// The instance header: +0 0, +4 the implementation object, +8 the branch table, +12 0. Slot n of an
// implementation is the code at branch table + 4n; slot 2 is New, slot 3 Delete.
inline constexpr int kARMSlotNew = 2;
inline constexpr int kARMSlotDelete = 3;
inline constexpr unsigned long kARMProtocolPartMinimum = 60;
inline constexpr int kARMSlotMostArguments = 15;

struct ARMClass {
  TClassInfo record;
  unsigned int base = 0;
  unsigned int size = 0;
  unsigned int branchTable = 0;
  unsigned int sizeRoutine = 0;
  unsigned int allocRoutine = 0;
  unsigned int freeRoutine = 0;
  unsigned int instanceSize = 16;
  int kind = -1;  // the proxy kind's index, -1 for none
  unsigned char* bytes = nullptr;
  char implementation[64] = {};
  char interface[64] = {};
  char capabilities[256] = {};

  explicit ARMClass(const TClassInfo& info) : record(info) {}
};

void RegisterARMProxyKind(const char* interfaceName, TProtocol* (*makeAt)(void*), size_t (*sizeOf)());

// The class of an ARM protocol part, or null for a part that is short, malformed or whose relocation
// block does not lie inside its package. Nothing stays mapped for a refused part.
const TClassInfo* LoadARMProtocolPart(const void* partData, unsigned long partSize, const void* packageHeader,
                                      unsigned long partOffset);
// The readers of a part, for the loader and the fuzzer. Relocation adds the delta to each word of the
// part that the package's relocation block names; the block is used only when it lies inside the
// package as the header states it (the header's bytes must cover the stated size). The class record
// reader fills the class's names, capabilities and routines for a part mapped at base, or answers false
// for a record that names nothing inside the part.
unsigned long RelocateARMProtocolPart(unsigned char* copy, unsigned long partSize,
                                      const unsigned char* header, unsigned long partOffset,
                                      unsigned int base);
bool ReadARMClassRecord(const unsigned char* bytes, unsigned long size, unsigned int base, ARMClass* out);
// The loaded class with that record, or null.
ARMClass* ARMClassOf(const TClassInfo* record);

void* ProxyNew(TProtocol* proxy);
void* ProxyDelete(TProtocol* proxy);
[[noreturn]] TProtocol* NoMakeAt(void* memory);
size_t NoSize();

unsigned int ARMCallSlot(const TProtocol* proxy, int slot, const unsigned int* arguments, int count);
unsigned int ARMCallInstanceSlot(unsigned int instance, int slot, const unsigned int* arguments, int count);
unsigned int ARMInstanceOf(const TProtocol* proxy);
TProtocol* ARMProxyFor(unsigned int instance);
unsigned int MakeARMInstance(ARMClass* armClass);

// Mirrors: one block of ARM memory per (host pointer, kind), at least 8 bytes, cleared when made.
unsigned int ARMMirrorFor(const void* host, unsigned long size, uint32_t kind);
void* ARMHostOf(unsigned int armAddress, uint32_t kind);
// Frees every mirror of the host pointer, whatever its kind: ARM code that passes one back afterwards
// reaches no host object.
void ARMForgetMirror(const void* host);
size_t ARMMirrorCount();

// A copy of the string with its terminator in the ARM heap, or 0.
unsigned int ARMCString(const char* text);

// A host buffer lent to ARM code for one call: copied in, and back out when destroyed unless it is
// input-only; the ARM block is freed then.
class ARMLent {
 public:
  ARMLent(void* host, unsigned long length, bool inputOnly);
  ~ARMLent();
  ARMLent(const ARMLent&) = delete;
  ARMLent& operator=(const ARMLent&) = delete;
  unsigned int Address() const { return fAddress; }

 private:
  void* fHost;
  unsigned long fLength;
  bool fInputOnly;
  unsigned int fAddress = 0;
};

// Installs the protocol-part loader, the list glue and the glue through which ARM code creates
// protocol instances by name and uses the name server.
void InstallARMProtocols();
