// The veltorscript command-line program: everything it does is in tool/CommandLine.cpp. The program
// is where the subsystems meet: it hands the tool, which sits below the sound subsystem, the IMA codec
// for its conversions.
#include "cards-sound/IMAADPCM.h"
#include "tool/CommandLine.h"
#include "tool/IMAConversions.h"

namespace {

void ExpandMono(const unsigned char* blocks, unsigned char* samples, unsigned long blockCount) {
  IMAState state;
  ExpandIMA(reinterpret_cast<const signed char*>(blocks), samples, &state, blockCount, 1, kIMALin16Mono);
}

void CompressMono(const unsigned char* samples, unsigned char* blocks, unsigned long sampleCount) {
  IMAState state;
  CompressIMA(reinterpret_cast<const short*>(samples), reinterpret_cast<signed char*>(blocks), sampleCount,
              &state, 1, 0);
}

}  // namespace

int main(int argc, char** argv) {
  gIMACodecHooks = {ExpandMono, CompressMono};
  return VeltorScriptMain(argc, argv);
}
