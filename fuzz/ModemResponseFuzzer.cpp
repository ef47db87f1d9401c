// Fuzzes the modem's response reader and parser with bytes from the line: any bytes give lines of at
// most 255 characters, each parsed under every service class into a known result code and reply data
// that stays inside its 40 bytes; the capability list and field readers take the same lines; and the
// modem dialogues take every line as the answer to the command of each of their steps.
//
// Input: byte 0 chooses the dialogue settings; the rest is the line.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "comms/modem/ModemDialogues.h"
#include "comms/modem/ModemEngine.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool KnownCode(long code) {
  if (code == kModemErrErrorResponse) return true;
  if (code < 0 || code > kRspText) return false;
  for (const ModemRspEntry* entry = kModemRspParseTable; entry->text != nullptr; ++entry)
    if (entry->code == code) return true;
  return code == kRspText || code == kRspFET20 || code == kRspFHR20 || code == kRspFHT20;
}

void TakeLine(const char* line, uint8_t settings) {
  Check(std::strlen(line) <= 255);
  static const unsigned long kClasses[] = {0, kServiceClassData, kServiceClass1, kServiceClass2,
                                           kServiceClass20};
  for (unsigned long serviceClass : kClasses) {
    ModemParsedRsp parsed;
    unsigned long speed = 0;
    ParseResultLine(line, serviceClass, parsed, speed);
    Check(KnownCode(parsed.code));
    Check(parsed.code != kRspConnectSpeed);
    if (parsed.code == kRspText) Check(std::memchr(parsed.data, 0, kModemReplyDataSize) != nullptr);
    if (parsed.code == kRspFCSI || parsed.code == kRspFTSI)
      Check(strnlen(reinterpret_cast<const char*>(parsed.data), kModemReplyDataSize) <= kModemStringArgMax);
    long error = CheckForErrorResult(parsed.code);
    Check(error == 0 || (error >= kModemErrUnexpected && error <= kModemErrNoDialTone));
  }
  Check(C1GetCapExtractResult(line, true) < 16);
  Check(C1GetCapExtractResult(line, false) < 8192);
  uint8_t fields[8];
  long dis = C2ParseDIS(line, fields);
  Check(dis == 0 || dis == kModemErrErrorResponse);
  FuzzModemDialogues(line, settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  ModemLineReader reader;
  for (size_t i = 1; i < size; ++i)
    if (reader.Take(data[i]) == ModemLineReader::kLine) TakeLine(reader.Line(), settings);
  return 0;
}
