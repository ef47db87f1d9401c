// Scripts run in the network printers' script-world tests, and their values as the tests read them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/Exceptions.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "printing/network/HostDNSSD.h"
#include "printing/network/PrinterInstallation.h"

namespace script_values {

// Runs a script at top level; an exception fails the test with its name and code and answers the
// symbol 'thrown.
inline Ref Run(const std::string& source) {
  RefVar result;
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    RefVar text(MakeString(source.c_str()));
    RefVar block(ParseString(text));
    RefVar context(gVarFrame);
    result = InterpretBlock(block, context);
  });
  if (thrown != nullptr) {
    ADD_FAILURE() << source << ": " << (thrown->name != nullptr ? thrown->name : "?") << " "
                  << GetExceptionErr(thrown);
    return Intern("thrown");
  }
  return result.Get();
}

// A value as the tests read it: strings quoted, symbols with a quote, arrays and frames with their
// slots in order.
inline std::string Text(Ref value) {
  if (ISNIL(value)) return "nil";
  if (value == TRUEREF) return "true";
  if (ISINT(value)) return std::to_string(RINT(value));
  if (IsSymbol(value)) return std::string("'") + SymbolName(value);
  if (IsString(value)) return "\"" + UTF8OfString(value, 1000) + "\"";
  RefVar held(value);
  if (IsArray(value)) {
    std::string out = "[";
    for (long k = 0; k < Length(held); ++k)
      out += (k > 0 ? ", " : "") + Text(GetArraySlotRef(value, k));
    return out + "]";
  }
  if (IsFrame(value)) {
    std::string out = "{";
    for (TObjectIterator it(held); !it.Done(); it.Next())
      out += (out.size() > 1 ? ", " : "") + std::string(SymbolName(it.Tag())) + ": " + Text(it.Value());
    return out + "}";
  }
  return "?";
}

inline std::string Print(const std::string& source) {
  return Text(Run(source));
}

// The panel's tests' printers found (Office in PostScript and HP PCL, Hall and Attic in PostScript),
// then the panel installed as printer installation installs it; what that wrote on standard error.
inline std::string InstallPanelFindingThreePrinters() {
  HostDNSSDInject(
      "Office|ipp://10.0.0.5:631/ipp/print|ps,pcl;Hall|ipp://10.0.0.6/ipp/print|ps;"
      "Attic|ipp://10.0.0.7/ipp/print|ps");
  HostDNSSDStart();
  testing::internal::CaptureStderr();
  HostInstallNetworkPrinters();
  return testing::internal::GetCapturedStderr();
}

}  // namespace script_values
