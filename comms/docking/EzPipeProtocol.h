// Docking message framing: every message, both ways, is a 16-byte header and its data, padded with
// zero bytes to a multiple of 4. `TEzPipeProtocol` writes, reads and finds headers on a pipe and prints
// the "[dock] " trace of each header. It never allocates; a wrong header is a long error -28016.
//
//   offset  size  field
//   0       4     first magic word 'velt'
//   4       4     second magic word 'dock' (the nub uses its own)
//   8       4     command, a four-character code
//   12      4     length of the data that follows, not counting its padding
//
// All words are big-endian; the data's numbers are 32-bit big-endian too.
#pragma once

#include "base/Pipe.h"

constexpr unsigned long DockCode(const char (&code)[5]) {
  return (static_cast<unsigned long>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<unsigned long>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<unsigned long>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<unsigned long>(static_cast<unsigned char>(code[3]));
}

constexpr unsigned long kDockFirstWord = DockCode("velt");
constexpr unsigned long kDockSecondWord = DockCode("dock");
constexpr unsigned long kDockHeaderSize = 16;
// A length that stands for an unspecified one (a script's read of data of unknown size).
constexpr unsigned long kDockUnspecifiedLength = 0xFFFFFFFF;

// The zero bytes that follow `length` data bytes.
constexpr unsigned long DockPadding(unsigned long length) {
  return (4 - (length & 3)) & 3;
}

// Whether "[dock] " trace lines are printed: `VELTOR_TRACE_DOCK` exists (even empty), read once.
bool DockTraceOn();
// Forgets the switch so that the next use reads the environment again (tests only).
void ResetDockTrace();

class TEzPipeProtocol {
 public:
  TEzPipeProtocol() = default;

  void ProtocolInit(unsigned long firstWord, unsigned long secondWord);
  // With `flushNow` the whole 16-byte message of a command without data, flushed; without it only the
  // first 12 bytes, the caller writing the length, data and padding next.
  long WriteDockerHeader(unsigned long command, bool flushNow);
  long SendDockerHeader(unsigned long command, bool flushNow) { return WriteDockerHeader(command, flushNow); }
  // Throws "evt.ex.longerror" -28016 when the magic words are wrong.
  void ReadDockerHeader(unsigned long* command, unsigned long* length);
  // Skips bytes until the two magic words, then reads the command and length; no trace line.
  long FindDockerHeader(unsigned long* command, unsigned long* length);

  CPipe* Pipe() const { return fPipe; }
  void SetPipe(CPipe* pipe) { fPipe = pipe; }

 protected:
  CPipe* fPipe = nullptr;
  unsigned long fFirstWord = 0;
  unsigned long fSecondWord = 0;
};
