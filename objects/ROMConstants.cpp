// The table of the ROM's named constants and their globals. A subsystem that reads another of the
// ROM's objects by name adds a row here and declares its global in the header.
#include "objects/ROMConstants.h"

#include <array>

#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "objects/ROMMagicPointerTable.h"
#include "objects/Symbols.h"

Ref Rvarsmapstarter = NILREF;
Ref Rinitialinheritanceframe = NILREF;
Ref Rgfunky = NILREF;
Ref Rbootinitvsglobals = NILREF;
Ref Rbootruninitscripts = NILREF;
Ref Rbuiltinfunctions = NILREF;
Ref Rhostnatives = NILREF;
Ref Rhostfunctions = NILREF;
Ref Runicode = NILREF;
Ref Rsorttables = NILREF;
Ref Rasciibreak = NILREF;
Ref Rcanonicalrect = NILREF;
Ref Rcodeblockprototype = NILREF;
Ref Rdebugcodeblockprototype = NILREF;
Ref Rcanonicalfakecontext = NILREF;
Ref Rcfunctionprototype = NILREF;
Ref Rerrnotanumber = NILREF;
Ref Rerrnumbertoolarge = NILREF;
Ref Rerrnumbertoosmall = NILREF;
Ref Rmarshaltypes = NILREF;
Ref Rcanonicaldate = NILREF;
Ref Rdatetimestrspecs = NILREF;
Ref Rdatequeryspec = NILREF;
Ref Rrepeatqueryspec = NILREF;
Ref Rprotoinstanceofrepeatingmeeting = NILREF;
Ref Rstackframeinfoframeprototype = NILREF;
Ref Rcanonicalfontspec = NILREF;
Ref Rcanonicalbitmapshape = NILREF;
Ref Rcanonicalbitmapinfo = NILREF;
Ref Rromfontlist = NILREF;
Ref Rsystemfont = NILREF;
Ref Rcanonicalpackagecallbackinfo = NILREF;
Ref Rglobalheapvarwannabes = NILREF;
Ref Runionsoupmethods = NILREF;
Ref Rstoremethods = NILREF;
Ref Rplainsoupmethods = NILREF;
Ref Rcursormethods = NILREF;
Ref Runionsoupnativemethods = NILREF;

// Where the handheld's ROM keeps these constants is not known to this system, so every row carries
// `kUnknownROMValue` until the ROM's own table is supplied.
constexpr ROMConstantEntry gROMConstantEntries[] = {
    {"asciibreak", kUnknownROMValue, &Rasciibreak},
    {"bootinitvsglobals", kUnknownROMValue, &Rbootinitvsglobals},
    {"bootruninitscripts", kUnknownROMValue, &Rbootruninitscripts},
    {"builtinfunctions", kUnknownROMValue, &Rbuiltinfunctions},
    {"canonicalbitmapinfo", kUnknownROMValue, &Rcanonicalbitmapinfo},
    {"canonicalbitmapshape", kUnknownROMValue, &Rcanonicalbitmapshape},
    {"canonicaldate", kUnknownROMValue, &Rcanonicaldate},
    {"canonicalfakecontext", kUnknownROMValue, &Rcanonicalfakecontext},
    {"canonicalfontspec", kUnknownROMValue, &Rcanonicalfontspec},
    {"canonicalpackagecallbackinfo", kUnknownROMValue, &Rcanonicalpackagecallbackinfo},
    {"canonicalrect", kUnknownROMValue, &Rcanonicalrect},
    {"cfunctionprototype", kUnknownROMValue, &Rcfunctionprototype},
    {"codeblockprototype", kUnknownROMValue, &Rcodeblockprototype},
    {"cursormethods", kUnknownROMValue, &Rcursormethods},
    {"datequeryspec", kUnknownROMValue, &Rdatequeryspec},
    {"datetimestrspecs", kUnknownROMValue, &Rdatetimestrspecs},
    {"debugcodeblockprototype", kUnknownROMValue, &Rdebugcodeblockprototype},
    {"errnotanumber", kUnknownROMValue, &Rerrnotanumber},
    {"errnumbertoolarge", kUnknownROMValue, &Rerrnumbertoolarge},
    {"errnumbertoosmall", kUnknownROMValue, &Rerrnumbertoosmall},
    {"gfunky", kUnknownROMValue, &Rgfunky},
    {"globalheapvarwannabes", kUnknownROMValue, &Rglobalheapvarwannabes},
    {"hostfunctions", kUnknownROMValue, &Rhostfunctions},
    {"hostnatives", kUnknownROMValue, &Rhostnatives},
    {"initialinheritanceframe", kUnknownROMValue, &Rinitialinheritanceframe},
    {"marshaltypes", kUnknownROMValue, &Rmarshaltypes},
    {"plainsoupmethods", kUnknownROMValue, &Rplainsoupmethods},
    {"protoinstanceofrepeatingmeeting", kUnknownROMValue, &Rprotoinstanceofrepeatingmeeting},
    {"repeatqueryspec", kUnknownROMValue, &Rrepeatqueryspec},
    {"romfontlist", kUnknownROMValue, &Rromfontlist},
    {"sorttables", kUnknownROMValue, &Rsorttables},
    {"stackframeinfoframeprototype", kUnknownROMValue, &Rstackframeinfoframeprototype},
    {"storemethods", kUnknownROMValue, &Rstoremethods},
    {"systemfont", kUnknownROMValue, &Rsystemfont},
    {"unicode", kUnknownROMValue, &Runicode},
    {"unionsoupmethods", kUnknownROMValue, &Runionsoupmethods},
    {"unionsoupnativemethods", kUnknownROMValue, &Runionsoupnativemethods},
    {"varsmapstarter", kUnknownROMValue, &Rvarsmapstarter},
};
const long gROMConstantCount = sizeof gROMConstantEntries / sizeof gROMConstantEntries[0];

namespace {

constexpr long kROMConstantRows = sizeof gROMConstantEntries / sizeof gROMConstantEntries[0];

// Whether the names are equal with a-z folded to A-Z, as `symcmp` compares them.
constexpr bool SameNameIgnoringCase(const char* a, const char* b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (;; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
    if (*a == 0) return true;
  }
}

// What `ROMMagicPointerIndex` answers for name, from the manifest's table: the index of the first
// entry of that name, or -1.
constexpr long ManifestIndexOf(const char* name) {
  for (const ROMMagicPointerNamedIndex& entry : kROMMagicPointerNamedIndices) {
    if (SameNameIgnoringCase(entry.name, name)) return entry.index;
  }
  return -1;
}

// Each row's table 0 index, worked out when the program is compiled: both the rows and the manifest
// are fixed then, and a search per row at each start cost about 660 instructions.
constexpr std::array<int32_t, kROMConstantRows> kROMConstantIndices = [] {
  std::array<int32_t, kROMConstantRows> indices{};
  for (long k = 0; k < kROMConstantRows; ++k)
    indices[static_cast<size_t>(k)] = static_cast<int32_t>(ManifestIndexOf(gROMConstantEntries[k].name));
  return indices;
}();

}  // namespace

long ROMConstantMagicPointerIndex(long row) {
  if (row < 0 || row >= kROMConstantRows) return -1;
  return kROMConstantIndices[static_cast<size_t>(row)];
}

const ROMConstantEntry* FindROMConstant(const char* name) {
  for (long k = 0; k < gROMConstantCount; ++k) {
    if (symcmp(gROMConstantEntries[k].name, name) == 0) return &gROMConstantEntries[k];
  }
  return nullptr;
}

const char* ROMMagicPointerEntry::Name() const {
  return gROMMagicPointerNames + nameAt;
}

long ROMMagicPointerIndex(const char* name) {
  // The first of the entries whose names equal name: they lie together in the order by name.
  long low = 0;
  long high = gROMMagicPointerCount;
  while (low < high) {
    long middle = low + (high - low) / 2;
    if (symcmp(gROMMagicPointerEntries[gROMMagicPointersByName[middle]].Name(), name) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  long first = -1;
  for (long k = low; k < gROMMagicPointerCount; ++k) {
    long place = gROMMagicPointersByName[k];
    if (symcmp(gROMMagicPointerEntries[place].Name(), name) != 0) break;
    if (first < 0 || place < first) first = place;
  }
  return first < 0 ? -1 : gROMMagicPointerEntries[first].index;
}

unsigned long gROMConstantsGeneration = 0;

void SetROMConstantGlobals() {
  ++gROMConstantsGeneration;
  for (long k = 0; k < gROMConstantCount; ++k) {
    const ROMConstantEntry& entry = gROMConstantEntries[k];
    if (entry.romValue != kUnknownROMValue) {
      *entry.global = TranslateROMConstant(entry.romValue);
      continue;
    }
    long index = kROMConstantIndices[static_cast<size_t>(k)];
    if (index >= 0 && index < gMagicPointerTableCounts[0] && gMagicPointerTables[0] != nullptr)
      *entry.global = gMagicPointerTables[0][index];
  }
}

void ClearROMConstantGlobals() {
  ++gROMConstantsGeneration;
  for (long k = 0; k < gROMConstantCount; ++k)
    *gROMConstantEntries[k].global = NILREF;
}
