// The storage manager as ARM drivers see it: a device view laid out like the handheld's manager, the
// global that points at it, store information records in their 80-byte ARM form and the store events
// in their 180-byte ARM form. Everything the view does not present is refused with a line on standard
// error; nothing here throws.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMKernelGlue.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/ARMStores.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "stores/StoreManager.h"
#include "stores/StoreManagerHooks.h"

namespace arm_pss {

// Places inside the view, in bytes. Slot 0's state word is at 776 and its first store record at
// 776 + 188 = 964; slot 1 starts at 776 + 508 = 1284. RecordPlace and ManagerRecordAddress both
// work from these numbers, so they must stay in step.
constexpr unsigned int kSlotCountOffset = 772;
constexpr unsigned int kSlotBase = 776;
constexpr unsigned int kSlotStride = 508;
constexpr unsigned int kInfoBase = 188;
constexpr int kOwnRecordsMost = 16;
constexpr int kInfoFields = 20;
constexpr uint32_t kVelt = 0x76656C74;  // 'velt'
constexpr uint32_t kStor = 0x73746F72;  // 'stor'
constexpr uint32_t kRstr = 0x72737472;  // 'rstr'

struct OwnRecord {
  unsigned int address;
  SPSSStoreInfo info;
};
// Staging collects the words of a store record while the ARM code writes it. The own array has a
// fixed size and its entries are never moved or dropped, because InfoOfARM hands out pointers into
// it that events go on carrying.
struct State {
  bool trace = false;
  unsigned int view = 0;
  int ownCount = 0;
  unsigned char staging[kMaxCardSlots][kMaxStoresPerCardSlot][kARMStoreInfoSize] = {};
  OwnRecord own[kOwnRecordsMost] = {};
};
// Allocated once and not deleted, so those pointers stay good until the process ends.
State& PSS() {
  static auto* state = new State;
  return *state;
}

// ARM words are big-endian whatever the host is: the bytes 76 65 6C 74 give 0x76656C74.
uint32_t Word(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutWord(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
// Host fields are 64 bits in host byte order, copied with memcpy because an event buffer need not
// be aligned for them.
uint64_t Field(const unsigned char* host, unsigned long offset) {
  uint64_t value = 0;
  std::memcpy(&value, host + offset, sizeof value);
  return value;
}
void PutField(unsigned char* host, unsigned long offset, uint64_t value) {
  std::memcpy(host + offset, &value, sizeof value);
}
// Treats the record as an array of 64-bit fields, field i matching ARM word i. This holds only
// while SPSSStoreInfo is twenty such fields in the ARM order, without gaps.
uint64_t& InfoField(SPSSStoreInfo& info, int i) {
  return reinterpret_cast<uint64_t*>(&info)[i];
}
uint64_t InfoField(const SPSSStoreInfo& info, int i) {
  return reinterpret_cast<const uint64_t*>(&info)[i];
}

// A store or card handler word to its host object, with the "no host proxy" line for one that has none.
uint64_t HostObject(unsigned int word, const char* what, bool store) {
  if (word == 0) return 0;
  // Stores and card handlers are looked up in different ways, so the flag must match the kind of
  // word. A word that has no host object is reported and becomes 0.
  void* host = store ? static_cast<void*>(HostStoreOf(word)) : static_cast<void*>(ARMProxyFor(word));
  if (host == nullptr) std::fprintf(stderr, "[armpss] the %s %08x has no host proxy (NOT YET)\n", what, word);
  return reinterpret_cast<uintptr_t>(host);
}
unsigned int StoreWord(uint64_t field) {
  return ARMStoreWord(reinterpret_cast<TStore*>(static_cast<uintptr_t>(field)));
}
// The way back for card handlers; an empty field stays 0 without a lookup.
unsigned int InstanceWord(uint64_t field) {
  auto* object = reinterpret_cast<TProtocol*>(static_cast<uintptr_t>(field));
  return object != nullptr ? ARMInstanceOf(object) : 0;
}

// The (slot, store) place of a view offset inside a store information record; false elsewhere.
bool RecordPlace(unsigned int offset, int* slot, int* store, unsigned int* within) {
  // Must come first, as the subtraction below is unsigned and would wrap to a large number. For
  // offset 1060 the place in the slot is 284; less 188 that is 96, which makes store 1 and byte 16
  // of its record.
  if (offset < kSlotBase) return false;
  unsigned int inSlot = (offset - kSlotBase) % kSlotStride;
  unsigned int s = (offset - kSlotBase) / kSlotStride;
  if (s >= kMaxCardSlots || inSlot < kInfoBase ||
      inSlot >= kInfoBase + kMaxStoresPerCardSlot * kARMStoreInfoSize)
    return false;
  *slot = static_cast<int>(s);
  *store = static_cast<int>((inSlot - kInfoBase) / kARMStoreInfoSize);
  *within = (inSlot - kInfoBase) % kARMStoreInfoSize;
  return true;
}
// Accepts only the first byte offset of a slot, 776 for slot 0 and 1284 for slot 1. The rest of
// the slot before its records is not presented.
bool SlotStatePlace(unsigned int offset, int* slot) {
  if (offset < kSlotBase || (offset - kSlotBase) % kSlotStride != 0) return false;
  unsigned int s = (offset - kSlotBase) / kSlotStride;
  if (s >= kMaxCardSlots) return false;
  *slot = static_cast<int>(s);
  return true;
}

// Always answers false, so that a handler can report and refuse in one return.
bool NotPresented(const char* verb, const char* what, unsigned int offset, unsigned int size) {
  std::fprintf(stderr,
               "[armpss] the ARM code %s %s +%#x (%u bytes) of the PSS manager: not presented (NOT YET)\n",
               verb, what, offset, size);
  return false;
}

// Answers whole words only, and from the host manager's present state, not from staging. A record
// that the ARM code has only half written therefore still reads as it was before.
bool ViewRead(void*, unsigned int offset, unsigned int size, unsigned int* value) {
  int slot = 0, store = 0;
  unsigned int within = 0;
  if (gPSSManager != nullptr && size == 4) {
    if (offset == kSlotCountOffset) {
      *value = static_cast<unsigned int>(gPSSManager->SlotCount());
      return true;
    }
    if (SlotStatePlace(offset, &slot)) {
      *value = static_cast<unsigned int>(gPSSManager->Slot(slot).state);
      return true;
    }
    // Byte 16 is word 4 of the record, the store itself, and the only word of a record that can be
    // read back.
    if (RecordPlace(offset, &slot, &store, &within) && within == 16) {
      *value = StoreWord(gPSSManager->Slot(slot).stores[store].lockedStore);
      return true;
    }
  }
  return NotPresented("read", "", offset, size);
}

// Counts and states go to the host at once, while a store record is gathered first and handed over
// whole. A count of 5 or more, or a state of 9 or more, falls through to the refusal at the end.
bool ViewWrite(void*, unsigned int offset, unsigned int size, unsigned int value) {
  State& state = PSS();
  int slot = 0, store = 0;
  unsigned int within = 0;
  if (gPSSManager != nullptr) {
    if (offset == kSlotCountOffset && size == 4 && value < 5) {
      HostDriverSetSlotCount(static_cast<int>(value));
      if (state.trace) std::fprintf(stderr, "[armpss] slot count %u\n", value);
      return true;
    }
    if (SlotStatePlace(offset, &slot) && size == 4 && value < 9) {
      HostDriverSetSlotState(slot, value);
      if (state.trace) std::fprintf(stderr, "[armpss] slot %u state %u\n", slot, value);
      return true;
    }
    if (RecordPlace(offset, &slot, &store, &within) && within + size <= kARMStoreInfoSize && size != 0) {
      unsigned char* record = state.staging[slot][store];
      if (size == 4)
        PutWord(record + within, value);
      else
        record[within] = static_cast<unsigned char>(value);
      // The write that reaches the record's last byte hands it over: a word at 76 does, as 76 + 4
      // is 80. The other words must have been written by then. Staging is not emptied afterwards,
      // so a later write to the last word alone sends the earlier contents again with it.
      if (within + size == kARMStoreInfoSize) {
        bool zero = true;
        for (unsigned long k = 0; k < kARMStoreInfoSize; ++k)
          zero = zero && record[k] == 0;
        // A record of nothing but zeros stands for an empty place and is passed on as null, not as
        // a store info with empty fields.
        if (zero) {
          HostDriverSetStoreInfo(slot, store, nullptr);
          if (state.trace) std::fprintf(stderr, "[armpss] slot %u store %u cleared\n", slot, store);
        } else {
          SPSSStoreInfo info;
          InfoFromARMBytes(record, &info);
          HostDriverSetStoreInfo(slot, store, &info);
          if (state.trace)
            std::fprintf(stderr, "[armpss] slot %u store %u: %08x (%p), type %08x, socket %u\n", slot, store,
                         Word(record + 16), reinterpret_cast<void*>(static_cast<uintptr_t>(info.lockedStore)),
                         static_cast<unsigned int>(info.storeType), static_cast<unsigned int>(info.socket));
        }
      }
      return true;
    }
  }
  return NotPresented("wrote", "", offset, size);
}

// Answers 0 until the host has a manager, so ARM code sees a null pointer and not a view with
// nothing behind it.
bool GlobalRead(void*, unsigned int offset, unsigned int size, unsigned int* value) {
  if (offset == 0 && size == 4) {
    *value = gPSSManager != nullptr ? PSS().view : 0;
    return true;
  }
  return NotPresented("read", "gPSSManager", 0, size);
}
// The pointer belongs to the host side, so every write to it is refused.
bool GlobalWrite(void*, unsigned int, unsigned int size, unsigned int) {
  return NotPresented("wrote", "gPSSManager", 0, size);
}

// The view address of one of the manager's own records, or 0.
unsigned int ManagerRecordAddress(const SPSSStoreInfo* info) {
  // The reverse of RecordPlace. Records are recognised by their address in the manager, not by
  // their contents, so a copy of one is not found. Store 1 of slot 0 gives the view address plus
  // 776 + 188 + 80, that is 1044.
  if (gPSSManager == nullptr || PSS().view == 0) return 0;
  for (int s = 0; s < kMaxCardSlots; ++s)
    for (int i = 0; i < kMaxStoresPerCardSlot; ++i)
      if (&gPSSManager->Slot(s).stores[i] == info)
        return PSS().view + kSlotBase + kSlotStride * static_cast<unsigned int>(s) + kInfoBase +
               static_cast<unsigned int>(kARMStoreInfoSize) * static_cast<unsigned int>(i);
  return 0;
}

// Writes five words at +0 to +16 of the caller's record, each cut to 32 bits. When nothing is
// found the record is left untouched, and a null record still gets the answer 1 or 0.
bool Glue_GetCardReinsertionInfoPSS(void*, ARMTrapContext& trap) {
  unsigned long fields[5] = {};
  unsigned int record = trap.Arg(0);
  bool found = GetCardReinsertionInfo(fields) != 0;
  if (found && record != 0)
    for (unsigned int k = 0; k < 5; ++k)
      trap.Write32(record + 4 * k, static_cast<unsigned int>(fields[k]));
  trap.Return(found ? 1 : 0);
  return true;
}

// The entries stand in the order of the ARMEventTranslator members. The object must outlive its
// registration, which takes its address.
const ARMEventTranslator gStoreEvents = {StoreEventMatches, StoreEventHostSize, StoreEventARMSize,
                                         StoreEventWiden, StoreEventNarrow};

}  // namespace arm_pss

using arm_pss::PSS;

void InfoFromARMBytes(const unsigned char* arm, SPSSStoreInfo* info) {
  // Comes first because field 14 below sets only four of its eight bytes; the others stay as Clear
  // leaves them.
  info->Clear();
  for (int i = 0; i < arm_pss::kInfoFields; ++i) {
    uint32_t word = arm_pss::Word(arm + 4 * i);
    uint64_t& field = arm_pss::InfoField(*info, i);
    // Words 4 and 16 name stores and word 10 a card handler. Their ARM addresses mean nothing to
    // the host, so they are exchanged for host objects; plain numbers are only widened.
    if (i == 4 || i == 16) {
      field = arm_pss::HostObject(word, i == 4 ? "store" : "raw store", true);
    } else if (i == 10) {
      field = arm_pss::HostObject(word, "card handler", false);
    } else if (i == 11) {
      if (word != 0) std::fprintf(stderr, "[armpss] a store info's TFlash %08x (NOT YET)\n", word);
      field = 0;
    } else if (i == 14) {
      // Word 14 is copied as bytes, without turning it into a number, so its four bytes keep their
      // order in memory. InfoToARMBytes does the same in the other direction.
      std::memcpy(&field, arm + 4 * i, 4);
    } else {
      field = word;
    }
  }
}

// Undoes InfoFromARMBytes field by field, except word 11, which is written as 0 in any case. Plain
// numbers keep their low 32 bits.
void InfoToARMBytes(const SPSSStoreInfo& info, unsigned char* arm) {
  for (int i = 0; i < arm_pss::kInfoFields; ++i) {
    uint64_t field = arm_pss::InfoField(info, i);
    uint32_t word = static_cast<uint32_t>(field);
    if (i == 4 || i == 16)
      word = arm_pss::StoreWord(field);
    else if (i == 10)
      word = arm_pss::InstanceWord(field);
    else if (i == 11)
      word = 0;
    if (i == 14)
      std::memcpy(arm + 4 * i, &field, 4);
    else
      arm_pss::PutWord(arm + 4 * i, word);
  }
}

// Answers 0 until InstallARMPSSManager has mapped the view.
unsigned int ARMPSSManagerView() {
  return PSS().view;
}

// Gives the host record for an ARM record address. An address inside the view yields the manager's
// own record, so the host works on the live one. Any other address is read from ARM memory into an
// entry of the own table.
SPSSStoreInfo* InfoOfARM(unsigned int address) {
  using namespace arm_pss;
  if (address == 0) return nullptr;
  State& state = PSS();
  if (gPSSManager != nullptr && state.view != 0) {
    int slot = 0, store = 0;
    unsigned int within = 0;
    // Only the start of a record counts; an address further inside one is treated like any other
    // memory.
    if (address >= state.view && RecordPlace(address - state.view, &slot, &store, &within) && within == 0)
      return &gPSSManager->Slot(slot).stores[store];
  }
  unsigned char bytes[kARMStoreInfoSize];
  // All the bytes are read before the table is touched, so an unreadable address does not use up
  // an entry.
  for (unsigned long k = 0; k < kARMStoreInfoSize; ++k)
    if (!ARMRead8(address + static_cast<unsigned int>(k), &bytes[k])) {
      std::fprintf(stderr, "[armpss] a store event's info %08x is nowhere (NOT YET)\n", address);
      return nullptr;
    }
  // An address seen before keeps its entry and only has its contents refreshed. Pointers given out
  // earlier stay valid but show the new contents, and repeated events do not fill the table.
  for (int k = 0; k < state.ownCount; ++k)
    if (state.own[k].address == address) {
      InfoFromARMBytes(bytes, &state.own[k].info);
      return &state.own[k].info;
    }
  // Entries are not released, so this limits the different addresses over the whole run: the
  // seventeenth gets null.
  if (state.ownCount >= kOwnRecordsMost) {
    std::fprintf(stderr, "[armpss] too many store infos of the ARM code's own (NOT YET)\n");
    return nullptr;
  }
  OwnRecord& entry = state.own[state.ownCount++];
  entry.address = address;
  InfoFromARMBytes(bytes, &entry.info);
  return &entry.info;
}

// Finding the address also writes the host record back to ARM memory, so changes made by host
// handlers reach the ARM code. Only records from the own table are handled; for others the answer
// is 0 and nothing is written.
unsigned int ARMStoreInfoAddress(const SPSSStoreInfo* info) {
  using namespace arm_pss;
  State& state = PSS();
  for (int k = 0; k < state.ownCount; ++k)
    if (&state.own[k].info == info) {
      unsigned char bytes[kARMStoreInfoSize];
      InfoToARMBytes(*info, bytes);
      for (unsigned long b = 0; b < kARMStoreInfoSize; ++b)
        ARMWrite8(state.own[k].address + static_cast<unsigned int>(b), bytes[b]);
      return state.own[k].address;
    }
  return 0;
}

// Tries the own table, then the manager's records. A null info is quietly 0, while one found in
// neither is reported before it becomes 0.
unsigned int InfoToARM(const SPSSStoreInfo* info) {
  if (info == nullptr) return 0;
  if (unsigned int address = ARMStoreInfoAddress(info)) return address;
  if (unsigned int address = arm_pss::ManagerRecordAddress(info)) return address;
  std::fprintf(stderr, "[armpss] a store event's info %p is not one of the PSS manager's (NOT YET)\n",
               static_cast<const void*>(info));
  return 0;
}

// The third value is the first data word after the event header, and it is this word that tells
// store events apart. The id in the header is ignored.
bool StoreEventMatches(uint32_t eventClass, uint32_t, uint32_t eventId) {
  return eventClass == arm_pss::kVelt && (eventId == arm_pss::kStor || eventId == arm_pss::kRstr);
}
// Bytes past the fixed ARM form are carried over one for one: an ARM size of 188 has 8 of them and
// asks for 8 more than the host's fixed size. A shorter message still gets the whole host form.
unsigned long StoreEventHostSize(unsigned long armSize) {
  return kHostStoreEventSize + (armSize > kARMStoreEventSize ? armSize - kARMStoreEventSize : 0);
}
unsigned long StoreEventARMSize(unsigned long hostSize) {
  return kARMStoreEventSize + (hostSize > kHostStoreEventSize ? hostSize - kHostStoreEventSize : 0);
}

void StoreEventWiden(const unsigned char* arm, unsigned long armSize, unsigned char* host) {
  using namespace arm_pss;
  // Clears the places that are not filled below, such as the device driver field at +40 of each
  // block.
  std::memset(host, 0, kHostStoreEventSize);
  for (unsigned long k = 0; k < 3; ++k)
    PutField(host, 8 * k, Word(arm + 4 * k));
  uint64_t store = HostObject(Word(arm + 12), "store", true);
  PutField(host, 24, store);
  PutField(host, 32, reinterpret_cast<uintptr_t>(InfoOfARM(Word(arm + 16))));
  // Four blocks follow, 40 bytes each on the ARM side and 80 on the host's. Block 1 goes from ARM
  // byte 60 to host byte 120, and the last one ends at 180 and 360. StoreEventNarrow uses the same
  // offsets, so both must change together.
  for (unsigned long b = 0; b < 4; ++b) {
    const unsigned char* from = arm + 20 + 40 * b;
    unsigned char* to = host + 40 + 80 * b;
    PutField(to, 0, HostObject(Word(from), "store", true));
    PutField(to, 8, reinterpret_cast<uintptr_t>(InfoOfARM(Word(from + 4))));
    PutField(to, 16, Word(from + 8));
    PutField(to, 24, Word(from + 12));
    PutField(to, 32, HostObject(Word(from + 16), "card handler", false));
    if (Word(from + 20) != 0)
      std::fprintf(stderr, "[armpss] a store event's device driver %08x (NOT YET)\n", Word(from + 20));
    for (unsigned long k = 0; k < 4; ++k)
      PutField(to, 48 + 8 * k, Word(from + 24 + 4 * k));
  }
  // The tail is copied as it stands, so its contents remain in ARM byte order.
  if (armSize > kARMStoreEventSize)
    std::memcpy(host + kHostStoreEventSize, arm + kARMStoreEventSize, armSize - kARMStoreEventSize);
  if (PSS().trace) {
    uint32_t id = Word(arm + 8);
    std::fprintf(stderr, "[armpss] a store event '%c%c%c%c' for %p\n", static_cast<char>(id >> 24),
                 static_cast<char>(id >> 16), static_cast<char>(id >> 8), static_cast<char>(id),
                 reinterpret_cast<void*>(static_cast<uintptr_t>(store)));
  }
}

// The reverse of StoreEventWiden, with effects beyond its output buffer: each info of the ARM
// code's own is also written back to its place in ARM memory through InfoToARM.
void StoreEventNarrow(const unsigned char* host, unsigned long hostSize, unsigned char* arm) {
  using namespace arm_pss;
  std::memset(arm, 0, kARMStoreEventSize);
  for (unsigned long k = 0; k < 3; ++k)
    PutWord(arm + 4 * k, static_cast<uint32_t>(Field(host, 8 * k)));
  auto infoOf = [](uint64_t field) {
    return reinterpret_cast<const SPSSStoreInfo*>(static_cast<uintptr_t>(field));
  };
  PutWord(arm + 12, StoreWord(Field(host, 24)));
  PutWord(arm + 16, InfoToARM(infoOf(Field(host, 32))));
  for (unsigned long b = 0; b < 4; ++b) {
    const unsigned char* from = host + 40 + 80 * b;
    unsigned char* to = arm + 20 + 40 * b;
    PutWord(to, StoreWord(Field(from, 0)));
    PutWord(to + 4, InfoToARM(infoOf(Field(from, 8))));
    PutWord(to + 8, static_cast<uint32_t>(Field(from, 16)));
    PutWord(to + 12, static_cast<uint32_t>(Field(from, 24)));
    PutWord(to + 16, InstanceWord(Field(from, 32)));
    // The widened event holds no driver, so there is nothing to translate back and the ARM word is
    // 0.
    PutWord(to + 20, 0);
    for (unsigned long k = 0; k < 4; ++k)
      PutWord(to + 24 + 4 * k, static_cast<uint32_t>(Field(from, 48 + 8 * k)));
  }
  if (hostSize > kHostStoreEventSize)
    std::memcpy(arm + kARMStoreEventSize, host + kHostStoreEventSize, hostSize - kHostStoreEventSize);
}

void InstallARMPSSManager() {
  using namespace arm_pss;
  State& state = PSS();
  state.trace = std::getenv("VELTOR_TRACE_ARMPROTOCOLS") != nullptr;
  ARMRegisterGlue("GetCardReinsertionInfo", Glue_GetCardReinsertionInfoPSS);
  // The mappings and the translator are set up once only. A later call just reads the trace
  // setting and registers the glue again.
  if (state.view != 0) return;
  // The view comes before the global, because reads of the global answer with the address kept
  // here.
  state.view = ARMMapDevice(0, kARMPSSViewSize, ViewRead, ViewWrite, nullptr);
  ARMRegisterEventTranslator(&gStoreEvents);
  ARMMapDevice(kARMPSSGlobal, 4, GlobalRead, GlobalWrite, nullptr);
}
