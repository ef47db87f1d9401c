// Fuzzes the post-processing rules binaries that scripts can install: a binary that passes the check
// gets a header, and every own rule and every rule next to a few neighbours is looked up and run as a
// group of queues over a small word (four xrs, two letters). Nothing may read outside the binary, the
// xrs or the stack, and no queue may run for ever.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/PostRules.h"
#include "recognition/cursive-words/RuleInterpreter.h"
#include "recognition/dictionaries/CursiveResources.h"

namespace {

bool gHeapReady = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gHeapReady) {
    InitHostStandaloneHeap(16 * 1024 * 1024);
    gHeapReady = true;
  }
  std::vector<uint8_t> rules(data, data + size);
  Handle handle = CreatePDFHeader(rules.data(), static_cast<long>(rules.size()));
  if (handle == nullptr) return 0;
  auto* pdf = static_cast<PDFHeader*>(GetQuilPtr(handle));
  std::vector<xrd_el_type> xrs(4);
  xrdata_type xrd{4, 4, xrs.data()};
  RWGAliasList ppd[2]{};
  ppd[0].entry[0] = RWGAlias{1, kAliasMatched, {0, 0}};
  ppd[1].entry[0] = RWGAlias{3, kAliasMatched, {0, 0}};
  // Eight points and the pen lift that ends every trace of the evaluation.
  std::vector<int16_t> x = {10, 12, 15, 20, 22, 21, 18, 10, 0};
  std::vector<int16_t> y = {20, 14, 10, 12, 18, 25, 28, 22, -1};
  POST_PARAMS pp{};
  pp.pdf = pdf;
  pp.xrdata = &xrd;
  pp.ppd = ppd;
  pp.x = x.data();
  pp.y = y.data();
  pp.n_points = 8;
  pp.stack_bytes = 60;
  pp.prev_letters[0] = kPostNoLetter;
  pp.next_letters[0] = 1;
  pp.next_letters[1] = kPostNoLetter;
  const uint8_t* rule = nullptr;
  for (long c = 0; c < 256; ++c) {
    for (long v = 0; v < 32; ++v) {
      pp.next_context = 0;
      if (PDFGetRule(pdf->root, c, v, -1, 0, &rule)) CalculateGroupResult(&pp, rule, 1000);
      for (long n : {0L, long{'a'}, long{'e'}, 255L}) {
        pp.next_context = 1;
        if (PDFGetRule(pdf->root, c, v, n, v, &rule)) CalculateGroupResult(&pp, rule, 1000);
      }
    }
  }
  HWRMemoryFreeHandle(handle);
  return 0;
}
