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

// Reads the input, which must be whole units of inUnit bytes (else the complaint), converts it with
// code(input, output, units) into outUnit bytes per unit, and writes the output.
template <typename Code>
int Convert(const char* inputPath, const char* outputPath, size_t inUnit, size_t outUnit,
            const char* complaint, Code code) {
  size_t length = 0;
  TWholeFile input(ReadWhole(inputPath, &length));
  if (input == nullptr || length % inUnit != 0) {
    std::fprintf(stderr, "%s: %s %s\n", kToolName, inputPath, complaint);
    return kExitFailure;
  }
  size_t units = length / inUnit;
  TWholeFile output(static_cast<unsigned char*>(std::malloc(units > 0 ? units * outUnit : 1)));
  if (output == nullptr || !code(input.get(), output.get(), units)) return kExitFailure;
  return WriteWhole(outputPath, output.get(), units * outUnit);
}

}  // namespace

int RunIMAExpand(const char* inputPath, const char* outputPath) {
  return Convert(inputPath, outputPath, kBlockBytes, kBlockSampleBytes, "is not a run of IMA blocks",
                 [](const unsigned char* in, unsigned char* out, size_t blocks) {
                   if (gIMACodecHooks.expand == nullptr) return false;
                   if (blocks > 0) gIMACodecHooks.expand(in, out, blocks);
                   return true;
                 });
}

int RunIMACompress(const char* inputPath, const char* outputPath) {
  return Convert(inputPath, outputPath, kBlockSampleBytes, kBlockBytes,
                 "is not whole blocks of 16-bit samples",
                 [](const unsigned char* in, unsigned char* out, size_t blocks) {
                   if (gIMACodecHooks.compress == nullptr) return false;
                   if (blocks > 0) gIMACodecHooks.compress(in, out, blocks * kBlockSamples);
                   return true;
                 });
}
