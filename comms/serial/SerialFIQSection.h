// Keeps the serial interrupt handlers out for a scope: the tools and their chip callbacks share the
// buffers and state words that these sections guard.
#pragma once

#include "kernel/host/HostMachine.h"

class TSerialFIQSection {
 public:
  TSerialFIQSection() { EnterFIQAtomic(); }
  ~TSerialFIQSection() { ExitFIQAtomic(); }
  TSerialFIQSection(const TSerialFIQSection&) = delete;
  TSerialFIQSection& operator=(const TSerialFIQSection&) = delete;
};
