// What the sound tests share: big-endian sample buffers, a Goertzel power estimate, and a scratch
// directory in which the independent programs (ffmpeg, sox) run on raw files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes BigSamples(const std::vector<int16_t>& samples);
std::vector<int16_t> FromBig(const Bytes& bytes);

// The power of one frequency in a run of samples (Goertzel), per sample.
double GoertzelPower(const std::vector<int16_t>& samples, double frequency, double rate);
// The frequency between low and high (in steps of step Hz) with the most power.
double StrongestFrequency(const std::vector<int16_t>& samples, double rate, double low, double high,
                          double step);

// A directory of its own for one test, removed afterwards.
class PeerDirectory {
 public:
  PeerDirectory();
  ~PeerDirectory();
  PeerDirectory(const PeerDirectory&) = delete;
  PeerDirectory& operator=(const PeerDirectory&) = delete;

  std::string Path(const std::string& name) const { return fDirectory + "/" + name; }
  void Write(const std::string& name, const Bytes& bytes) const;
  Bytes Read(const std::string& name) const;
  // Runs a command in the directory; its exit status. Standard error is kept in "stderr.txt".
  int Run(const std::string& command) const;
  // ffmpeg, quietly, with these arguments.
  int FFmpeg(const std::string& arguments) const;

 private:
  std::string fDirectory;
};

// True when the program is installed; the tests that need one fail with a pointer to install-deps.
bool HasProgram(const char* name);
