// ARM-coded stores: the `TStoreARM` proxy and the store glue. The proxy forwards each operation to the
// ARM implementation's slot four places further on, lending host buffers and out-parameters as ARM
// blocks for the call.
#include "packages/native/ARMStores.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/Exceptions.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "soups/StoreFrames.h"
#include "stores/StoreManager.h"
#include "stores/StoreManagerHooks.h"

namespace arm_stores {

// Lets host code and ARM code use each other's stores. On the way out, a host call on a
// `TStoreARM` is narrowed to 32-bit words, its out-parameters are backed by cleared ARM blocks,
// and the ARM slot runs; the answers are then widened back before the blocks are freed. On the way
// in, the glue turns an ARM word into a host store, calls it and returns the result as an ARM
// word. Both directions rest on one pairing: `ARMStoreWord` gives the word for a store and
// `HostStoreFor` finds the store again. `InstallARMStores` must run before any of this is
// reachable from ARM code, and it also sets the trace switch.
bool gTrace = false;

// An ARM block lent for one call: cleared when made, freed when destroyed, whatever the host pointer.
class Block {
 public:
  // The block is cleared so that an ARM store which fails without writing its out-parameter leaves
  // a 0 for the host to read, not leftover heap bytes.
  explicit Block(unsigned int size) : fSize(size), fAddress(ARMAlloc(size, true)) {
    if (fAddress == 0) ThrowMsg("armcpu: no ARM memory for a lent block");
  }
  ~Block() { ARMFree(fAddress); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  unsigned int Address() const { return fAddress; }
  // Yields 0 for an offset past the block or an unreadable address. In an 8-byte block, offsets 0
  // and 4 are accepted, while 5 fails because 5 + 4 exceeds 8.
  unsigned int Word(unsigned int offset = 0) const {
    unsigned int value = 0;
    if (offset + 4 > fSize || !ARMRead32(fAddress + offset, &value)) return 0;
    return value;
  }
  unsigned char Byte() const {
    unsigned char value = 0;
    ARMRead8(fAddress, &value);
    return value;
  }
  void PutWord(unsigned int offset, unsigned int value) {
    if (offset + 4 <= fSize) ARMWrite32(fAddress + offset, value);
  }

 private:
  unsigned int fSize;
  unsigned int fAddress;
};

// Sign-extends an ARM word into a host long, which may be 64 bits wide. The word 0xFFFFFFFF
// becomes -1; widened without the cast it would be 4294967295, and negative error codes would be
// lost.
long Signed(unsigned int word) {
  return static_cast<int32_t>(word);
}
// Keeps the low 32 bits, so a host value that needs more is cut without notice. With the signed
// form below, -1 becomes 0xFFFFFFFF, which `Signed` turns back into -1.
unsigned int Low(unsigned long value) {
  return static_cast<unsigned int>(value);
}
unsigned int Low(long value) {
  return static_cast<unsigned int>(value);
}

// The store information record's twenty fields, in order.
constexpr int kInfoFields = 20;
// Views the record as an array of 64-bit fields, which holds only while every field is eight bytes
// wide. The assertion below ties the size to 160 bytes, so adding a field fails to compile until
// the count is raised.
uint64_t& InfoField(SPSSStoreInfo& info, int i) {
  return reinterpret_cast<uint64_t*>(&info)[i];
}
static_assert(sizeof(SPSSStoreInfo) == 8 * kInfoFields);

// Unlike `ARMStoreWord`, this makes no mirror for an object that has no ARM instance.
unsigned int InstanceOnly(uint64_t pointer) {
  auto* object = reinterpret_cast<TProtocol*>(static_cast<uintptr_t>(pointer));
  return object != nullptr ? ARMInstanceOf(object) : 0;
}

// A temporary ARM form of a host store information record for `Init`: the store, card handler and raw
// store words carry only ARM instances; the flash driver is not carried.
unsigned int TemporaryInfo(const SPSSStoreInfo& hostInfo) {
  // The result belongs to the caller, who must free it with `ARMFree`. Field i lands at byte 4 *
  // i, so the last one, field 19, fills bytes 76 to 79 of the 80.
  SPSSStoreInfo info = hostInfo;
  unsigned int address = ARMAlloc(4 * kInfoFields, true);
  if (address == 0) ThrowMsg("armcpu: no ARM memory for a lent block");
  for (int i = 0; i < kInfoFields; ++i) {
    uint64_t field = InfoField(info, i);
    unsigned int word = Low(static_cast<unsigned long>(field));
    // These fields hold host pointers. Cutting one to 32 bits would give ARM code an address that
    // means nothing in its own memory, so the object's ARM instance goes in instead.
    if (i == 4 || i == 10 || i == 16) {
      word = InstanceOnly(field);
    } else if (i == 11) {
      if (field != 0) std::fprintf(stderr, "[armstore] a PSS info's flash handed to ARM code (NOT YET)\n");
      word = 0;
    } else if (i == 14) {
      // The field is taken as four bytes in memory order, the first one highest: bytes 01 02 03 04
      // give 0x01020304 on a host of either byte order, where `Low` would depend on it.
      const auto* bytes = reinterpret_cast<const unsigned char*>(&InfoField(info, i));
      word = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    }
    ARMWrite32(address + 4 * static_cast<unsigned int>(i), word);
  }
  return address;
}

// Mirrors are tried first: a mirror's host pointer was registered by `ARMStoreWord` as a
// `TStore*`, so the cast back from void is exact. Other words can only be instances of ARM-coded
// objects, and those may implement any protocol.
TStore* HostStoreFor(unsigned int word) {
  if (word == 0) return nullptr;
  if (void* host = ARMHostOf(word, kARMStoreMirrorKind)) return static_cast<TStore*>(host);
  TProtocol* proxy = ARMProxyFor(word);
  if (proxy == nullptr) return nullptr;
  // Only a store's proxy stands for a store.
  const TClassInfo* record = proxy->ClassInfo();
  // The cast below is unchecked, so a proxy of another protocol must be turned away here or its
  // slots would be called as a store's.
  if (record == nullptr || record->InterfaceName() == nullptr ||
      std::strcmp(record->InterfaceName(), "TStore") != 0)
    return nullptr;
  return static_cast<TStore*>(proxy);
}

bool Glue_ToObject(void*, ARMTrapContext& trap) {
  unsigned int word = trap.Arg(0);
  TStore* store = HostStoreFor(word);
  // A zero word is let through and reaches `ToObject` as a null store; only a nonzero word with no
  // host store is refused.
  if (word != 0 && store == nullptr) {
    std::fprintf(stderr, "[armstore] ToObject(%08x): not a store the host can stand in for (NOT YET)\n",
                 word);
    trap.Return(0);
    return true;
  }
  Ref frame = ToObject(store);
  if (gTrace) std::fprintf(stderr, "[armstore] ToObject(%08x) -> a store frame\n", word);
  trap.Return(trap.RefToARM(frame));
  return true;
}

bool Glue_TStore_New(void*, ARMTrapContext& trap) {
  char name[64] = {};
  unsigned int address = trap.Arg(0);
  // A null or unreadable name becomes the empty string. No store is then created, and
  // `ARMStoreWord` turns the null into the 0 that ARM code receives.
  if (address == 0 || !trap.ReadCString(address, name, sizeof name)) name[0] = 0;
  TStore* store = name[0] != 0 ? TStore::New(name) : nullptr;
  unsigned int result = ARMStoreWord(store);
  if (gTrace) std::fprintf(stderr, "[armstore] TStore::New(%s) -> %08x\n", name, result);
  trap.Return(result);
  return true;
}

bool Glue_TStore_SetStore(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  // The receiver may itself be an ARM-coded store. The call then goes back into ARM code through
  // the proxy's own `SetStore`.
  TStore* store = HostStoreFor(self);
  if (store == nullptr) {
    std::fprintf(stderr, "[armstore] SetStore on %08x: no store (NOT YET)\n", self);
    trap.Return(0);
    return true;
  }
  unsigned int other = trap.Arg(1);
  TStore* underlying = other != 0 ? HostStoreFor(other) : nullptr;
  trap.Return(static_cast<unsigned int>(store->SetStore(underlying, trap.Arg(2))));
  return true;
}

}  // namespace arm_stores

using arm_stores::Block;
using arm_stores::Low;
using arm_stores::Signed;

unsigned int ARMStoreWord(TStore* store) {
  if (store == nullptr) return 0;
  // A proxy is answered with the instance behind it, so ARM code meets its own object again and
  // not a mirror of its proxy. `HostStoreFor` undoes either form.
  if (unsigned int instance = ARMInstanceOf(store)) return instance;
  return ARMMirrorFor(store, 8, kARMStoreMirrorKind);
}

TStore* HostStoreOf(unsigned int word) {
  return arm_stores::HostStoreFor(word);
}

TProtocol* MakeStoreARM(void* memory) {
  // Builds the proxy in the caller's memory, which must hold at least `SizeStoreARM` bytes.
  return new (memory) TStoreARM;
}

size_t SizeStoreARM() {
  // The handheld's proxy is 104 bytes; the host object may be larger.
  return std::max(kARMStoreProxySize, sizeof(TStoreARM));
}

// All six words are passed whatever the slot takes, with 0 for those the caller leaves out. Host
// slots count the virtual functions in the header's order from 0, so `Write`, the tenth, is host
// slot 9 and ARM slot 13. Reordering the declarations there means renumbering here.
unsigned int TStoreARM::Call(int hostSlot, unsigned int a, unsigned int b, unsigned int c, unsigned int d,
                             unsigned int e, unsigned int f) {
  unsigned int args[6] = {a, b, c, d, e, f};
  return ARMCallSlot(this, hostSlot + 4, args, 6);
}

long TStoreARM::Status(int hostSlot, unsigned int a, unsigned int b, unsigned int c, unsigned int d,
                       unsigned int e, unsigned int f) {
  return Signed(Call(hostSlot, a, b, c, d, e, f));
}

bool TStoreARM::Flag(int hostSlot, unsigned int a) {
  // Only the low byte carries an ARM bool. A result of 0x00000100 is false, although the whole
  // word is not zero.
  return (Call(hostSlot, a) & 0xFF) != 0;
}

long TStoreARM::Init(void* address, unsigned long size, unsigned long extra, int socket, unsigned long flags,
                     void* context) {
  // Host store data has no ARM address: the ARM store is told of none.
  if (address != nullptr) std::fprintf(stderr, "[armstore] host store data handed to ARM code (NOT YET)\n");
  // Frees the record when `Init` leaves, by return or by exception. The status is computed before
  // the destructor runs, so the record lasts through the ARM call but no longer.
  struct Temporary {
    unsigned int address = 0;
    ~Temporary() { ARMFree(address); }
  } info;
  // Only a card store's context is a store information record.
  if (context != nullptr && (flags & kStoreInitCardStore) != 0)
    info.address = arm_stores::TemporaryInfo(*static_cast<SPSSStoreInfo*>(context));
  return Status(0, 0, Low(size), Low(extra), static_cast<unsigned int>(socket), Low(flags), info.address);
}

long TStoreARM::NeedsFormat(unsigned char* needsFormat) {
  Block flag(4);
  long result = Status(1, flag.Address());
  // The answer is copied out whatever the status says, so a failing call usually reports 0 here
  // and the caller must look at the status first. The other out-parameters in this class work the
  // same way, and a null pointer skips the copy.
  if (needsFormat != nullptr) *needsFormat = flag.Byte();
  return result;
}

long TStoreARM::Format() {
  return Status(2);
}

long TStoreARM::GetRootId(unsigned long* id) {
  Block word(4);
  long result = Status(3, word.Address());
  // Object ids are widened without a sign: 0x80000001 stays 2147483649. Sizes go through `Signed`
  // instead, as in `GetObjectSize`.
  if (id != nullptr) *id = word.Word();
  return result;
}

long TStoreARM::NewObject(long size, unsigned long* id) {
  Block word(4);
  long result = Status(4, Low(size), word.Address());
  if (id != nullptr) *id = word.Word();
  return result;
}

long TStoreARM::EraseObject(unsigned long id) {
  return Status(5, Low(id));
}

long TStoreARM::DeleteObject(unsigned long id) {
  return Status(6, Low(id));
}

long TStoreARM::SetObjectSize(unsigned long id, long size) {
  return Status(7, Low(id), Low(size));
}

long TStoreARM::GetObjectSize(unsigned long id, long* size) {
  Block word(4);
  long result = Status(8, Low(id), word.Address());
  if (size != nullptr) *size = Signed(word.Word());
  return result;
}

long TStoreARM::Write(unsigned long id, long offset, char* buffer, long length) {
  // A negative length would turn into a huge unsigned size for the lent buffer. Nothing is lent
  // then, and the ARM store gets the length as it stands and gives its own answer.
  if (length < 0) return Status(9, Low(id), Low(offset), 0, Low(length));
  ARMLent data(buffer, static_cast<unsigned long>(length), true);
  return Status(9, Low(id), Low(offset), data.Address(), Low(length));
}

long TStoreARM::Read(unsigned long id, long offset, char* buffer, long length) {
  if (length < 0) return Status(10, Low(id), Low(offset), 0, Low(length));
  // The last argument is false because ARM code fills this buffer; it is true where ARM code reads
  // the host's bytes, as in `Write`.
  ARMLent data(buffer, static_cast<unsigned long>(length), false);
  return Status(10, Low(id), Low(offset), data.Address(), Low(length));
}

long TStoreARM::GetStoreSizes(long* total, long* used) {
  // One block serves both results: the total at byte 0 and the used size at byte 4.
  Block words(8);
  long result = Status(11, words.Address(), words.Address() + 4);
  if (total != nullptr) *total = Signed(words.Word(0));
  if (used != nullptr) *used = Signed(words.Word(4));
  return result;
}

long TStoreARM::IsReadOnly(unsigned char* readOnly) {
  Block flag(4);
  long result = Status(12, flag.Address());
  if (readOnly != nullptr) *readOnly = flag.Byte();
  return result;
}

long TStoreARM::LockStore() {
  return Status(13);
}

long TStoreARM::UnlockStore() {
  return Status(14);
}

long TStoreARM::Abort() {
  return Status(15);
}

long TStoreARM::Idle(unsigned char* flag1, unsigned char* flag2) {
  Block first(4);
  Block second(4);
  long result = Status(16, first.Address(), second.Address());
  if (flag1 != nullptr) *flag1 = first.Byte();
  if (flag2 != nullptr) *flag2 = second.Byte();
  return result;
}

long TStoreARM::NextObject(unsigned long id, unsigned long* next) {
  Block word(4);
  long result = Status(17, Low(id), word.Address());
  if (next != nullptr) *next = word.Word();
  return result;
}

long TStoreARM::CheckIntegrity(unsigned long* result) {
  Block word(4);
  long status = Status(18, word.Address());
  if (result != nullptr) *result = word.Word();
  return status;
}

long TStoreARM::SetBuddy(TStore* buddy) {
  // A host buddy reaches ARM code as its mirror, an ARM-coded one as its own instance, and null as
  // 0.
  return Status(19, ARMStoreWord(buddy));
}

bool TStoreARM::OwnsObject(unsigned long id) {
  return Flag(20, Low(id));
}

void* TStoreARM::Address(unsigned long id) {
  // The result is an ARM address, not a status, so it is neither sign-extended nor handed out
  // before translation; 0 becomes a null pointer.
  unsigned int address = Call(21, Low(id));
  return address != 0 ? ARMHostAddress(address, 1) : nullptr;
}

const char* TStoreARM::StoreKind() {
  unsigned int address = Call(22);
  // The ARM string is copied into the proxy, at most 63 characters and a 0. The returned pointer
  // therefore lasts as long as the proxy, but its text changes with the next call.
  std::memset(fKind, 0, sizeof fKind);
  if (address == 0 || !ARMReadCString(address, fKind, sizeof fKind)) fKind[0] = 0;
  fKind[sizeof fKind - 1] = 0;
  return fKind;
}

long TStoreARM::SetStore(TStore* store, unsigned long environment) {
  return Status(23, ARMStoreWord(store), Low(environment));
}

bool TStoreARM::IsSameStore(void* data, unsigned long size) {
  ARMLent bytes(data, size, true);
  // `Flag` passes a single argument, so the low-byte test is written out here for two.
  return (Call(24, bytes.Address(), Low(size)) & 0xFF) != 0;
}

bool TStoreARM::IsLocked() {
  return Flag(25);
}

long TStoreARM::VppOff() {
  return Status(26);
}

long TStoreARM::Sleep() {
  return Status(27);
}

bool TStoreARM::IsROM() {
  return Flag(28);
}

long TStoreARM::NewWithinTransaction(long size, unsigned long* id) {
  Block word(4);
  long result = Status(29, Low(size), word.Address());
  if (id != nullptr) *id = word.Word();
  return result;
}

long TStoreARM::StartTransactionAgainst(unsigned long id) {
  return Status(30, Low(id));
}

long TStoreARM::SeparatelyAbort(unsigned long id) {
  return Status(31, Low(id));
}

long TStoreARM::AddToCurrentTransaction(unsigned long id) {
  return Status(32, Low(id));
}

bool TStoreARM::InSeparateTransaction(unsigned long id) {
  return Flag(33, Low(id));
}

long TStoreARM::LockReadOnly() {
  return Status(34);
}

long TStoreARM::UnlockReadOnly(unsigned char all) {
  return Status(35, all);
}

bool TStoreARM::InTransaction() {
  return Flag(36);
}

long TStoreARM::NewObject(char* data, long size, unsigned long* id) {
  Block word(4);
  // A size of 0 or less lends no bytes, yet the size itself is passed unchanged so that the ARM
  // store can judge it.
  ARMLent bytes(data, size > 0 ? static_cast<unsigned long>(size) : 0, true);
  long result = Status(37, bytes.Address(), Low(size), word.Address());
  if (id != nullptr) *id = word.Word();
  return result;
}

long TStoreARM::ReplaceObject(unsigned long id, char* data, long size) {
  ARMLent bytes(data, size > 0 ? static_cast<unsigned long>(size) : 0, true);
  return Status(38, Low(id), bytes.Address(), Low(size));
}

long TStoreARM::CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) {
  Block word(4);
  long result = Status(39, Low(size), Low(perBlockReserve), word.Address());
  if (xipSize != nullptr) *xipSize = Signed(word.Word());
  return result;
}

long TStoreARM::NewXIPObject(long size, unsigned long* id) {
  Block word(4);
  long result = Status(40, Low(size), word.Address());
  if (id != nullptr) *id = word.Word();
  return result;
}

long TStoreARM::GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                                 unsigned long* objectAddress) {
  // Three consecutive words, at bytes 0, 4 and 8. They are handed to the host as plain ARM
  // numbers; the object address is not turned into a host pointer as `Address` does.
  Block words(12);
  long result = Status(41, Low(id), words.Address(), words.Address() + 4, words.Address() + 8);
  if (storeBase != nullptr) *storeBase = words.Word(0);
  if (storeCapacity != nullptr) *storeCapacity = words.Word(4);
  if (objectAddress != nullptr) *objectAddress = words.Word(8);
  return result;
}

void InstallARMStores() {
  // Read ahead of the guard so that a later call can change it. The variable's presence alone
  // counts: even a value of "0" turns tracing on.
  arm_stores::gTrace = std::getenv("VELTOR_TRACE_ARMPROTOCOLS") != nullptr;
  static bool installed = false;
  if (installed) return;
  installed = true;
  RegisterARMProxyKind("TStore", MakeStoreARM, SizeStoreARM);
  ARMRegisterGlue("ToObject of a store", arm_stores::Glue_ToObject);
  ARMRegisterGlue("TStore New", arm_stores::Glue_TStore_New);
  ARMRegisterGlue("TStore SetStore", arm_stores::Glue_TStore_SetStore);
}
