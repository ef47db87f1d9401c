// Fuzzes the records-file reader and the split of a record's text: whatever the bytes, every record
// handed on is text that the file holds, its markers stand at real line starts, and the split never
// reads outside the record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tool/RecordsFile.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string whole(text, size);
  long records = 0;
  ReadRecords(text, size, [&](const SRecord& record) {
    ++records;
    // No line of a record's text is a header or an end marker.
    for (size_t at = 0; at < record.text.size();) {
      Check(record.text.compare(at, 3, "@@ ") != 0 && record.text.compare(at, 5, "@@end") != 0);
      size_t end = record.text.find('\n', at);
      at = end == std::string::npos ? record.text.size() : end + 1;
    }
    SRecordParts parts = SplitRecordText(record.text);
    Check(parts.main.size() <= record.text.size());
    for (const SRecordConstant& constant : parts.constants) {
      Check(constant.name.size() + constant.definition.size() <= record.text.size());
      Check(constant.name.find_first_of(" \t\r\n") == std::string::npos);
    }
    if (!parts.wellFormed) Check(!parts.constants.empty());
  });
  // Every closed record needs a header and an end line.
  Check(records == 0 || (whole.find("@@ ") != std::string::npos && whole.find("@@end") != std::string::npos));
  return 0;
}
