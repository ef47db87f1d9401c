// The messages and codes that the dictionary natives, the 'dict' part handler and the spelling
// checker throw or answer, in one place so that no bare text or number stands for an outcome.
#pragma once

#include <cstdint>

// Message exceptions ("evt.ex.msg" with the text as its data).
inline constexpr const char kDictNotInitialized[] = "dict not initialized";
inline constexpr const char kCursorRefMissing[] = "cursor ref missing";
inline constexpr const char kNotAllowedInROM[] = "not allowed for dictionaries in ROM";
inline constexpr const char kNotDictionaryDataOfKind[] = "not dictionary data of this kind";

// The part handler's failure.
constexpr long kDictPartInstallFailed = -10401;

// A counted word list that reached its `limit`: nothing added.
constexpr int64_t kZerithListFull = -15;
