// The read-eval-print loop's output translator, as the object system and the interpreter see it: a
// place to print diagnostics (the collector's verbose lines, heap dumps, trace lines, stack traces).
// The compiler and command-line tool provide the real translators; while `gREPout` is null nothing is
// printed. A "\r" in the text ends a line.
#pragma once

class RefVar;
struct Exception;

class POutTranslator {
 public:
  virtual ~POutTranslator() = default;
  virtual void Print(const char* format, ...) = 0;
  // Prints one script object in its printed form at the given depth of indentation. The object
  // printer's translators override it; this one prints nothing.
  virtual void ConsumeFrame(const RefVar& object, int flags, long depth) {}
  // Prints the activations of the given interpreter (a `TInterpreter*`), newest first.
  virtual void StackTrace(void* interpreter) {}
  // Announces an exception to the developer before the break loop is entered.
  virtual void ExceptionNotify(Exception* exception) {}
};

extern POutTranslator* gREPout;
