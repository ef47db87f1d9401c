// The part handler for 'book' parts: a book's part frame (read as the frames part handlers read every
// part) is made available through the librarian, its install script runs, and what removal needs is
// kept: the book record, with a deep copy of the book's remove script. An install whose script throws
// takes the book out of the library again, so that nothing is left that no removal could reach.
#pragma once

#include "packages/FramePartHandler.h"

struct BookSource;

// The flags and kind of a part's source: the format word's low byte and the byte above it.
BookSource BookSourceOf(const SourceType& type);

class TBookPartHandler : public TFramePartHandler {
 public:
  long InstallFrame(const RefVar& partFrame, const PartId& part, SourceType type, PartInfo* info) override;
  long RemoveFrame(const RefVar& removeObject, const PartId& part, unsigned long type) override;
  // Reads a streamed part; with `VELTOR_ROM_BUGS` selecting the handheld's behaviour every failure of
  // the read is reported as -10401.
  long Expand(void* buffer, CPipe* pipe, PartInfo* info) override;
  // The install step: 0, -10401 (no book, or a book without an ISBN) or -10402 (already available).
  long InstallBook(const RefVar& partFrame, const PartId& part, const SourceType& type);
};
