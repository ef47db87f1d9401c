// The read-eval-print loop's output translator, as the object system sees it: a place to print
// diagnostics (the collector's verbose lines, heap dumps). The compiler and command-line tool provide
// the real translators; while `gREPout` is null nothing is printed. A "\r" in the text ends a line.
#pragma once

class POutTranslator {
 public:
  virtual ~POutTranslator() = default;
  virtual void Print(const char* format, ...) = 0;
};

extern POutTranslator* gREPout;
