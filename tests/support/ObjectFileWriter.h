// Writes the handheld's object runs and the object-file formats that the ROM importers read (built
// objects "VeltObjs", raw ROM images, baked image headers "VeltBake"), so that tests and the fuzz
// corpus can make small files of their own. It only lays out bytes; it knows nothing of host objects.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// 32-bit refs as the handheld writes them.
constexpr uint32_t kRunNil = 0x2;
constexpr uint32_t kRunSymbolClass = 0x55552;
constexpr uint32_t RunInt(int32_t value) {
  return static_cast<uint32_t>(value) << 2;
}
constexpr uint32_t RunMagic(uint32_t table, uint32_t index) {
  return ((table << 12 | index) << 2) | 3;
}

void PutBig32(Bytes& out, uint32_t value);
// The symbol hash: the sum of the name's bytes (a-z taken as A-Z) times 0x9E3779B9.
uint32_t RunSymbolHash(const std::string& name);
void PutBig16(Bytes& out, uint16_t value);

// A run of objects at a handheld base address. Each Add answers the object's pointer ref.
class TObjectRunWriter {
 public:
  explicit TObjectRunWriter(uint32_t base, uint32_t align = 4) : fBase(base), fAlign(align) {}

  uint32_t Add(uint8_t flags, uint32_t classRef, const Bytes& payload);
  uint32_t AddBinary(uint32_t classRef, const Bytes& data) { return Add(0x40, classRef, data); }
  uint32_t AddSlotted(uint8_t flags, uint32_t classRef, const std::vector<uint32_t>& slots);
  uint32_t AddArray(uint32_t classRef, const std::vector<uint32_t>& slots) {
    return AddSlotted(0x41, classRef, slots);
  }
  // A frame map: class the map flags, slot 0 the supermap, then the tags.
  uint32_t AddMap(const std::vector<uint32_t>& tags, int32_t flags = 0);
  uint32_t AddFrame(uint32_t map, const std::vector<uint32_t>& slots) { return AddSlotted(0x43, map, slots); }
  // A symbol: its hash (big-endian; by default the hash of its name) and the name with its 0 byte.
  uint32_t AddSymbol(const std::string& name);
  uint32_t AddSymbol(const std::string& name, uint32_t hash);
  // A string: its characters as big-endian 16-bit units with a 0 unit at the end.
  uint32_t AddString(uint32_t classRef, const std::u16string& text);

  const Bytes& Run() const { return fRun; }
  uint32_t Base() const { return fBase; }
  uint32_t Length() const { return static_cast<uint32_t>(fRun.size()); }

 private:
  uint32_t fBase;
  uint32_t fAlign;
  Bytes fRun;
};

struct BuiltBlock {
  uint32_t address;
  Bytes data;
};

// The contents of a built-objects file. Later versions' fields are written only for those versions;
// `blockCount` overrides the written count of built blocks when set.
struct BuiltObjectsContents {
  uint32_t version = 4;
  uint32_t base = 0;
  Bytes run;
  std::vector<uint32_t> constants;
  std::vector<BuiltBlock> blocks;
  std::vector<std::pair<uint32_t, uint32_t>> moved;
  std::string stamp;
  long blockCount = -1;
};
Bytes WriteBuiltObjects(const BuiltObjectsContents& contents);

// A raw ROM image: constants at 0x3AF000 and the run at 0x3AFDA8, padded to the image's fixed run
// length with one filler binary, optionally after the 128-byte prefix.
constexpr uint32_t kRawRunBase = 0x3AFDA8;
constexpr uint32_t kRawRunLength = 0x2CFC98;
constexpr uint32_t kRawImageSize = 0x67FA40;
Bytes WriteRawROMImage(const Bytes& run, const std::vector<uint32_t>& constants, bool prefix);

// The 192-byte header of a baked image with the given fields and every address zero.
Bytes WriteBakedImageHeader(uint64_t base, uint64_t size, const std::string& stamp,
                            uint32_t layoutCode = 0x8C081008, uint32_t version = 1);

// Writes bytes to a file; false when it cannot.
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
