// The veltorscript program that the tool tests run: the one the environment's VELTORSCRIPT_PROGRAM
// names, else the one this test program was built beside.
#pragma once

#include <cstdlib>
#include <string>

namespace veltorscript_program {

inline std::string Path() {
  const char* named = std::getenv("VELTORSCRIPT_PROGRAM");
  return named != nullptr && *named != '\0' ? std::string(named) : std::string(VELTORSCRIPT_PROGRAM);
}

}  // namespace veltorscript_program
