// The IMA conversions of the command line. Sizes come from the input file and are checked before the
// codec runs; the codec itself reads and writes only whole blocks.
#include "tool/IMAConversions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tool/CommandLine.h"
#include "tool/ToolErrors.h"
#include "tool/WholeFiles.h"

SIMACodecHooks gIMACodecHooks;

namespace {

// One IMA block and the samples it holds: 34 bytes for 64 big-endian 16-bit samples.
constexpr size_t kBlockBytes = 34;
constexpr size_t kBlockSamples = 64;
constexpr size_t kSampleBytes = 2;
constexpr size_t kBlockSampleBytes = kBlockSamples * kSampleBytes;

// Creates the output and writes length bytes to it: status 0, or 1 when it cannot.
int WriteWhole(const char* path, const unsigned char* data, size_t length) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return kExitFailure;
  bool written = std::fwrite(data, 1, length, file) == length;
  if (std::fclose(file) != 0) written = false;
  return written ? kExitSuccess : kExitFailure;
}

// A block of at least one byte for length bytes of output.
TWholeFile NewOutput(size_t length) {
  return TWholeFile(static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1)));
}

}  // namespace

int RunIMAExpand(const char* inputPath, const char* outputPath) {
  size_t length = 0;
  TWholeFile input(ReadWhole(inputPath, &length));
  if (input == nullptr || length % kBlockBytes != 0) {
    std::fprintf(stderr, "%s: %s is not a run of IMA blocks\n", kToolName, inputPath);
    return kExitFailure;
  }
  size_t blocks = length / kBlockBytes;
  TWholeFile output(NewOutput(blocks * kBlockSampleBytes));
  if (output == nullptr || gIMACodecHooks.expand == nullptr) return kExitFailure;
  if (blocks > 0) gIMACodecHooks.expand(input.get(), output.get(), blocks);
  return WriteWhole(outputPath, output.get(), blocks * kBlockSampleBytes);
}

int RunIMACompress(const char* inputPath, const char* outputPath) {
  size_t length = 0;
  TWholeFile input(ReadWhole(inputPath, &length));
  if (input == nullptr || length % kBlockSampleBytes != 0) {
    std::fprintf(stderr, "%s: %s is not whole blocks of 16-bit samples\n", kToolName, inputPath);
    return kExitFailure;
  }
  size_t blocks = length / kBlockSampleBytes;
  TWholeFile output(NewOutput(blocks * kBlockBytes));
  if (output == nullptr || gIMACodecHooks.compress == nullptr) return kExitFailure;
  if (blocks > 0) gIMACodecHooks.compress(input.get(), output.get(), length / kSampleBytes);
  return WriteWhole(outputPath, output.get(), blocks * kBlockBytes);
}
