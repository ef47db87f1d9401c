// A structural checker of region records, for regions that operations made and for regions read from
// outside (pictures): it reports the first broken rule of the record's form.
#pragma once

#include <string>

#include "graphics/Regions.h"

// "" when the record is sound and canonical, else what is wrong. The rules: the handle holds at least
// rgnSize bytes; a 12-byte region has an empty box only as 0,0,0,0; a scan form is parsed within
// rgnSize and ends exactly at it, its rows have ascending y's and strictly ascending x's of even
// count, each row ends with 0x7FFF and the rows with one more; the box is the first and last y and the
// smallest and largest x; every x column is closed by the last row; no row is empty, and the scan form
// is not a single rectangle (which must be the 12-byte form).
std::string CheckRegion(RgnHandle rgn);
// The same over a record of a given number of bytes (no handle).
std::string CheckRegionRecord(const void* record, long available);
