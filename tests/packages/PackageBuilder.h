// A test-only builder of package images, written from the image's tables: a header, the part entries,
// the variable data (name, copyright, info blobs, compressor names), an optional relocation block and
// the part data. Tests patch the bytes it makes to build faulty images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestPart {
  std::vector<uint8_t> data;
  unsigned long type = 0x666F726D;  // 'form'
  unsigned long flags = 0;
  unsigned long size2 = 0;
  std::vector<uint8_t> info;
  std::string compressor;  // with flag 0x40
};

struct TestRelocationEntry {
  unsigned long page = 0;
  std::vector<uint8_t> words;
};

struct TestPackage {
  char formatVersion = '1';
  unsigned long id = 0x78787878;
  unsigned long flags = 0;
  unsigned long version = 1;
  std::u16string name = u"demo:TEST";
  std::u16string copyright;
  unsigned long creationDate = 0xB0000000;
  unsigned long modifyDate = 0xB0000001;
  std::vector<TestPart> parts;
  bool relocation = false;
  unsigned long pageSize = 1024;
  unsigned long baseAddress = 0x00400000;
  std::vector<TestRelocationEntry> relocations;
};

// The image; the offsets of its pieces for patching.
struct BuiltPackage {
  std::vector<uint8_t> bytes;
  unsigned long directorySize = 0;
  unsigned long variableStart = 0;
  unsigned long relocationSize = 0;
  std::vector<unsigned long> partOffsets;  // from the part data area
};

BuiltPackage BuildPackage(const TestPackage& package);

// A protocol part's class information naming an implementation, its interface and its capabilities
// (pairs of zero-terminated names and values): the words at 4, 8 and 12 hold the offsets of the three
// from each word itself, the fields 16 bytes apart from byte 16 (each name at most 15 characters, the
// capabilities at most 16 bytes).
std::vector<uint8_t> ProtocolClassCode(const std::string& implementation, const std::string& interfaceName,
                                       const std::string& capabilities = {});

void PutWord(std::vector<uint8_t>& bytes, unsigned long at, unsigned long value);
void PutHalf(std::vector<uint8_t>& bytes, unsigned long at, unsigned long value);
unsigned long GetWord(const std::vector<uint8_t>& bytes, unsigned long at);

constexpr unsigned long TestCode(const char (&code)[5]) {
  return static_cast<unsigned long>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[3]));
}

#include "base/Pipe.h"

// A read pipe over bytes that delivers them in chunks of the sizes given in turn (cycled), and at
// most what is left; writing is refused.
class TChunkPipe : public CPipe {
 public:
  TChunkPipe(std::vector<uint8_t> bytes, std::vector<long> chunks)
      : fBytes(std::move(bytes)), fChunks(std::move(chunks)) {}

  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return static_cast<long>(fPosition); }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  void ReadChunk(void* p, long& n, unsigned char& eof) override;
  void WriteChunk(const void*, long, unsigned char) override { ThrowPipeError(-14001); }
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override { fPosition = 0; }
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}

  size_t Position() const { return fPosition; }

 private:
  std::vector<uint8_t> fBytes;
  std::vector<long> fChunks;
  size_t fNextChunk = 0;
  size_t fPosition = 0;
};
