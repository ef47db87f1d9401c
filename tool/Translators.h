// The read-eval-print loop's pluggable ends: input translators produce compiled code blocks, output
// translators (objects/REPOutput.h) consume objects and formatted text. Both are protocol classes, so
// other channels can supply their own; this file holds the interface of the input side and the null
// and standard-I/O implementations of both.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/Protocols.h"
#include "objects/REPOutput.h"
#include "objects/Ref.h"

class PInTranslator : public TProtocol {
 public:
  // An instance of the named implementation through the class registry; null when none is registered.
  static PInTranslator* New(const char* implementation) {
    return NewProtocolByName<PInTranslator>("PInTranslator", implementation);
  }

  // 0 for success, else an error code.
  virtual long Init(void* settings) = 0;
  // A time (signed); 0 when the translator needs no idle time.
  virtual long Idle() = 0;
  // True while more input may come.
  virtual bool FrameAvailable() = 0;
  // The next compiled code block, or NIL.
  virtual Ref ProduceFrame(int unused) = 0;
};

// The current input translator, or null.
extern PInTranslator* gREPin;

class PNullInTranslator : public PInTranslator {
 public:
  static const TClassInfo kClassInfo;
  long Init(void* settings) override { return 0; }
  long Idle() override { return 0; }
  bool FrameAvailable() override { return false; }
  Ref ProduceFrame(int unused) override { return NILREF; }
};

// The settings record of the standard-I/O input translator.
struct SStdioInSettings {
  std::FILE* input;
  intptr_t reserved;  // copied and not read again
  long bufferSize;    // the line buffer's size; below 2 no line is read (a line is read whole, however long)
};
constexpr long kREPLineBufferSize = 4096;

// Reads a line at a time from a host stream and compiles each line on its own; the line is UTF-8
// source text (see `HostSourceStringOfUTF8`).
class PStdioInTranslator : public PInTranslator {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  // Copies the stream, allocates the line buffer; throws "evt.ex.outofmem" when it cannot be had.
  long Init(void* settings) override;
  long Idle() override { return 0; }
  bool FrameAvailable() override;
  Ref ProduceFrame(int unused) override;

 private:
  std::FILE* fInput;
  intptr_t fReserved;
  char* fLine;
  long fBufferSize;
};

// Prints nothing. While a break loop runs, `Idle` ends it, so that a break loop without an output
// does not wait for input that nobody is shown a reason to give.
class PNullOutTranslator : public POutTranslator {
 public:
  static const TClassInfo kClassInfo;
  long Init(void* settings) override;
  long Idle() override;
  void ConsumeFrame(const RefVar& object, int depth, long indent) override {}
  void Flush() override {}
  void Prompt(int level) override {}
  long Print(const char* format, ...) override { return 0; }
  void Putc(int character) override {}
  void EnterBreakLoop(int level) override;
  void ExitBreakLoop() override;
  void StackTrace(void* interpreter) override {}
  void ExceptionNotify(Exception* exception) override {}

 private:
  unsigned char fInBreakLoop;
};

// The size of the buffer that `Print` formats into before it needs the heap.
constexpr long kREPPrintBufferSize = 1024;

// Writes to a host stream, every carriage return as a line feed. Without a stream it does nothing.
class PStdioOutTranslator : public POutTranslator {
 public:
  static const TClassInfo kClassInfo;
  void New();

  // settings points to the output stream (a null settings pointer: no stream).
  long Init(void* settings) override;
  long Idle() override { return 0; }
  void ConsumeFrame(const RefVar& object, int depth, long indent) override;
  // Flushes the stream; a failure throws "evt.ex.translator" with -1.
  void Flush() override;
  void Prompt(int level) override {}
  long Print(const char* format, ...) override;
  void Putc(int character) override;
  void EnterBreakLoop(int level) override;
  void ExitBreakLoop() override;
  void StackTrace(void* interpreter) override;
  void ExceptionNotify(Exception* exception) override;

 private:
  std::FILE* fOutput;
};

// Registers the four implementations with the class registry when one runs.
void RegisterREPTranslators();
// Make a null translator (by name when a registry runs, else from its class record), initialise it
// and store it through out: 0; -1 for a null out; the memory error (out's target null); or Init's
// error (the translator deleted, out's target null).
long CreateNullInTranslator(PInTranslator** out);
long CreateNullOutTranslator(POutTranslator** out);
// The same, answering the new translator or null; the globals are not touched.
PInTranslator* InitREPIn();
POutTranslator* InitREPOut();
// A new translator of the implementation, by name when a registry runs, else from the record.
PInTranslator* MakeInTranslator(const TClassInfo& record);
POutTranslator* MakeOutTranslator(const TClassInfo& record);
