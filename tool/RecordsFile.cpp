// The records-file reader. The text is taken whole and split into lines here, so a line of any length
// is one line: text deep inside a long line never passes for a marker.
#include "tool/RecordsFile.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kHeader[] = "@@ ";
constexpr const char kEnd[] = "@@end";
constexpr const char kConstant[] = "@@const ";
constexpr const char kMain[] = "@@main";
constexpr const char kMarker[] = "@@";
constexpr const char kKeepNames[] = " names";

bool BeginsWith(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The line that starts at from, with its line end (LF for CR LF); *next receives where the next line
// starts.
std::string LineAt(const char* data, size_t length, size_t from, size_t* next) {
  const void* found = std::memchr(data + from, '\n', length - from);
  size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) + 1 : length;
  *next = end;
  std::string line(data + from, end - from);
  if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n')
    line.erase(line.size() - 2, 1);
  return line;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void ReadRecords(const char* data, size_t length, const std::function<void(const SRecord&)>& handle) {
  SRecord record;
  bool open = false;
  size_t next = 0;
  for (size_t at = 0; at < length; at = next) {
    std::string line = LineAt(data, length, at, &next);
    if (BeginsWith(line, kHeader)) {
      // The address runs to the first character that is no hexadecimal digit.
      record.address = std::strtoul(line.c_str() + std::strlen(kHeader), nullptr, 16);
      record.keepNames = line.find(kKeepNames) != std::string::npos;
      record.text.clear();
      open = true;
    } else if (BeginsWith(line, kEnd)) {
      if (open) handle(record);
      open = false;
    } else if (open) {
      record.text += line;
    }
  }
}

SRecordParts SplitRecordText(const std::string& text) {
  SRecordParts parts;
  size_t next = 0;
  size_t at = 0;
  std::string line = LineAt(text.data(), text.size(), at, &next);
  if (!BeginsWith(line, kConstant)) {
    parts.main = text;
    return parts;
  }
  while (BeginsWith(line, kConstant)) {
    // The name is the first word after "@@const "; the definition is the rest of that line and the
    // lines up to the next one that begins with "@@".
    size_t nameStart = std::strlen(kConstant);
    while (nameStart < line.size() && IsBlank(line[nameStart]))
      ++nameStart;
    size_t nameEnd = nameStart;
    while (nameEnd < line.size() && !IsBlank(line[nameEnd]))
      ++nameEnd;
    SRecordConstant constant{line.substr(nameStart, nameEnd - nameStart), line.substr(nameEnd)};
    for (at = next; at < text.size(); at = next) {
      line = LineAt(text.data(), text.size(), at, &next);
      if (BeginsWith(line, kMarker)) break;
      constant.definition += line;
    }
    parts.constants.push_back(std::move(constant));
    if (at >= text.size()) line.clear();
  }
  if (!BeginsWith(line, kMain)) {
    parts.wellFormed = false;
    return parts;
  }
  parts.main = text.substr(next);
  return parts;
}
