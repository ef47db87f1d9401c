// Laying out object runs and object files byte by byte, in the handheld's big-endian order.
#include "tests/support/ObjectFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Builds every format by appending to a growing byte vector, so the order of the calls is the
// layout. The typed Add methods each build a payload and pass it to the basic Add, which writes
// the 12-byte object header and pads. The ref it answers can be a slot or class of objects added
// later, so what is referred to is normally added first. A finished run then goes into one of the
// two image writers. Only the baked header leaves this path: it is copied in the host's own byte
// order.
void PutBig32(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void PutBig16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// The size in the header counts header and payload but not the padding, and must fit 24 bits. With
// base 0x1000 and a 5-byte payload, size 17 and flags 0x40 give the word 0x00001140, the run grows
// to 20 bytes, and the answer is 0x1001: the address with its low bit set as the pointer tag.
// Alignment is counted from the run's start, so the base must itself be aligned.
uint32_t TObjectRunWriter::Add(uint8_t flags, uint32_t classRef, const Bytes& payload) {
  while (fRun.size() % fAlign != 0)
    fRun.push_back(0);
  uint32_t address = fBase + static_cast<uint32_t>(fRun.size());
  uint32_t size = static_cast<uint32_t>(12 + payload.size());
  PutBig32(fRun, size << 8 | flags);
  PutBig32(fRun, 0);
  PutBig32(fRun, classRef);
  fRun.insert(fRun.end(), payload.begin(), payload.end());
  // The next object, or the run's end, is on the alignment.
  while (fRun.size() % fAlign != 0)
    fRun.push_back(0);
  return address + 1;
}

uint32_t TObjectRunWriter::AddSlotted(uint8_t flags, uint32_t classRef, const std::vector<uint32_t>& slots) {
  Bytes payload;
  for (uint32_t slot : slots)
    PutBig32(payload, slot);
  return Add(flags, classRef, payload);
}

// Two tags give three slots, so the object is 24 bytes long and its header word is 0x1841.
uint32_t TObjectRunWriter::AddMap(const std::vector<uint32_t>& tags, int32_t flags) {
  std::vector<uint32_t> slots{kRunNil};
  slots.insert(slots.end(), tags.begin(), tags.end());
  return AddSlotted(0x41, RunInt(flags), slots);
}

// The sum ignores case and order: "ab", "AB" and "ba" all sum to 131. The product wraps at 32
// bits.
uint32_t RunSymbolHash(const std::string& name) {
  uint32_t sum = 0;
  for (unsigned char c : name)
    sum += (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  return sum * 0x9E3779B9u;
}

uint32_t TObjectRunWriter::AddSymbol(const std::string& name) {
  return AddSymbol(name, RunSymbolHash(name));
}

// Taking the hash separately allows a symbol whose stored hash differs from that of its name.
uint32_t TObjectRunWriter::AddSymbol(const std::string& name, uint32_t hash) {
  Bytes payload;
  PutBig32(payload, hash);
  payload.insert(payload.end(), name.begin(), name.end());
  payload.push_back(0);
  return Add(0x40, kRunSymbolClass, payload);
}

uint32_t TObjectRunWriter::AddString(uint32_t classRef, const std::u16string& text) {
  Bytes payload;
  for (char16_t c : text)
    PutBig16(payload, static_cast<uint16_t>(c));
  PutBig16(payload, 0);
  return Add(0x40, classRef, payload);
}

Bytes WriteBuiltObjects(const BuiltObjectsContents& contents) {
  // The -1 drops the literal's closing 0 byte, so the run starts at offset 28: 8 bytes of magic
  // and five words.
  Bytes out(std::begin("VeltObjs"), std::end("VeltObjs") - 1);
  PutBig32(out, contents.version);
  PutBig32(out, contents.base);
  PutBig32(out, static_cast<uint32_t>(contents.run.size()));
  PutBig32(out, 0);
  PutBig32(out, static_cast<uint32_t>(contents.constants.size()));
  out.insert(out.end(), contents.run.begin(), contents.run.end());
  for (uint32_t constant : contents.constants)
    PutBig32(out, constant);
  if (contents.version >= 2) {
    // An override, 0 included, changes only this count; the blocks below are still all written.
    PutBig32(out,
             static_cast<uint32_t>(contents.blockCount >= 0 ? contents.blockCount : contents.blocks.size()));
    for (const BuiltBlock& block : contents.blocks) {
      PutBig32(out, block.address);
      PutBig32(out, static_cast<uint32_t>(block.data.size()));
      out.insert(out.end(), block.data.begin(), block.data.end());
      // Padding goes by the offset in the file and is not in the block's written size.
      while (out.size() % 4 != 0)
        out.push_back(0);
    }
  }
  if (contents.version >= 3) {
    PutBig32(out, static_cast<uint32_t>(contents.moved.size()));
    for (auto [from, to] : contents.moved) {
      PutBig32(out, from);
      PutBig32(out, to);
    }
  }
  if (contents.version >= 4) {
    PutBig32(out, static_cast<uint32_t>(contents.stamp.size()));
    out.insert(out.end(), contents.stamp.begin(), contents.stamp.end());
  }
  return out;
}

// Nothing here checks lengths. The table has 0xDA8 bytes before the run, room for its count and
// 873 constants, and the run must leave 12 bytes for the filler's header.
Bytes WriteRawROMImage(const Bytes& run, const std::vector<uint32_t>& constants, bool prefix) {
  Bytes image(kRawImageSize, 0);
  Bytes table;
  PutBig32(table, static_cast<uint32_t>(constants.size()));
  for (uint32_t constant : constants)
    PutBig32(table, constant);
  std::memcpy(image.data() + 0x3AF000, table.data(), table.size());
  std::memcpy(image.data() + kRawRunBase, run.data(), run.size());
  // One binary fills the rest of the run so that the walk ends exactly at its length.
  uint32_t filler = kRawRunLength - static_cast<uint32_t>(run.size());
  Bytes header;
  // A run of 0x100 bytes leaves a filler of 0x2CFB98, which ends exactly at the image's end.
  PutBig32(header, filler << 8 | 0x40);
  PutBig32(header, 0);
  PutBig32(header, kRunNil);
  std::memcpy(image.data() + kRawRunBase + run.size(), header.data(), header.size());
  if (!prefix) return image;
  Bytes prefixed(128, 0);
  for (int k = 0; k < 2; ++k) {
    prefixed[4 * k] = 0xE1;
    prefixed[4 * k + 1] = 0xA0;
  }
  prefixed.insert(prefixed.end(), image.begin(), image.end());
  return prefixed;
}

Bytes WriteBakedImageHeader(uint64_t base, uint64_t size, const std::string& stamp, uint32_t layoutCode,
                            uint32_t version) {
  Bytes out(192, 0);
  std::memcpy(out.data(), "VeltBake", 8);
  std::memcpy(out.data() + 8, &version, 4);
  std::memcpy(out.data() + 12, &layoutCode, 4);
  std::memcpy(out.data() + 16, &base, 8);
  std::memcpy(out.data() + 24, &size, 8);
  uint32_t stampLength = static_cast<uint32_t>(stamp.size());
  std::memcpy(out.data() + 32, &stampLength, 4);
  // The length field keeps the full length though at most 60 bytes are copied: a 70-byte stamp
  // records 70.
  std::memcpy(out.data() + 36, stamp.data(), std::min<size_t>(stamp.size(), 60));
  return out;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first so that it happens after a short write too; it can also fail itself, when
  // buffered bytes do not reach the disk.
  return std::fclose(file) == 0 && written;
}
