// Counts the values that each of the eight code tables of the two ink code books carries when
// handwriting is written as CIC streams; code_books.py builds the books from these counts.
//
// Usage: ink_histograms <output> <word traces> [<word traces> ...]
//
// histograms.txt was made from the three Hershey script faces of Debian's hershey-fonts-data:
//   for f in cursive scripts scriptc; do
//     tools/cursive-words/cursive_words.py /usr/share/hershey-fonts/$f.jhf /tmp/$f.txt; done
//   build/tools/ink/ink_histograms tools/ink/histograms.txt /tmp/cursive.txt /tmp/scripts.txt /tmp/scriptc.txt
//
// The word traces are those that tools/cursive-words/cursive_words.py writes from the Hershey script
// fonts (tablet points; a point "x,y", a pen lift "U"). Each word is written as ink in book mode 1, as
// every ink binary is (book 1's counts), and the stream is then converted to format 3 (book 2's
// counts). The streams are written with the wide test books of the ink tests, which code every value:
// the values themselves come from the encoder's quantisation and do not depend on the codes.
//
// Output: "<book> <table> <value> <count>" lines, sorted, after a comment naming the input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/text/ink/InkWords.h"
#include "tests/text/ink/TestCodeBooks.h"
#include "text/ink/CICStream.h"
#include "text/ink/InkCodecs.h"

namespace {

using Counts = std::map<int, long>;

bool Word(CICDecoder* d, int table, Counts* counts) {
  int16_t value = 0;
  if (!DecodeWord_OLD(d, table, &value)) return false;
  ++counts[table][value];
  return true;
}

// Walks a stream with a header (formats 1 and 3), counting each code-book word under its table.
bool CountStream(const uint8_t* data, long length, const uint8_t* book, Counts* counts) {
  CICDecoder d;
  DecoderOpen(&d, data, length, nullptr, nullptr, 1);
  for (int t = 0; t < kCodeTablesPerBook; ++t)
    d.tables[t] = CodeBookTable(book, t);
  int code = 0;
  uint32_t header = 0, x = 0, y = 0;
  if (!DecodeWord_NEW(&d, kInkStrokeCodeTable, &code) || code != kCICEndOfInk || !GetNBit(&d, 4, &header))
    return false;
  static const int kWidths[] = {0, 8, 12, 16};
  int width = kWidths[(header & 1) + 2 * (header >> 1 & 1)];
  if (width > 0 && (!GetNBit(&d, width, &x) || !GetNBit(&d, width, &y))) return false;
  for (bool first = true;; first = false) {
    if (!DecodeWord_NEW(&d, kInkStrokeCodeTable, &code)) return false;
    if (!first) {
      if (code == kCICEndOfInk) break;
      if (!Word(&d, 0, counts) || !Word(&d, 1, counts)) return false;
    }
    int more = kCICMore;
    if (code == kCICShortStroke) {
      for (;;) {
        if (!DecodeWord_NEW(&d, kInkFormatCodeTable, &more)) return false;
        if (more == kCICStop) break;
        if (!Word(&d, 2, counts) || !Word(&d, 3, counts)) return false;
      }
    } else if (code == kCICLongStroke) {
      while (more == kCICMore) {
        for (int t = 2; t < kCodeTablesPerBook; ++t)
          if (!Word(&d, t, counts)) return false;
        if (!DecodeWord_NEW(&d, kInkFormatCodeTable, &more)) return false;
      }
    } else {
      return false;
    }
  }
  // Nothing but the last byte's padding may follow.
  return d.lengthBits - d.bitPos < 8;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ink_histograms <output> <word traces> [<word traces> ...]\n");
    return 2;
  }
  TestCodeBooks::InstallTestBooks();
  const std::vector<uint8_t> book = TestCodeBooks::MakeBook();
  Counts counts[2][kCodeTablesPerBook];
  long words = 0, failures = 0;
  std::string inputs;
  for (int a = 2; a < argc; ++a) {
    const char* name = std::strrchr(argv[a], '/');
    inputs += std::string(" ") + (name != nullptr ? name + 1 : argv[a]);
    for (const std::vector<InkPoint>& ink : InkWords::Read(argv[a])) {
      TCICInkCodec codec;
      long length = 0;
      uint8_t* stream = InkWords::Encode(&codec, ink, &length);
      bool ok = stream != nullptr && CountStream(stream, length, book.data(), counts[0]);
      uint8_t* converted = stream;
      long convertedLength = length;
      ok = ok && ConvertData(&converted, &convertedLength, 3) &&
           CountStream(converted, convertedLength, book.data(), counts[1]);
      if (converted != stream) delete[] converted;
      delete[] stream;
      ++words;
      if (!ok) ++failures;
    }
  }
  if (words == 0 || failures > 0) {
    std::fprintf(stderr, "ink_histograms: %ld words, %ld could not be written or walked\n", words, failures);
    return 1;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "# Made by tools/ink/ink_histograms from %ld words of%s.\n", words, inputs.c_str());
  std::fprintf(out, "# <book> <table> <value> <count>\n");
  for (int b = 0; b < 2; ++b)
    for (int t = 0; t < kCodeTablesPerBook; ++t)
      for (const auto& [value, count] : counts[b][t])
        std::fprintf(out, "%d %d %d %ld\n", b + 1, t, value, count);
  std::fclose(out);
  return 0;
}
