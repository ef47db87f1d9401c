/*
 * Turns docking commands into big-endian header bytes on a pipe and parses such bytes back.
 * ProtocolInit has to supply the two magic words and SetPipe the pipe before a header can move;
 * without a pipe the call fails with kDockErrNotConnected. ReadDockerHeader expects a header at
 * the current position, while FindDockerHeader hunts for one in a stream that is out of step. Both
 * read through ReadExactly, so a header that arrives in pieces is complete before it is parsed.
 */
#include "comms/docking/EzPipeProtocol.h"

#include <cstdio>
#include <cstdlib>

#include "base/Exceptions.h"
#include "comms/docking/DockErrors.h"

namespace {

// -1 until first used, then 1 or 0.
int gDockTrace = -1;

void PutWord(unsigned char* at, unsigned long word) {
  at[0] = static_cast<unsigned char>(word >> 24);
  at[1] = static_cast<unsigned char>(word >> 16);
  at[2] = static_cast<unsigned char>(word >> 8);
  at[3] = static_cast<unsigned char>(word);
}

unsigned long GetWord(const unsigned char* at) {
  return (static_cast<unsigned long>(at[0]) << 24) | (static_cast<unsigned long>(at[1]) << 16) |
         (static_cast<unsigned long>(at[2]) << 8) | at[3];
}

void TraceHeader(const char* direction, unsigned long command, unsigned long length) {
  std::fprintf(stderr, "[dock] %s %c%c%c%c (%lu)\n", direction, static_cast<char>(command >> 24),
               static_cast<char>(command >> 16), static_cast<char>(command >> 8), static_cast<char>(command),
               length);
}

// Reads exactly `count` bytes; a pipe that ends early throws its own error.
void ReadExactly(CPipe* pipe, unsigned char* bytes, long count) {
  long done = 0;
  while (done < count) {
    // ReadChunk gets the count still wanted and n comes back as the count delivered: if 5 of 8
    // bytes arrive, the next turn asks for 3. A count of 0 or less must throw, since the loop
    // could then never reach its end.
    long n = count - done;
    unsigned char eof = 0;
    pipe->ReadChunk(bytes + done, n, eof);
    if (n <= 0) ThrowPipeError(-14007);
    done += n;
  }
}

// The pipe of a protocol that has one; a docker that never connected has none, and any message it would
// send or read fails as a transfer without a connection does.
CPipe* ConnectedPipe(CPipe* pipe) {
  if (pipe == nullptr) ThrowPipeError(kDockErrNotConnected);
  return pipe;
}

}  // namespace

bool DockTraceOn() {
  if (gDockTrace < 0) gDockTrace = std::getenv("VELTOR_TRACE_DOCK") != nullptr ? 1 : 0;
  return gDockTrace == 1;
}

void ResetDockTrace() {
  gDockTrace = -1;
}

void TEzPipeProtocol::ProtocolInit(unsigned long firstWord, unsigned long secondWord) {
  fFirstWord = firstWord;
  fSecondWord = secondWord;
}

long TEzPipeProtocol::WriteDockerHeader(unsigned long command, bool flushNow) {
  unsigned char header[kDockHeaderSize] = {};
  PutWord(header, fFirstWord);
  PutWord(header + 4, fSecondWord);
  PutWord(header + 8, command);
  CPipe* pipe = ConnectedPipe(fPipe);
  if (DockTraceOn()) TraceHeader("->", command, 0);
  // The array starts zeroed, so the flushed form sends a length of 0 without writing one.
  pipe->WriteChunk(header, flushNow ? kDockHeaderSize : kDockHeaderSize - 4, 0);
  if (flushNow) pipe->FlushWrite();
  return 0;
}

void TEzPipeProtocol::ReadDockerHeader(unsigned long* command, unsigned long* length) {
  unsigned char words[8];
  ReadExactly(ConnectedPipe(fPipe), words, 8);
  if (GetWord(words) != fFirstWord || GetWord(words + 4) != fSecondWord)
    Throw(kExLongError, reinterpret_cast<void*>(static_cast<intptr_t>(kDockErrBadHeader)), nullptr);
  // Read only once the magic words match; a mismatch has by then consumed 8 bytes and leaves both
  // outputs untouched.
  ReadExactly(fPipe, words, 8);
  *command = GetWord(words);
  *length = GetWord(words + 4);
  if (DockTraceOn()) TraceHeader("<-", *command, *length);
}

long TEzPipeProtocol::FindDockerHeader(unsigned long* command, unsigned long* length) {
  unsigned char window[8];
  ReadExactly(ConnectedPipe(fPipe), window, 8);
  while (GetWord(window) != fFirstWord || GetWord(window + 4) != fSecondWord) {
    // Dropping one byte at a time keeps every alignment in view: a header behind 3 stray bytes is
    // found after 3 shifts.
    for (int k = 0; k < 7; ++k)
      window[k] = window[k + 1];
    ReadExactly(fPipe, window + 7, 1);
  }
  ReadExactly(fPipe, window, 8);
  *command = GetWord(window);
  *length = GetWord(window + 4);
  return 0;
}
