// The read-eval-print loop's output translator: the one channel through which everything that prints
// for a user writes (the object printer, exception reports, stack traces, break loops, the collector's
// verbose lines, heap dumps). The command-line tool provides the null and standard-I/O translators;
// while `gREPout` is null nothing is printed. A "\r" in the text ends a line.
#pragma once

#include "base/Exceptions.h"
#include "base/Protocols.h"

class RefVar;

// The interface, operations in slot order. An implementation must give `Print`; the others do nothing
// (and answer 0) unless it overrides them, so an output that only prints text overrides `Print` alone.
class POutTranslator : public TProtocol {
 public:
  // An instance of the named implementation through the class registry; null when none is registered.
  static POutTranslator* New(const char* implementation) {
    return NewProtocolByName<POutTranslator>("POutTranslator", implementation);
  }
  virtual ~POutTranslator() = default;

  // 0 for success, else an error code.
  virtual long Init(void* settings) { return 0; }
  // A time (signed); 0 when the translator needs no idle time.
  virtual long Idle() { return 0; }
  // Prints an object in literal syntax at the output column indent.
  virtual void ConsumeFrame(const RefVar& object, int depth, long indent) {}
  virtual void Flush() {}
  virtual void Prompt(int level) {}
  // Prints formatted text (the read-eval-print formatter's directives) and answers the number of
  // characters of the formatted text.
  virtual long Print(const char* format, ...) = 0;
  virtual void Putc(int character) {}
  virtual void EnterBreakLoop(int level) {}
  virtual void ExitBreakLoop() {}
  virtual void StackTrace(void* interpreter) {}
  virtual void ExceptionNotify(Exception* exception) {}
};

// The current read-eval-print output translator.
extern POutTranslator* gREPout;
