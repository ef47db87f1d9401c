// Protocol parts' class information, stand-ins, the ARM loader hook and the messages for parts that
// cannot be registered (see ProtocolParts.h).
#include "packages/ProtocolParts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "stores/BigEndian.h"

namespace protocol_parts {

// The string whose offset is the word at `at` (counted from that word), when it lies in the part with a
// terminator there; else null.
const char* StringAt(const unsigned char* code, unsigned long size, unsigned long at) {
  // The four bytes at `at` must lie in the part; ReadROMClassInfo checks the minimum size before
  // it calls.
  const unsigned long word = GetBigEndian32(code + at);
  if (word == 0) return nullptr;
  // The offset is signed and counts from the word itself: at 8, the word 0x20 gives position 40,
  // and 0xFFFFFFFC gives 4. The 64-bit sum keeps a large offset from wrapping back into the part.
  const int64_t position = static_cast<int64_t>(at) + static_cast<int32_t>(word);
  if (position < 0 || position >= static_cast<int64_t>(size)) return nullptr;
  const auto* start = code + position;
  // The terminator must lie inside the part too, so callers can use the result as a C string.
  if (std::memchr(start, 0, size - static_cast<unsigned long>(position)) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(start);
}

// The table holds pointers it does not own, so each registered class info must stay alive until
// the table is cleared. Only the first gStandInCount entries count.
const TClassInfo* gStandIns[kMaxProtocolStandIns] = {};
long gStandInCount = 0;
ARMProtocolPartLoader gARMLoader = nullptr;
const char kEmpty[] = "";

}  // namespace protocol_parts

// The names point into the part's bytes and are not copied, so they last only as long as the part;
// capabilityText is the exception, being built in the structure itself. The two names are
// required, while a part without a capability list still succeeds.
bool ReadROMClassInfo(const void* code, unsigned long size, ROMClassInfoNames* names) {
  if (code == nullptr || size < kClassInfoMinimumSize) return false;
  const auto* bytes = static_cast<const unsigned char*>(code);
  names->implementation = protocol_parts::StringAt(bytes, size, 4);
  names->interface = protocol_parts::StringAt(bytes, size, 8);
  const char* list = protocol_parts::StringAt(bytes, size, 12);
  names->capabilities = list != nullptr ? list : protocol_parts::kEmpty;
  names->capabilityText[0] = 0;
  if (names->implementation == nullptr || names->interface == nullptr) return false;
  if (list == nullptr) return true;
  // The list is pairs of strings, name then value, ended by an empty name. The pairs "a", "1" and
  // "b", "" become the text "a=1; b".
  const char* end = reinterpret_cast<const char*>(bytes) + size;
  std::string text;
  const char* name = list;
  while (name < end && *name != 0) {
    const char* value = name + std::strlen(name) + 1;
    if (value >= end) break;
    // The list lies in the part, but a value may run to its end without a terminator.
    const void* valueEnd = std::memchr(value, 0, static_cast<size_t>(end - value));
    if (valueEnd == nullptr) break;
    std::string item = text.empty() ? "" : "; ";
    item += name;
    if (*value != 0) {
      item += "=";
      item += value;
    }
    // The text ends before the first item that would exceed the maximum, so no item is cut in
    // half, and any later ones are left out even if they would fit.
    if (text.size() + item.size() > static_cast<size_t>(kCapabilityTextMaximum)) break;
    text += item;
    name = static_cast<const char*>(valueEnd) + 1;
  }
  std::memcpy(names->capabilityText, text.c_str(), text.size() + 1);
  return true;
}

void RegisterProtocolStandIn(const TClassInfo* classInfo) {
  // Null, a pointer already in the table and a full table are all ignored without notice to the
  // caller. Duplicates are judged by address, not by name.
  if (classInfo == nullptr || IsProtocolStandIn(classInfo) ||
      protocol_parts::gStandInCount >= kMaxProtocolStandIns)
    return;
  protocol_parts::gStandIns[protocol_parts::gStandInCount++] = classInfo;
}

const TClassInfo* ProtocolStandInFor(const char* implementation, const char* interface) {
  for (long k = 0; k < protocol_parts::gStandInCount; ++k) {
    const TClassInfo* standIn = protocol_parts::gStandIns[k];
    if (std::strcmp(standIn->ImplementationName(), implementation) == 0 &&
        std::strcmp(standIn->InterfaceName(), interface) == 0)
      return standIn;
  }
  return nullptr;
}

bool IsProtocolStandIn(const void* classInfo) {
  for (long k = 0; k < protocol_parts::gStandInCount; ++k) {
    if (protocol_parts::gStandIns[k] == classInfo) return true;
  }
  return false;
}

void ClearProtocolStandIns() {
  // Old pointers stay in the array, but every search stops at the count, so they are not used
  // again.
  protocol_parts::gStandInCount = 0;
}

// There is one loader at a time: a new one replaces the last, and null turns the fallback off.
void SetARMProtocolPartLoader(ARMProtocolPartLoader loader) {
  protocol_parts::gARMLoader = loader;
}

const TClassInfo* LoadARMProtocolPartFallback(const void* code, unsigned long size, const void* packageImage,
                                              unsigned long partOffset) {
  if (protocol_parts::gARMLoader == nullptr) return nullptr;
  return protocol_parts::gARMLoader(code, size, packageImage, partOffset);
}

// The output must have room for 64 bytes: up to 63 characters and the terminator. Characters above
// 127 become '?', and longer names are cut. A null name gives an empty string.
void PackageNameForMessage(const UniChar* name, char* out) {
  constexpr long kMost = 63;
  long count = 0;
  if (name != nullptr) {
    for (; count < kMost && name[count] != 0; ++count)
      out[count] = name[count] > 127 ? '?' : static_cast<char>(name[count]);
  }
  out[count] = 0;
}

// Pass `names` only when ReadROMClassInfo answered true, because its implementation and interface
// are printed as strings without a null test; otherwise pass null to get the second message.
void ReportUnregisteredProtocolPart(const UniChar* packageName, unsigned long partIndex,
                                    const ROMClassInfoNames* names) {
  char name[64];
  PackageNameForMessage(packageName, name);
  if (names != nullptr) {
    std::fprintf(
        stderr,
        "[packages] \"%s\" part %lu: protocol %s (implements %s%s%s) not registered (its code is ARM: a "
        "host implementation must be registered under these names)\n",
        name, partIndex, names->implementation, names->interface, names->capabilityText[0] != 0 ? ", " : "",
        names->capabilityText);
  } else {
    std::fprintf(
        stderr,
        "[packages] \"%s\" part %lu: a protocol part with no class info the host can read; not registered\n",
        name, partIndex);
  }
  std::fflush(stderr);
}

TValidatePackageDriver* TValidatePackageDriver::New(const char* implementation) {
  // The interface name is fixed, so the caller chooses only among implementations of the
  // validator.
  return NewProtocolByName<TValidatePackageDriver>(kValidatorInterface, implementation);
}
