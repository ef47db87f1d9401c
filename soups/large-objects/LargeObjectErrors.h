// The result codes of large objects on stores and of their mappings. These operations answer codes
// as negative longs; only `StorageSizeOfLargeObject` throws.
#pragma once

constexpr long kLOErrNone = 0;
constexpr long kLOErrBadArgument = -10006;  // no allocator or compander of the name; a bad argument
constexpr long kLOErrNoMemory = -10007;     // memory could not be had
constexpr long kLOErrNoMapping = -10008;    // no mapping at an address (request 15)
constexpr long kLOErrIncomplete = -10011;   // not a complete large object; a page too long
constexpr long kLOErrUnknownKind = -10401;  // a root record of an unknown kind; a package unfinished
constexpr long kLOErrNotMapped = -10408;    // no such mapping
