// The result codes of the compressors and decompressors. Coders answer them as negative longs and
// never throw.
#pragma once

constexpr long kCompressionErrNone = 0;
constexpr long kCompressionErrBadData =
    -10006;  // a bad argument, a destination too small, or a damaged chunk
constexpr long kCompressionErrNoMemory = -10007;   // memory or a coder could not be had
constexpr long kBrevixErrOverflow = -32100;        // Brevix output would pass the destination
constexpr long kArithmeticErrInputEnded = -32101;  // arithmetic input ended before the end symbol
