// Where the ROM extensions' headers lie in the ROM's regions: the first header of each extension
// number, in region order. What the headers hold is read by the packages (packages/ROMExtensions.h).
#pragma once

constexpr unsigned long kRExCount = 4;
constexpr unsigned long kRExHeaderScanBytes = 104;  // a header is looked for where this much remains

// A header's place: the region that holds it and its offset there; region -1 when there is none.
struct RExHeaderPlace {
  long region = -1;
  unsigned long offset = 0;
};

// Looks through the ROM's regions for the first header of each extension number below kRExCount.
void ScanForRExHeaders(RExHeaderPlace (&places)[kRExCount]);
