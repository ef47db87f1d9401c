// Fuzzes the streamed object reader (`TObjectReader`) over any bytes, with functions allowed and
// refused: it either throws its own exception or answers a graph that can be walked as other code
// walks objects, that streams to exactly `Size` bytes, and that reads back to the same graph.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "base/PtrPipe.h"
#include "fuzz/FuzzObjectHeap.h"
#include "interpreter/Functions.h"
#include "objects/Objects.h"
#include "stores/StreamedObjects.h"
#include "tests/stores/GraphMatcher.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsOwnException(const Exception* e) {
  return Subexception(e->name, "evt.ex.fr") || Subexception(e->name, "evt.ex.pipe") ||
         Subexception(e->name, "evt.ex.abt.stack") || Subexception(e->name, "evt.ex.outofmem");
}

// Streams the graph, checking the size, and reads it back.
Ref RoundTrip(const RefVar& graph) {
  CPtrPipe sizing;
  TObjectWriter counter(graph, sizing, 0);
  long size = counter.Size();
  std::string bytes(static_cast<size_t>(size), '\0');
  CPtrPipe out;
  out.Init(bytes.data(), size, false);
  TObjectWriter writer(graph, out, 0);
  writer.Write();
  Check(out.WritePosition() == size);
  CPtrPipe in;
  in.Init(bytes.data(), size, false);
  TObjectReader reader(in);
  return reader.Read();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string copy(reinterpret_cast<const char*>(data), size);
  for (bool allowFunctions : {true, false}) {
    RefVar graph;
    TExceptionHandler handler;
    Exception* e = handler.Run([&] {
      CPtrPipe pipe;
      pipe.Init(copy.data(), static_cast<long>(size), false);
      TObjectReader reader(pipe);
      reader.SetAllowFunctions(allowFunctions ? 1 : 0);
      graph = reader.Read();
    });
    if (e != nullptr) {
      Check(IsOwnException(e));
      continue;
    }
    WalkGraph(graph);
    TExceptionHandler again;
    RefVar back;
    Exception* failed = again.Run([&] { back = RoundTrip(graph); });
    // Only the heap may run out; nothing the reader accepted may fail to stream or read back.
    if (failed != nullptr) {
      Check(Subexception(failed->name, "evt.ex.outofmem"));
      continue;
    }
    Check(GraphMatcher(GraphRules{}).Match(graph, back).empty());
  }
  return 0;
}
