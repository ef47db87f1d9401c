// Fuzzes the IPP client's readers of what a printer or a user hands it: any bytes as an HTTP answer,
// whole and in sixteen prefixes, with and without the end of the connection, and the same bytes as a
// printer URI. The first byte picks how the rest is read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "printing/network/IPPClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  // An exact copy, so that the sanitizers see any read past the bytes given.
  std::vector<unsigned char> bytes(data + 1, data + size);
  HostIPPResponse answer;
  for (bool complete : {false, true}) {
    int result = HostIPPParseResponse(bytes.data(), bytes.size(), complete, &answer);
    if (result < -1 || result > 1 || (complete && result == 0)) __builtin_trap();
    if (result == 1) {
      if (std::strlen(answer.reasons) >= sizeof answer.reasons) __builtin_trap();
      HostIPPPrinterCondition(&answer);
      HostIPPJobResult(result, &answer);
      HostIPPStatusName(answer.ippStatus);
    }
  }
  if (mode & 1) {
    for (size_t n = 0; n < bytes.size(); n += bytes.size() / 16 + 1) {
      std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
      HostIPPParseResponse(prefix.data(), prefix.size(), (mode & 2) != 0, &answer);
    }
  }
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  HostIPPURI uri;
  if (HostIPPParseURI(text.c_str(), &uri)) {
    if (uri.host[0] == 0 || std::strlen(uri.host) > 255 || uri.path[0] != '/' || uri.port == 0)
      __builtin_trap();
    char header[1024];
    HostIPPHTTPHeader(&uri, header, sizeof header);
    unsigned char request[1024];
    HostIPPGetPrinterState(text.c_str(), 1, request, sizeof request);
  }
  HasReason(text.c_str(), "media-empty");
  return 0;
}
