// Fuzzes the printer discovery's reader of multicast DNS responses: any bytes as one to four datagrams
// of one query (the first byte gives how many; the datagrams share the rest in equal parts, each with
// its own source address), the records read through names, compression pointers and record data that
// may lie, and the found printers built from what survives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "printing/network/HostDNSSD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int packets = 1 + data[0] % 4;
  const size_t each = (size - 1) / static_cast<size_t>(packets);
  // Exact copies, so that the sanitizers see any read past a datagram.
  std::vector<std::vector<unsigned char>> copies;
  std::vector<const unsigned char*> starts;
  std::vector<unsigned int> lengths;
  std::vector<unsigned int> sources;
  for (int k = 0; k < packets; ++k) {
    const uint8_t* from = data + 1 + static_cast<size_t>(k) * each;
    const size_t length = k + 1 == packets ? size - 1 - static_cast<size_t>(k) * each : each;
    copies.emplace_back(from, from + length);
  }
  for (int k = 0; k < packets; ++k) {
    starts.push_back(copies[static_cast<size_t>(k)].data());
    lengths.push_back(static_cast<unsigned int>(copies[static_cast<size_t>(k)].size()));
    sources.push_back(0x0100000Au + static_cast<unsigned int>(k) * 0x01000000u);
    sources.push_back(0);
  }
  const int seen = HostDNSSDTakeMDNSAnswers(starts.data(), lengths.data(), sources.data(), packets);
  if (seen < 0 || seen > 32) __builtin_trap();
  // Every record listed is whole: its texts end within their fields.
  HostDNSSDPrinter printer;
  for (int k = 0; HostDNSSDGet(k, &printer); ++k) {
    if (std::memchr(printer.name, 0, sizeof printer.name) == nullptr) __builtin_trap();
    if (std::memchr(printer.uri, 0, sizeof printer.uri) == nullptr) __builtin_trap();
  }
  // The list keeps at most 64 records across runs: empty it so each input starts afresh.
  HostDNSSDForget();
  return 0;
}
