// The native table: one row for every native function that the system's subsystems register by host
// name, pairing the identifier that native function objects carry with the script name, the argument
// count and the host name. The rows are constant data (ROMNativeTable.cpp); each subsystem adds its
// own section there as it is built.
#pragma once

#include <cstdint>

struct ROMNativeEntry {
  const char* name;      // the script name: a global function's name, or a method's slot name
  uint32_t identifier;   // below 2^25 and a multiple of 4; one native has one identifier
  uint32_t romAddress;   // shown in messages only; 0 throughout this system's own table
  long argCount;         // the number of arguments with which scripts call the native
  const char* hostName;  // the name under which the host function is registered
};

// The identifier of row `index` of section `group`: (group << 14) | (index << 2), so that groups up to
// 2047 with up to 4096 rows each stay below 2^25, and every identifier reads as an integer reference.
constexpr uint32_t NativeIdentifier(uint32_t group, uint32_t index) {
  return (group << 14) | (index << 2);
}
constexpr uint32_t kNativeIdentifierLimit = uint32_t{1} << 25;

// The table: global functions, then methods. Row numbers run over both arrays, globals first.
extern const ROMNativeEntry* gROMNativeEntries;
extern long gROMNativeCount;
extern const ROMNativeEntry* gROMMethodEntries;
extern long gROMMethodCount;

// The system's own rows.
extern const ROMNativeEntry kSystemNativeEntries[];
extern const long kSystemNativeCount;
// The stored symbol hash of each of the system's global rows' script names, made when the table is
// compiled.
extern const uint32_t* const kSystemNativeNameHashes;
extern const ROMNativeEntry kSystemMethodEntries[];
extern const long kSystemMethodCount;
