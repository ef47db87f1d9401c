// The records file of the batch modes: the source text of ROM functions, each labelled with the ROM
// address of the compiled function. The reader only splits the text into records; it compiles nothing
// and accepts any bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A records file is lines of text; a line ending in CR LF counts as ending in LF alone.
//
//   @@ 3f2a1 names        opens a record: its address in hexadecimal (an optional "0x"), and
//                         " names" anywhere on the line to keep argument and local names
//   ...                   the record's text: every line, with its line end
//   @@end                 (any line beginning so) closes the record, which is then processed
//
// Lines outside a record and an "@@end" outside one are ignored; a second "@@ " line inside a record
// starts it afresh; a record that is never closed is dropped. Only a line's real start can be a
// marker, however long the line.
//
// A record's text may begin with constants, each an "@@const <name>" line followed by its definition
// up to the next line beginning with "@@"; after the last one an "@@main" line must come, and the main
// text follows it.
struct SRecord {
  unsigned long address = 0;
  bool keepNames = false;
  std::string text;
};

// Calls handle for each closed record, in file order.
void ReadRecords(const char* data, size_t length, const std::function<void(const SRecord&)>& handle);

// A record's text split into its constants and its main text.
struct SRecordConstant {
  std::string name;
  std::string definition;
};
struct SRecordParts {
  std::vector<SRecordConstant> constants;
  std::string main;
  bool wellFormed = true;  // false when constants are not followed by an "@@main" line
};
SRecordParts SplitRecordText(const std::string& text);
