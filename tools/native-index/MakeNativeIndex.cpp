// Writes the index of the system's native table's host names that registrations read when their files
// are compiled (NativeHostIndex.h): each row's host name key, name, row number, position in the binding
// tables, identifier, the global row owning that position and count, ordered by key and then by row. The file is rewritten only when its
// text changes, so that a change of the table elsewhere than its rows compiles nothing again.
//
//   make_native_index <output header>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/NativeTable.h"

namespace {

struct SIndexRow {
  uint64_t key;
  uint32_t row;
};

std::string IndexText() {
  long rows = kSystemNativeCount + kSystemMethodCount;
  auto rowAt = [](long k) -> const ROMNativeEntry& {
    return k < kSystemNativeCount ? kSystemNativeEntries[k] : kSystemMethodEntries[k - kSystemNativeCount];
  };
  std::vector<SIndexRow> order;
  for (long k = 0; k < rows; ++k)
    order.push_back({kSystemHostNameKeys[k], static_cast<uint32_t>(k)});
  std::sort(order.begin(), order.end(), [](const SIndexRow& a, const SIndexRow& b) {
    return a.key != b.key ? a.key < b.key : a.row < b.row;
  });
  std::ostringstream rowsText;
  std::ostringstream namesText;
  uint32_t nameAt = 0;
  for (const SIndexRow& entry : order) {
    const ROMNativeEntry& row = rowAt(entry.row);
    std::string name(static_cast<const char*>(row.hostName));
    rowsText << "    {0x" << std::hex << entry.key << std::dec << "ull, " << nameAt << ", " << entry.row << ", "
             << kSystemRowPositions[entry.row] << ", " << row.identifier << ", "
             << kSystemGlobalRowAtPosition[kSystemRowPositions[entry.row]] << ", " << row.argCount << "},\n";
    namesText << "    \"";
    for (char c : name) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
        namesText << escaped;
      } else {
        namesText << c;
      }
    }
    namesText << "\\0\"\n";
    nameAt += static_cast<uint32_t>(name.size()) + 1;
  }
  std::ostringstream text;
  text << "// The system's native table's host names, by key and then by row, for registrations resolved when\n"
          "// their files are compiled. Written by make_native_index from the table as compiled.\n"
          "#pragma once\n\n"
          "#include <cstdint>\n\n"
          "inline constexpr uint64_t kNativeIndexTableKey = 0x"
       << std::hex << kSystemNativeHostTableKey << std::dec << "ull;\n"
       << "inline constexpr SNativeIndexRow kNativeIndexRows[] = {\n"
       << rowsText.str() << "};\n"
       << "inline constexpr char kNativeIndexNames[] =\n"
       << namesText.str() << "    \"\";\n";
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_native_index <output header>\n");
    return 2;
  }
  std::string text = IndexText();
  std::ifstream old(argv[1], std::ios::binary);
  if (old) {
    std::ostringstream current;
    current << old.rdbuf();
    if (current.str() == text) return 0;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_native_index: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
