// The result codes of the compressors and decompressors. Coders answer them as negative longs and
// never throw.
#pragma once

constexpr long kCompressionErrNone = 0;
constexpr long kCompressionErrBadData = -10006;   // an odd byte count, or a coded stream that is damaged
constexpr long kCompressionErrNoMemory = -10007;  // memory or a coder could not be had
