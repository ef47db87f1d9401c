// The entry points of a fuzz program (veltor_fuzzers_<library>), which holds the fuzz targets of one
// library. The target is the one named by VELTOR_FUZZ_TARGET or, without it, by the name the program was
// started by (each target's name is a link to its program, so `fuzz/import_fuzzer corpus/` runs the
// importer's target).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct FuzzTarget {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
  int (*init)(int* argc, char*** argv);
};

}  // namespace

// The targets' renamed entry points and kFuzzTargets, written by fuzz/CMakeLists.txt.
#include "FuzzTargetTable.inc"

namespace {

int (*gRun)(const uint8_t* data, size_t size) = nullptr;

const char* TargetName(const char* programPath) {
  const char* chosen = std::getenv("VELTOR_FUZZ_TARGET");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  const char* slash = std::strrchr(programPath, '/');
  return slash != nullptr ? slash + 1 : programPath;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* name = TargetName((*argv)[0]);
  for (const FuzzTarget& target : kFuzzTargets) {
    if (std::strcmp(target.name, name) != 0) continue;
    gRun = target.run;
    return target.init != nullptr ? target.init(argc, argv) : 0;
  }
  std::fprintf(stderr, "no fuzz target \"%s\"; run one of these names (or set VELTOR_FUZZ_TARGET):\n", name);
  for (const FuzzTarget& target : kFuzzTargets)
    std::fprintf(stderr, "  %s\n", target.name);
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return gRun(data, size);
}
