// The test builder of package images (see PackageBuilder.h).
#include "tests/packages/PackageBuilder.h"

#include <algorithm>

// Lays out package images as big-endian bytes and feeds bytes to readers in chosen chunk sizes.
// BuildPackage collects the variable data, the relocation block and the part data in separate
// buffers, because the header and part entries at the front need their sizes and offsets; it then
// fills in the front and appends the three in that order. The word and half helpers overwrite
// bytes in place and never grow the vector, so the whole field must already exist.
void PutWord(std::vector<uint8_t>& bytes, unsigned long at, unsigned long value) {
  for (int k = 0; k < 4; ++k)
    bytes[at + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

void PutHalf(std::vector<uint8_t>& bytes, unsigned long at, unsigned long value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

unsigned long GetWord(const std::vector<uint8_t>& bytes, unsigned long at) {
  return static_cast<unsigned long>(bytes[at]) << 24 | static_cast<unsigned long>(bytes[at + 1]) << 16 |
         static_cast<unsigned long>(bytes[at + 2]) << 8 | bytes[at + 3];
}

namespace package_builder {

// Writes each unit high byte first and ends with a zero unit, so an empty text still takes 2 bytes
// and "demo:TEST" takes 20.
void AppendText(std::vector<uint8_t>& out, const std::u16string& text) {
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace package_builder

BuiltPackage BuildPackage(const TestPackage& package) {
  BuiltPackage built;
  const unsigned long parts = package.parts.size();
  built.variableStart = 52 + 32 * parts;
  std::vector<uint8_t> variable;
  const unsigned long nameOffset = variable.size();
  package_builder::AppendText(variable, package.name);
  const unsigned long nameLength = variable.size() - nameOffset;
  unsigned long copyrightOffset = 0;
  unsigned long copyrightLength = 0;
  if (!package.copyright.empty()) {
    copyrightOffset = variable.size();
    package_builder::AppendText(variable, package.copyright);
    copyrightLength = variable.size() - copyrightOffset;
  }
  std::vector<unsigned long> infoOffsets;
  std::vector<unsigned long> compressorOffsets;
  for (const TestPart& part : package.parts) {
    infoOffsets.push_back(variable.size());
    variable.insert(variable.end(), part.info.begin(), part.info.end());
    // Recorded even for a part without a compressor, where it is simply the current end of the
    // variable data; the index must stay in step with the parts.
    compressorOffsets.push_back(variable.size());
    if (!part.compressor.empty()) {
      variable.insert(variable.end(), part.compressor.begin(), part.compressor.end());
      variable.push_back(0);
    }
  }
  // The header and entries are a multiple of 4 long, so padding here also aligns the directory
  // size, and with it whatever follows the directory.
  while (variable.size() % 4 != 0)
    variable.push_back(0);
  built.directorySize = built.variableStart + variable.size();

  std::vector<uint8_t> relocation;
  if (package.relocation) {
    relocation.assign(20, 0);
    for (const TestRelocationEntry& entry : package.relocations) {
      relocation.push_back(static_cast<uint8_t>(entry.page >> 8));
      relocation.push_back(static_cast<uint8_t>(entry.page));
      relocation.push_back(static_cast<uint8_t>(entry.words.size() >> 8));
      relocation.push_back(static_cast<uint8_t>(entry.words.size()));
      relocation.insert(relocation.end(), entry.words.begin(), entry.words.end());
      // The 20-byte header is already aligned, so this pads each entry on its own: one word gives
      // 4 + 1 = 5 bytes, padded to 8. The count written above leaves the padding out.
      while (relocation.size() % 4 != 0)
        relocation.push_back(0);
    }
    // The size covers the header and every padded entry, so it can be written only after the loop.
    PutWord(relocation, 4, relocation.size());
    PutWord(relocation, 8, package.pageSize);
    PutWord(relocation, 16, package.baseAddress);
    built.relocationSize = relocation.size();
  }

  std::vector<uint8_t> data;
  for (const TestPart& part : package.parts) {
    built.partOffsets.push_back(data.size());
    data.insert(data.end(), part.data.begin(), part.data.end());
    while (data.size() % 4 != 0)
      data.push_back(0);
  }

  std::vector<uint8_t>& out = built.bytes;
  // Zero filling matters: the words at 40 and at 16 in each part entry are not written below and
  // stay 0.
  out.assign(built.variableStart, 0);
  const char signature[] = "package";
  for (int k = 0; k < 7; ++k)
    out[k] = static_cast<uint8_t>(signature[k]);
  out[7] = static_cast<uint8_t>(package.formatVersion);
  PutWord(out, 8, package.id);
  PutWord(out, 12, package.flags | (package.relocation ? 0x04000000 : 0));
  PutWord(out, 16, package.version);
  PutHalf(out, 20, copyrightOffset);
  PutHalf(out, 22, copyrightLength);
  PutHalf(out, 24, nameOffset);
  PutHalf(out, 26, nameLength);
  PutWord(out, 28, built.directorySize + relocation.size() + data.size());
  PutWord(out, 32, package.creationDate);
  PutWord(out, 36, package.modifyDate);
  PutWord(out, 44, built.directorySize);
  PutWord(out, 48, parts);
  for (unsigned long k = 0; k < parts; ++k) {
    const TestPart& part = package.parts[k];
    const unsigned long entry = 52 + 32 * k;
    PutWord(out, entry, built.partOffsets[k]);
    // The true length goes in, not the padded one: a part of 5 bytes says 5 although the next part
    // starts 8 bytes on.
    PutWord(out, entry + 4, part.data.size());
    PutWord(out, entry + 8, part.size2);
    PutWord(out, entry + 12, part.type);
    PutWord(out, entry + 20, part.flags | (part.compressor.empty() ? 0 : 0x40));
    PutHalf(out, entry + 24, part.info.empty() ? 0 : infoOffsets[k]);
    PutHalf(out, entry + 26, part.info.size());
    PutHalf(out, entry + 28, compressorOffsets[k]);
    PutHalf(out, entry + 30, part.compressor.size());
  }
  out.insert(out.end(), variable.begin(), variable.end());
  out.insert(out.end(), relocation.begin(), relocation.end());
  out.insert(out.end(), data.begin(), data.end());
  return built;
}

void TChunkPipe::ReadChunk(void* p, long& n, unsigned char& eof) {
  // With no sizes given, a request is limited just by what is left. Reset does not rewind the
  // cycle of sizes, only the position.
  long chunk = fChunks.empty() ? n : fChunks[fNextChunk++ % fChunks.size()];
  long count = std::min<long>({n, chunk, static_cast<long>(fBytes.size() - fPosition)});
  if (count < 0) count = 0;
  std::copy_n(fBytes.begin() + static_cast<std::ptrdiff_t>(fPosition), count, static_cast<uint8_t*>(p));
  fPosition += static_cast<size_t>(count);
  n = count;
  // Set by the same call that delivers the last byte, and again by later calls, which deliver 0
  // bytes.
  eof = fPosition == fBytes.size();
}

std::vector<uint8_t> ProtocolClassCode(const std::string& implementation, const std::string& interfaceName,
                                       const std::string& capabilities) {
  std::vector<uint8_t> code(64, 0);
  // Each offset counts from its own word: 4 + 12 = 16, 8 + 24 = 32 and 12 + 36 = 48.
  PutWord(code, 4, 12);
  PutWord(code, 8, 24);
  PutWord(code, 12, 36);
  std::copy_n(implementation.begin(), std::min<size_t>(implementation.size(), 15), code.begin() + 16);
  std::copy_n(interfaceName.begin(), std::min<size_t>(interfaceName.size(), 15), code.begin() + 32);
  std::copy_n(capabilities.begin(), std::min<size_t>(capabilities.size(), 16), code.begin() + 48);
  return code;
}
