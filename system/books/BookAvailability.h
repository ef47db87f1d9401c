// Where a book part comes from, as making a book available reads it, and the assistant's registration
// of task templates, which the system world installs (the assistant lies above the book reader).
#pragma once

#include <cstdint>

#include "objects/RefHandles.h"

// A part's source: its flags (bit 0: the part lies in memory; bit 1: a package kept in a store or
// installed by script from a binary object) and its kind.
struct BookSource {
  uint8_t flags = 0;
  uint8_t kind = 0;
};
constexpr uint8_t kBookSourceInMemory = 0x1;
constexpr uint8_t kBookSourceStoreOrObject = 0x2;
constexpr uint8_t kBookSourceSystemImage = 0;  // the system image's packages loaded at start
constexpr uint8_t kBookSourceStore = 5;        // a package kept in a store
constexpr uint8_t kBookSourceObject = 6;       // a package installed by script from a binary object

// The book record's `type` of a book from a binary object, which has no icon to drop.
constexpr long kBookRecordFromObject = 2;

// Results of making books available and installing them.
constexpr long kBookErrNoLibraryEntry = -10008;
constexpr long kBookErrNoBook = -10401;
constexpr long kBookErrAlreadyAvailable = -10402;

// The assistant's `RegTaskTemplate` and `UnRegTaskTemplate`; without them a book's `assist` templates
// are recorded as NIL and not registered.
extern Ref (*gRegTaskTemplateHook)(const RefVar& taskTemplate);
extern Ref (*gUnRegTaskTemplateHook)(const RefVar& taskTemplate);
