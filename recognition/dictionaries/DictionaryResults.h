// The dictionary engine's result codes: the global `zerithResult` that the builders and the word
// functions set, and the result field that each operation leaves in its control block. Named here so
// that no bare number stands for an outcome in the logic.
#pragma once

#include <cstdint>

// `zerithResult`: builders and word functions.
constexpr int64_t kZerithOK = 0;
constexpr int64_t kZerithOnlyPrefix = 1;     // the string only begins longer words
constexpr int64_t kZerithWordAndPrefix = 2;  // a word, and longer words begin with it
constexpr int64_t kZerithWordOnly = 3;       // a word, and no longer word begins with it
constexpr int64_t kZerithNoChange = 4;       // add: already there; delete: not there
constexpr int64_t kZerithEmptyWord = 5;
constexpr int64_t kZerithNoMemory = -2;
constexpr int64_t kZerithNotDictionary = -3;
constexpr int64_t kZerithNotThere = -6;
constexpr int64_t kZerithNoAttributes = -7;
constexpr int64_t kZerithEmptyDictionary = -9;
constexpr int64_t kZerithNoMoreCompletions = -10;
constexpr int64_t kZerithNoSuchBlock = -12;

// Block results of verify (tries and lists).
constexpr int64_t kVerifyPrefix = 0;        // the string only begins words
constexpr int64_t kVerifyWordAndPrefix = 1; // a word that longer words extend
constexpr int64_t kVerifyWordOnly = 2;      // a word at a leaf
constexpr int64_t kVerifyNotThere = 3;

// Block results of add, delete and change of attribute.
constexpr int64_t kEditDone = 0;
constexpr int64_t kEditUnchanged = 1;  // add: the word was there; delete: it was not; change: no attributes
constexpr int64_t kEditFailed = 2;     // add: no memory; delete: shrinking failed; change: not there
// Add and delete refuse an empty word and a word longer than `kZerithMaxEditSymbols` (the fix-up
// stack holds one entry per symbol) and change nothing.
constexpr int64_t kEditBadWord = 3;

// Block results of the next-symbol operations and of the enumeration.
constexpr int64_t kScanDone = 0;
constexpr int64_t kScanNothing = 1;

// Delete and enumeration modes, passed in the result field.
constexpr int64_t kDeleteWord = 0;
constexpr int64_t kDeletePrefix = 1;
constexpr int64_t kEnumerateNext = 0;
constexpr int64_t kEnumeratePrevious = 1;
constexpr int64_t kEnumerateFirst = 2;
constexpr int64_t kEnumerateLast = 3;
