// The veltorscript command-line program: everything it does is in tool/CommandLine.cpp.
#include "tool/CommandLine.h"

int main(int argc, char** argv) {
  return VeltorScriptMain(argc, argv);
}
