// Handwriting through the ink codec: the Hershey script word traces of tools/cursive-words/ written as
// CIC streams with the system's code books (format 1 with book 1, as every ink binary is; formats 3 and
// 2 with book 2) and with the ink tests' plain Elias-gamma books. Prints, for each, the bytes a word,
// the bits a point and the size as a ratio of the raw points (4 bytes each) and of zlib's best
// compression of the points' steps; then the processor microseconds a word to encode and to decode.
// Asserts nothing.
//
// Usage: ink_stream_bench [word file] [code books directory]
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ProcessTime.h"
#include "tests/text/ink/InkWords.h"
#include "tests/text/ink/TestCodeBooks.h"
#include "text/ink/CICStream.h"
#include "text/ink/InkCodecs.h"

namespace {

using Words = std::vector<std::vector<InkPoint>>;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The points' steps (the first point as it is) and separators as 16-bit values, deflated at level 9.
long ZlibBytes(const std::vector<InkPoint>& ink) {
  std::vector<uint8_t> raw;
  InkPoint last = {0, 0};
  for (const InkPoint& p : ink) {
    bool separator = p.x == InkWords::kSeparator.x && p.y == InkWords::kSeparator.y;
    int dx = separator ? 0 : p.x - last.x, dy = separator ? -32768 : p.y - last.y;
    if (!separator) last = p;
    for (int v : {dx, dy}) {
      raw.push_back(static_cast<uint8_t>(v & 0xFF));
      raw.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
    }
  }
  uLongf size = compressBound(raw.size());
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), raw.size(), 9);
  return static_cast<long>(size);
}

struct Figures {
  long bytes = 0;
  long failures = 0;
  double encodeSeconds = 0;
  double decodeSeconds = 0;
};

short CountPoints(short code, InkPoint*, void* context) {
  if (code == kInkProcPoint) ++*static_cast<long*>(context);
  return 1;
}

Figures Measure(const Words& words, long format) {
  Figures f;
  TCICInkCodec codec;
  for (const std::vector<InkPoint>& ink : words) {
    double start = ProcessSeconds();
    long length = 0;
    uint8_t* stream = InkWords::Encode(&codec, ink, &length);
    uint8_t* converted = stream;
    if (stream != nullptr && format != 1 && !ConvertData(&converted, &length, format)) converted = nullptr;
    f.encodeSeconds += ProcessSeconds() - start;
    if (converted == nullptr) {
      ++f.failures;
    } else {
      f.bytes += length;
      long decoded = 0;
      start = ProcessSeconds();
      if (!codec.Decode(converted, length, 1, CountPoints, &decoded)) ++f.failures;
      f.decodeSeconds += ProcessSeconds() - start;
    }
    if (converted != stream) delete[] converted;
    delete[] stream;
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wordsFile = argc > 1 ? argv[1] : VELTOR_CURSIVE_WORDS_FILE;
  std::string booksDir = argc > 2 ? argv[2] : VELTOR_INK_CODE_BOOKS_DIR;
  Words words = InkWords::Read(wordsFile);
  std::vector<uint8_t> book1 = ReadFile(booksDir + "/codebook-1.bin"), book2 = ReadFile(booksDir + "/codebook-2.bin");
  if (words.empty() || book1.empty() || book2.empty()) {
    std::fprintf(stderr, "ink_stream_bench: no words in %s or no books in %s\n", wordsFile.c_str(), booksDir.c_str());
    return 1;
  }
  long points = 0, zlib = 0;
  for (const auto& ink : words) {
    points += InkWords::PointCount(ink);
    zlib += ZlibBytes(ink);
  }
  double n = static_cast<double>(words.size());
  std::printf("%zu words, %ld points, raw %.1f bytes a word, zlib -9 of the steps %.1f bytes a word\n",
              words.size(), points, 4.0 * static_cast<double>(points) / n, static_cast<double>(zlib) / n);
  std::printf("%-22s %9s %9s %8s %8s %10s %10s %8s\n", "books, format", "bytes/wd", "bits/pt", "raw x", "zlib x",
              "enc us/wd", "dec us/wd", "failed");
  for (int plain = 1; plain >= 0; --plain) {
    if (plain) {
      TestCodeBooks::InstallTestBooks();
    } else {
      InstallCodeBook(1, book1.data(), book1.size());
      InstallCodeBook(2, book2.data(), book2.size());
    }
    for (long format : {1L, 3L, 2L}) {
      Figures f = Measure(words, format);
      double bytes = static_cast<double>(f.bytes);
      std::printf("%-14s %-7ld %9.1f %9.2f %8.3f %8.3f %10.1f %10.1f %8ld\n", plain ? "plain" : "system", format,
                  bytes / n, 8 * bytes / static_cast<double>(points), bytes / (4.0 * static_cast<double>(points)),
                  bytes / static_cast<double>(zlib), f.encodeSeconds * 1e6 / n, f.decodeSeconds * 1e6 / n, f.failures);
    }
  }
  return 0;
}
