// Writes the import fuzzer's seed files: small built-objects files of each version, a run of objects
// for the frames-part reader and a baked image, all made with the tests' object-file writer.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "objects/BakedImages.h"
#include "objects/ObjectFiles.h"
#include "tests/support/ObjectFileWriter.h"

namespace {

// The requested address is ignored and the kernel picks one. MAP_FAILED is not a null pointer, so
// it is turned into one for callers that test for null.
void* ReserveAnywhere(unsigned long, unsigned long size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// The version changes only the version field; the objects are the same for each. They are added in
// order of need, since each Add call gives the reference that later ones take: the tag goes into
// the map, and the map into the frame.
BuiltObjectsContents Contents(uint32_t version) {
  TObjectRunWriter writer(0x100000);
  uint32_t stringSymbol = writer.AddSymbol("string");
  uint32_t realSymbol = writer.AddSymbol("real");
  uint32_t tag = writer.AddSymbol("name");
  uint32_t map = writer.AddMap({tag});
  uint32_t text = writer.AddString(stringSymbol, u"abc");
  writer.AddBinary(realSymbol, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
  uint32_t frame = writer.AddFrame(map, {text});
  // The last slot, 0x900001, lies far above this small run at 0x100000. The moved list below pairs
  // that same number with the frame, so the two must stay equal.
  writer.AddArray(kRunNil, {frame, RunInt(-1), RunMagic(0, 0), 0x900001});
  BuiltObjectsContents contents;
  contents.version = version;
  // This must match the base given to the writer above.
  contents.base = 0x100000;
  contents.run = writer.Run();
  contents.constants = {frame, text, RunInt(3)};
  contents.blocks.push_back({0x500000, Bytes{1, 2, 3, 4, 5}});
  contents.moved.push_back({0x900001, frame});
  contents.stamp = "seed";
  return contents;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_import_corpus <directory>\n");
    return 2;
  }
  std::string directory = argv[1];
  bool written = true;
  for (uint32_t version = 1; version <= 4; ++version) {
    Bytes file = WriteBuiltObjects(Contents(version));
    // The &= still runs the call after an earlier failure, so one bad file doesn't stop the
    // others, yet the exit code becomes 1.
    written &= WriteFileBytes(directory + "/built-v" + std::to_string(version) + ".bin", file);
    if (version == 4) written &= WriteFileBytes(directory + "/frames-part.bin", Contents(version).run);
  }
  std::string built = directory + "/built-v4.bin";
  SetHostMappers(ReserveAnywhere, nullptr);
  // Baking reads back the version 4 file just written, so it has to come after the loop.
  written &= BakeBuiltObjectsFile(built.c_str(), (directory + "/baked.bin").c_str(), 0, 1 << 16) == 0;
  return written ? 0 : 1;
}
