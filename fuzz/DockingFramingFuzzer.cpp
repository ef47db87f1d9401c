// Fuzzes the docking message reader over bytes from a desktop: headers found after stray bytes or read
// strictly, the data read, discarded or taken as keyboard text, the padding consumed. Any input ends in
// the docker's own errors (a long error, or the pipe's short read at the input's end) and never reads
// outside the input or allocates what a length announces. With mode bit 4 the messages are read as a
// script reads them: whole (4 bytes as an integer, longer data as a streamed object) or header first,
// then a raw piece and the rest discarded.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "base/Exceptions.h"
#include "base/Pipe.h"
#include "comms/docking/Docker.h"
#include "fuzz/FuzzObjectHeap.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace {

// The input as a pipe: reading past its end throws the pipe's short-read error.
class InputPipe : public CPipe {
 public:
  InputPipe(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return static_cast<long>(fAt); }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  void ReadChunk(void* p, long& n, unsigned char& eof) override {
    if (fAt >= fSize) ThrowPipeError(-14007);
    size_t count = static_cast<size_t>(n) < fSize - fAt ? static_cast<size_t>(n) : fSize - fAt;
    auto* bytes = static_cast<uint8_t*>(p);
    for (size_t k = 0; k < count; ++k)
      bytes[k] = fData[fAt + k];
    fAt += count;
    n = static_cast<long>(count);
    eof = fAt >= fSize ? 1 : 0;
  }
  void WriteChunk(const void*, long, unsigned char) override {}
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override {}
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}

 private:
  const uint8_t* fData;
  size_t fSize;
  size_t fAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    MakeFuzzObjectHeap();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  InputPipe pipe(data + 1, size - 1);
  TDocker docker;
  docker.SetPipe(&pipe);
  docker.ProtocolInit(kDockFirstWord, kDockSecondWord);
  TExceptionHandler handler;
  handler.Run([&] {
    for (int messages = 0; messages < 64; ++messages) {
      if ((mode & 4) != 0) {
        // The script reads record their errors; a failed one ends the session.
        docker.MarkSessionOpen();
        RefVar frame;
        const bool headerOnly = (mode & 8) != 0;
        docker.ReadCommand(&frame, headerOnly, (mode & 16) != 0);
        if (headerOnly && !docker.Finished()) {
          RefVar binaryClass(Intern("binary"));
          RefVar piece(AllocateBinary(binaryClass, 8));
          long count = static_cast<long>(mode >> 5) + 1;
          docker.ReadBytes(&count, piece);
          docker.FlushCommandData();
        }
        if (docker.Finished()) break;
        continue;
      }
      if ((mode & 1) != 0) {
        unsigned long command = 0;
        unsigned long length = 0;
        docker.FindDockerHeader(&command, &length);
      }
      docker.ReadHeader();
      const unsigned long length = docker.CurrentLength();
      if ((mode & 2) != 0 && length <= 4096) {
        Ptr text = docker.ReadString(length);
        if (text != nullptr) DisposPtr(text);
      } else {
        docker.FlushCommand();
      }
    }
  });
  docker.SetPipe(nullptr);
  return 0;
}
