// Small code books for the ink tests and the decoder's fuzz target: every table codes -62..62 directly
// with Elias-gamma lengths (at most 13 bits) and reaches every other signed 16-bit value by escapes of
// +-63.
#pragma once

#include <cstdint>
#include <vector>

namespace TestCodeBooks {

std::vector<uint8_t> MakeBook();
// Installs the same book as book 1 and book 2 (kept alive for the program's life).
void InstallTestBooks();

}  // namespace TestCodeBooks

namespace TestCodeBooks {

// The code and length of a value of the test book (one of -62..62 or an escape), for writing streams
// by hand.
void CodeOf(int value, uint32_t* code, int* length);

}  // namespace TestCodeBooks
