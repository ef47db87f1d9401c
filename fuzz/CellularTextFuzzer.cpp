// Fuzzes the cellular module's text readers with any line from the module: the "+CMGR:" header reader,
// the time-stamp reader, UCS2 hexadecimal to UTF-8, UTF-8 to UCS2 hexadecimal, the UCS2 body test and
// GSM-7 folding. Each output goes into a heap buffer of exactly the size given, so that a write past it
// is caught, and must be NUL-terminated inside it; UTF-8 written from UCS2 digits must convert back to
// the same digits.
//
// Input: byte 0 chooses the output sizes; the rest, up to its first NUL, is the line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/cellular/HostCellularCodecs.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Terminated(const std::vector<char>& buffer) {
  return std::memchr(buffer.data(), 0, buffer.size()) != nullptr;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t small = 1 + (data[0] & 0x0F);     // 1 to 16
  const size_t large = 1 + (data[0] >> 4) * 48;  // 1 to 721
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* text = line.c_str();

  std::vector<char> number(small, 'x');
  std::vector<char> stamp(large < 40 ? large : 40, 'x');
  int dcs = -2;
  HostCellularParseCMGR(text, number.data(), number.size(), stamp.data(), stamp.size(), &dcs);
  Check(Terminated(number) && Terminated(stamp));
  Check(dcs >= kHostCellNoCodingScheme);
  if (stamp[0] == 0 && stamp.size() > 1) Check(dcs == kHostCellNoCodingScheme);

  int64_t seconds = 0;
  int offset = 0;
  bool hasZone = false;
  if (HostCellularParseStamp(text, &seconds, &offset, &hasZone)) Check(hasZone || offset == 0);

  std::vector<char> utf8(large, 'x');
  if (HostCellularUCS2ToUTF8(text, utf8.data(), utf8.size())) {
    Check(Terminated(utf8));
    if (utf8[0] != 0) {
      std::vector<char> hex(2048, 'x');
      Check(HostCellularUTF8ToUCS2(utf8.data(), hex.data(), hex.size()));
      Check(Upper(line).compare(0, std::strlen(hex.data()), hex.data()) == 0);
    }
  }

  std::vector<char> hex(large, 'x');
  bool converted = HostCellularUTF8ToUCS2(text, hex.data(), hex.size());
  Check(Terminated(hex));
  const size_t digits = std::strlen(hex.data());
  Check(digits % 4 == 0);
  Check(!converted || digits > 0);
  if (digits > 0)
    Check(HostCellularBodyLooksUCS2(hex.data()) == (std::strpbrk(hex.data(), "ABCDEF") != nullptr));

  char folded[kHostCellGSM7Size];
  HostCellularFoldToGSM7(text, folded);
  const size_t foldedLength = strnlen(folded, sizeof folded);
  Check(foldedLength < sizeof folded);
  for (size_t i = 0; i < foldedLength; ++i)
    Check(static_cast<unsigned char>(folded[i]) < 0x80);
  return 0;
}
