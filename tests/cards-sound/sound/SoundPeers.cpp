// The sound tests' shared helpers.
#include "tests/cards-sound/sound/SoundPeers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>

// Converts samples to and from big-endian bytes, estimates the strength of a tone, and keeps a
// scratch directory where outside programs run through the shell. A test typically writes raw
// bytes, runs a program on them, then reads the result back for comparison.
Bytes BigSamples(const std::vector<int16_t>& samples) {
  Bytes bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t s : samples) {
    // Going through uint16_t keeps the shift free of sign bits: -2 becomes FF FE.
    bytes.push_back(static_cast<unsigned char>(static_cast<uint16_t>(s) >> 8));
    bytes.push_back(static_cast<unsigned char>(s));
  }
  return bytes;
}

std::vector<int16_t> FromBig(const Bytes& bytes) {
  std::vector<int16_t> samples;
  samples.reserve(bytes.size() / 2);
  // Testing k + 1 drops an odd last byte and avoids the wrap that size() - 1 would give on empty
  // input.
  for (size_t k = 0; k + 1 < bytes.size(); k += 2)
    samples.push_back(static_cast<int16_t>(bytes[k] << 8 | bytes[k + 1]));
  return samples;
}

double GoertzelPower(const std::vector<int16_t>& samples, double frequency, double rate) {
  double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0;
  double s2 = 0;
  for (int16_t x : samples) {
    double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // Dividing once by the count still lets a steady tone's result grow with length, so compare runs
  // of equal length.
  return samples.empty() ? 0 : power / static_cast<double>(samples.size());
}

double StrongestFrequency(const std::vector<int16_t>& samples, double rate, double low, double high,
                          double step) {
  double best = low;
  double bestPower = -1;
  for (double f = low; f <= high; f += step) {
    double power = GoertzelPower(samples, f, rate);
    // The strict comparison keeps the lowest frequency on a tie; starting from -1 lets even
    // silence replace the initial value.
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

PeerDirectory::PeerDirectory() {
  // The process id separates parallel test processes, the counter separates directories within
  // one.
  static std::atomic<int> sCount{0};
  fDirectory = ::testing::TempDir() + "sound-" + std::to_string(getpid()) + "-" + std::to_string(sCount++);
  std::system(("mkdir -p " + fDirectory).c_str());
}

PeerDirectory::~PeerDirectory() {
  std::system(("rm -rf " + fDirectory).c_str());
}

void PeerDirectory::Write(const std::string& name, const Bytes& bytes) const {
  std::ofstream(Path(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes PeerDirectory::Read(const std::string& name) const {
  // A file that cannot be opened reads as empty bytes.
  std::ifstream in(Path(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  return Bytes(s.begin(), s.end());
}

int PeerDirectory::Run(const std::string& command) const {
  // Each run overwrites stderr.txt, so read it before the next command.
  return std::system(("cd " + fDirectory + " && " + command + " 2> stderr.txt").c_str());
}

int PeerDirectory::FFmpeg(const std::string& arguments) const {
  return Run("ffmpeg -nostdin -v error -y " + arguments);
}

bool HasProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " > /dev/null").c_str()) == 0;
}
