// Running an independent program (netpbm, ImageMagick) from a graphics test and reading what it wrote.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// The command's standard output and error together; empty when it cannot be started.
inline std::string RunCommand(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  pclose(pipe);
  return output;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
