// The veltorscript command-line program: everything it does is in tool/CommandLine.cpp. The program
// is where the subsystems meet: it hands the tool, which sits below the sound subsystem, the IMA codec
// for its conversions.
#include "cards-sound/sound/IMAADPCM.h"
#include "tool/CommandLine.h"
#include "tool/IMAConversions.h"

int main(int argc, char** argv) {
  gIMACodecHooks = {ExpandIMAStream, CompressIMAStream};
  return VeltorScriptMain(argc, argv);
}
