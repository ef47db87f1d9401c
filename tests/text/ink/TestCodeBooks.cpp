/*
 * Builds a code book as big-endian bytes and looks single codes up in it. MakeBook serialises one
 * table and repeats it kCodeTablesPerBook times, so a value has the same code whichever table a
 * decoder uses. InstallTestBooks and CodeOf each keep a static book made by MakeBook on first use;
 * the bytes are equal, so codes from CodeOf fit the installed books.
 */
#include "tests/text/ink/TestCodeBooks.h"

#include "text/ink/InkCodecs.h"

namespace TestCodeBooks {

namespace {

constexpr int kRange = 62;
constexpr int16_t kEscapeUp = 32767;
constexpr int16_t kEscapeDown = -32768;

void Put16(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, static_cast<int>(value >> 16));
  Put16(out, static_cast<int>(value & 0xFFFF));
}

}  // namespace

std::vector<uint8_t> MakeBook() {
  // Symbols in order: the escapes, then 0, -1, 1, -2, 2 ...; symbol i (from 1) gets the Elias-gamma code
  // of i: floor(log2 i) zeros, then i's bits from the top. Bit 0 of a stored code is sent first.
  std::vector<int> values = {kEscapeUp, kEscapeDown, 0};
  for (int v = 1; v <= kRange; ++v) {
    values.push_back(-v);
    values.push_back(v);
  }
  std::vector<uint8_t> table;
  // The header is six 16-bit words, 12 bytes, and a symbol takes 8 (value, length, 32-bit code):
  // 127 symbols make 1028 bytes.
  Put16(table, static_cast<int>(12 + 8 * values.size()));
  Put16(table, static_cast<int>(values.size()));
  Put16(table, -(kRange + 1));
  Put16(table, kRange + 1);
  Put16(table, kEscapeUp);
  Put16(table, kEscapeDown);
  for (size_t s = 0; s < values.size(); ++s) {
    // Value 1 is the fifth symbol: i = 5 (binary 101) gives top 2 and length 5, and its bits land
    // at 2 and 4, so the code is 0x14.
    uint32_t i = static_cast<uint32_t>(s + 1);
    int top = 31 - __builtin_clz(i);
    int length = 2 * top + 1;
    uint32_t code = 0;
    int bit = 0;
    for (int z = 0; z < top; ++z)
      ++bit;  // zeros
    for (int b = top; b >= 0; --b, ++bit)
      code |= (i >> b & 1) << bit;
    Put16(table, values[s]);
    Put16(table, length);
    Put32(table, code);
  }
  std::vector<uint8_t> book;
  for (int t = 0; t < kCodeTablesPerBook; ++t)
    book.insert(book.end(), table.begin(), table.end());
  return book;
}

void InstallTestBooks() {
  static const std::vector<uint8_t> book = MakeBook();
  InstallCodeBook(1, book.data(), book.size());
  InstallCodeBook(2, book.data(), book.size());
}

}  // namespace TestCodeBooks

namespace TestCodeBooks {

// Scans the first table. A value with no symbol, such as 63, gives length 0, which no real code
// has.
void CodeOf(int value, uint32_t* code, int* length) {
  static const std::vector<uint8_t> book = MakeBook();
  const uint8_t* table = book.data();
  for (long i = 0; i < CodeTableCount(table); ++i) {
    if (CodeTableValue(table, i) == value) {
      *code = CodeTableCode(table, i);
      *length = static_cast<int>(CodeTableLength(table, i));
      return;
    }
  }
  *code = 0;
  *length = 0;
}

}  // namespace TestCodeBooks
