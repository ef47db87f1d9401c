// Fuzzes the PAP printer-status reader with any bytes as the counted status string a printer sends (a
// length byte and up to 255 bytes, read from a 256-byte buffer as the network driver holds it) and as
// a plain text; the answer must be one of the printing codes the table gives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "printing/PSPrinter.h"

namespace {

class TFuzzPAPDriver : public TPSPAPDriver {
 public:
  long Open() override { return 0; }
  long Close(unsigned char) override { return 0; }
  long GetStatus() override { return 0; }
  long SendPSText(char*, unsigned long&, unsigned char) override { return 0; }
  long SendPSBinary(char*, unsigned long, unsigned long&) override { return 0; }
};

bool Known(long code) {
  return code == 0 || (code <= -44000 && code >= -44006) || code == -44102 ||
         (code <= -44104 && code >= -44107);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzPAPDriver driver;
  unsigned char counted[256] = {};
  std::memcpy(counted, data, size < sizeof counted ? size : sizeof counted);
  const unsigned char flag = size > 256 ? data[256] & 1 : 0;
  if (!Known(driver.InterpretPAPStatusString(counted, flag))) __builtin_trap();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!Known(driver.InterpretPAPString(text.c_str(), flag))) __builtin_trap();
  return 0;
}
