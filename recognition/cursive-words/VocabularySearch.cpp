// The beam search over locations: making the block and its window of position tables, the per-location
// steps (penalties, sorting, trimming, raising the tables ahead, developing every record by every
// source), the candidate symbols of each source, capitalisation and the word-end adjustments, and the
// answers at the last location. Every path frees the block and restores the control block.
#include "recognition/cursive-words/VocabularySearch.h"

#include <algorithm>
#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/SymbolPenalties.h"
#include "recognition/cursive-words/WordGraph.h"
#include "recognition/dictionaries/CursiveResources.h"

// Grows partial readings of a pen trace symbol by symbol. Each location's records are sorted,
// trimmed and developed, and development puts weighed copies into the tables of later locations,
// so locations must be taken in ascending order. The tables form a ring shared by locations one
// window apart, while the symbol cache and the matrix output hold for the current location. The
// last location's table becomes the answer list. This first table is read as row times 7 plus
// column, the row being the previous symbol's class and the column the new one's: a capital after
// a lowercase letter costs 5.
const uint8_t kXrlvClassPenalty[49] = {
    0, 2, 0, 0, 0, 0, 0,  // 0 none
    0, 3, 2, 2, 2, 0, 3,  // 1 other
    0, 2, 0, 5, 4, 2, 3,  // 2 lowercase
    0, 2, 0, 0, 4, 2, 2,  // 3 capital
    0, 2, 4, 4, 0, 2, 1,  // 4 digit
    0, 2, 2, 2, 2, 0, 3,  // 5 dictionary letter
    0, 3, 3, 2, 1, 3, 0,  // 6 math and brackets
};

// The weight is stored as big-endian bytes, so it is read here and written through SetXrlvWeight
// instead of being used as a plain integer.
long XrlvWeight(const xrlv_var_data_type* record) {
  return ReadBig16(record->weight);
}

// Saturates instead of wrapping: a weight of 40000 is stored as 32767, so a very heavy record
// cannot turn into a very light one.
void SetXrlvWeight(xrlv_var_data_type* record, long weight) {
  WriteBig16(record->weight, std::clamp<long>(weight, -32768, 32767));
}

namespace vocabulary_search_cpp {
namespace {

constexpr long kBaseWeight = 100;
constexpr int kAllocationTries = 5;
constexpr uint8_t kSpace = ' ';
constexpr uint8_t kNoWordEndBonus = 1;
constexpr uint8_t kVariantOfCapital = kRWSCapitalVariant;

// The mask keeps the type inside the merits table, which works as a bound only while kXrTypeCount
// is a power of two.
uint16_t XrMerits(const xrcm_type* xrcm, long xr) {
  return xr_type_merits[xrcm->xrs[xr].bytes[0] & (kXrTypeCount - 1)];
}

// The range is symmetric, so -200 becomes -127 and not -128.
int8_t Bounded(long value) {
  return static_cast<int8_t>(std::clamp<long>(value, -127, 127));
}

// Callers pair this with a change of the record's weight, so that the per-symbol weights go on
// explaining the total. The two saturate separately, and a record with no symbols is left alone.
void AddToLastSymbol(xrlv_var_data_type* r, long change) {
  if (r->len == 0) return;
  long index = std::min<long>(r->len, kXrlvStringMax + 1) - 1;
  r->sym_weights[index] = Bounded(r->sym_weights[index] + change);
}

// Walks the whole window, so xrlv->window must still have the value used for the allocation.
// Clearing the pointer at the end makes a second call harmless.
void FreeTables(xrlv_data_type* xrlv) {
  if (xrlv->tables != nullptr) {
    for (long k = 0; k < xrlv->window; ++k)
      HWRMemoryFree(xrlv->tables[k].records);
    HWRMemoryFree(xrlv->tables);
  }
  xrlv->tables = nullptr;
}

// W tables of B records, shrinking B when memory is short.
int AllocateTables(xrlv_data_type* xrlv) {
  long beam = xrlv->beam;
  for (int attempt = 0; attempt < kAllocationTries; ++attempt) {
    xrlv->tables = static_cast<SXrlvTable*>(
        HWRMemoryAlloc(sizeof(SXrlvTable) * static_cast<unsigned long>(xrlv->window)));
    // Without the array of tables itself a smaller beam would not help, so this failure is not
    // retried.
    if (xrlv->tables == nullptr) return 1;
    // The zeroed entries let FreeTables walk the full window even when the loop below stops early
    // and leaves some tables without records.
    std::memset(xrlv->tables, 0, sizeof(SXrlvTable) * static_cast<size_t>(xrlv->window));
    long made = 0;
    for (long k = 0; k < xrlv->window; ++k) {
      xrlv->tables[k].records = static_cast<xrlv_var_data_type*>(
          HWRMemoryAlloc(sizeof(xrlv_var_data_type) * static_cast<unsigned long>(beam)));
      if (xrlv->tables[k].records == nullptr) break;
      ++made;
    }
    if (made == xrlv->window) {
      // InsertRecord takes its capacity from this field, so it must hold the size that was really
      // allocated.
      xrlv->beam = beam;
      return 0;
    }
    // The beam shrinks by the share of tables that could be made: with 6 of 8 made, 75 percent, a
    // beam of 100 is tried again as 75.
    long percentage = made * 100 / xrlv->window;
    FreeTables(xrlv);
    // A product below 200 means that the next beam would be under 2 records, too few for the
    // search.
    if (beam * percentage < 200) return 1;
    beam = beam * percentage / 100;
  }
  return 1;
}

// Resets the bookkeeping and leaves the records in place; with a count of 0 they are no longer
// read. A threshold of 0 still refuses offers whose weight is 0 or less.
void ClearTable(SXrlvTable* table) {
  table->best = 0;
  table->threshold = 0;
  table->next_slot = 0;
  table->offers = 0;
  table->count = 0;
}

// The code is not checked here; the caller must have tested it against kXrlvFirstCode and
// kXrlvLastCode.
SXrlvCacheEntry* CacheOf(xrlv_data_type* xrlv, int code) {
  return &xrlv->cache[code - kXrlvFirstCode];
}

int SymbolClass(uint8_t source, int s) {
  // The source is tested before the character, so a digit proposed by a dictionary is class 5,
  // while the same digit from the free charset is class 4.
  if (IsDictionarySource(source)) return 5;
  if (IsLower(s)) return 2;
  if (IsUpper(s)) return 3;
  if (s >= '0' && s <= '9') return 4;
  // strchr also finds the terminating zero of its string, so symbol 0 is excluded explicitly and
  // falls through to class 1.
  if (std::strchr("()*+/=@", s) != nullptr && s != 0) return 6;
  return 1;
}

// Writes into the slot chosen by the previous call and then chooses the slot for the next one. It
// does not test the weight: the caller must already have compared it with the threshold, or a
// better record could be overwritten.
void InsertRecord(SXrlvTable* table, const xrlv_var_data_type& record, xrlv_data_type* xrlv) {
  long weight = XrlvWeight(&record);
  table->records[table->next_slot] = record;
  table->best = static_cast<int32_t>(std::max<long>(table->best, weight));
  ++table->offers;
  if (table->count < xrlv->beam) ++table->count;
  // Until the offers reach the beam there is a free slot after the filled ones, so nothing has to
  // be given up.
  if (table->offers < xrlv->beam) {
    table->next_slot = table->count;
    table->threshold = 0;
    return;
  }
  // A record more than twice the trim distance below the best is given up at once, without looking
  // for the very lightest. The best may have been raised by XrlvGuessFutureGws, which raises this
  // floor too.
  long floor = table->best - 2 * xrlv->trim;
  long slot = -1;
  for (long k = 0; k < table->count; ++k) {
    if (XrlvWeight(&table->records[k]) < floor) {
      slot = k;
      break;
    }
  }
  if (slot < 0) {
    slot = 0;
    for (long k = 1; k < table->count; ++k)
      if (XrlvWeight(&table->records[k]) < XrlvWeight(&table->records[slot])) slot = k;
  }
  table->next_slot = static_cast<int32_t>(slot);
  // A newcomer has to beat the record it will replace. With a beam of 3, weights 90, 50 and 70 and
  // a trim of 30, the floor is 30, slot 1 is chosen and the threshold becomes 50.
  table->threshold = static_cast<int32_t>(std::max(floor, XrlvWeight(&table->records[slot])));
}

// The symbol's output range and values from the cache, or from the matrix's live output when the
// range was too wide to keep.
struct SSymbolView {
  // The columns are xr indices and the range is half open, with end excluded.
  long first;
  long end;
  const SXrlvCacheEntry* cache;
  const xrcm_type* xrcm;
  // Cached values are stored relative to first, live ones by absolute column. The clamp matches
  // the one used when filling the cache, so both ways give the same number. A live view must be
  // used up before the matrix counts another symbol.
  long Value(long c) const {
    if (cache != nullptr) return cache->value[c - first];
    return std::clamp<long>(xrcm->out[c], 0, 255);
  }
  long Variant(long c) const {
    if (cache != nullptr) return cache->variant[c - first];
    return xrcm->best_variant[c];
  }
};

}  // namespace
}  // namespace vocabulary_search_cpp

using namespace vocabulary_search_cpp;

// With a window of 5, locations 2 and 7 share a slot. Only the location's range is checked, so the
// caller must keep to the window being worked on or it will get another location's table.
SXrlvTable* XrlvTable(long location, xrlv_data_type* xrlv) {
  if (location < 0 || location >= xrlv->nloc || xrlv->tables == nullptr) return nullptr;
  return &xrlv->tables[location % xrlv->window];
}

int XrlvSetLocations(xrlv_data_type* xrlv, long first_last_only) {
  const xrcm_type* xrcm = xrlv->xrcm;
  long nxr = xrcm->nxr;
  xrlv->nloc = 0;
  // An xr that is no location keeps the number 0. XrlvDevelopCell skips numbers not above the
  // current location, so the zero needs no separate marker.
  std::memset(xrlv->xr_loc, 0, sizeof xrlv->xr_loc);
  for (long xr = 0; xr < nxr; ++xr) {
    // In this mode the first and the last xr are the sole candidates, and they still need the
    // kXrLastInLetter bit tested below.
    if (first_last_only != 0 && xr != 0 && xr != nxr - 1) continue;
    if ((xrcm->xrs[xr].bytes[1] & kXrLastInLetter) == 0) continue;
    xrlv->xr_loc[xr] = static_cast<uint8_t>(xrlv->nloc);
    xrlv->loc_xr[xrlv->nloc++] = static_cast<uint8_t>(xr);
  }
  if (xrlv->nloc < 2 || nxr < 3) return 1;
  long window = 0;
  for (long p = 0; p < xrlv->nloc; ++p) {
    long within = 0;
    // The loop may stop at the first location out of reach because loc_xr is filled in ascending
    // order.
    for (long q = p + 1; q < xrlv->nloc && xrlv->loc_xr[q] <= xrlv->loc_xr[p] + kXrlvLocationReach; ++q)
      ++within;
    window = std::max(window, within);
  }
  // The extra table is for the location being developed: if at most 3 later locations lie within
  // reach, the window is 4. A window of 1 means that no location can reach another, which is
  // reported as failure.
  xrlv->window = window + 1;
  return xrlv->window < 2 ? 1 : 0;
}

// Returns 0 with the block in *out, or 1 with *out null. Each failure after the first allocation
// releases the half-built block through XrlvDealloc.
int XrlvAlloc(xrlv_data_type** out, const xrdata_type* xrd, rc_type* rc) {
  *out = nullptr;
  auto* xrlv = static_cast<xrlv_data_type*>(HWRMemoryAlloc(sizeof(xrlv_data_type)));
  if (xrlv == nullptr) return 1;
  // Zeroing comes before anything can fail, so XrlvDealloc finds null pointers for the parts not
  // made yet.
  std::memset(xrlv, 0, sizeof *xrlv);
  xrlv->xrd = xrd;
  xrlv->rc = rc;
  if (xrmatr_alloc(rc, xrd, &xrlv->xrcm) != 0) {
    XrlvDealloc(&xrlv);
    return 1;
  }
  long npoints = static_cast<int16_t>(RCGetH(rc, 150));
  // Without a trace the block is still usable: x and y stay null and npoints stays 0.
  if (rc->trace != nullptr && npoints > 0) {
    xrlv->x = static_cast<int16_t*>(HWRMemoryAlloc(sizeof(int16_t) * static_cast<unsigned long>(npoints)));
    xrlv->y = static_cast<int16_t*>(HWRMemoryAlloc(sizeof(int16_t) * static_cast<unsigned long>(npoints)));
    if (xrlv->x == nullptr || xrlv->y == nullptr) {
      XrlvDealloc(&xrlv);
      return 1;
    }
    trace_to_xy(xrlv->x, xrlv->y, npoints, rc->trace);
    xrlv->npoints = npoints;
  }
  long beamWidth = RCGetH(rc, kRCBeamWidth);
  // The locations are read from the matrix, so this has to follow xrmatr_alloc, and the window it
  // computes is needed by AllocateTables. A beam below 2 is refused because Search starts with
  // record 0 filled and slot 1 next.
  if (XrlvSetLocations(xrlv, RCGetH(rc, kRCLocationsMode) == 1 ? 1 : 0) != 0 || beamWidth < 2) {
    XrlvDealloc(&xrlv);
    return 1;
  }
  xrlv->beam = std::min<long>(beamWidth, kXrlvMaxBeam);
  xrlv->trim = static_cast<int16_t>(RCGetH(rc, kRCTrimDistance)) / 4;
  xrlv->normaliser = xrlv->xrcm->normaliser;
  if (AllocateTables(xrlv) != 0) {
    XrlvDealloc(&xrlv);
    return 1;
  }
  *out = xrlv;
  return 0;
}

// Accepts a null or already released block, so it can be called on every path. The tables go first
// because their number is read from the block itself.
void XrlvDealloc(xrlv_data_type** block) {
  if (block == nullptr || *block == nullptr) return;
  xrlv_data_type* xrlv = *block;
  FreeTables(xrlv);
  xrmatr_dealloc(&xrlv->xrcm);
  HWRMemoryFree(xrlv->x);
  HWRMemoryFree(xrlv->y);
  HWRMemoryFree(xrlv);
  *block = nullptr;
}

void XrlvFreeSomePos(xrlv_data_type* xrlv) {
  // The tables live in one window; only the last location's table is read after the search, and the
  // others are no longer reached through `XrlvTable`.
  (void)xrlv;
}

// The count is kept in the block because XrlvGetNextSymbols copies that many entries; Search calls
// this before developing any location.
long XrlvGetCharset(xrlv_data_type* xrlv) {
  xrlv->charset_count = BuildCharsetList(xrlv->rc, xrlv->charset);
  return xrlv->charset_count;
}

// Fills xrlv->candidates and returns how many entries are valid; the next call overwrites them.
// The fixed lists are copied, so nodes and coefficients can be changed for one record without
// touching the list shared by all.
long XrlvGetNextSymbols(xrlv_var_data_type* record, long capitals, xrlv_data_type* xrlv) {
  SSymbolEntry* out = xrlv->candidates;
  switch (record->source) {
    case kSourceLeadingPunctuation:
      std::memcpy(out, xrlv->leading, sizeof(SSymbolEntry) * static_cast<size_t>(xrlv->leading_count));
      return xrlv->leading_count;
    case kSourceEndingPunctuation:
      std::memcpy(out, xrlv->ending, sizeof(SSymbolEntry) * static_cast<size_t>(xrlv->ending_count));
      return xrlv->ending_count;
    case kSourceFree:
      std::memcpy(out, xrlv->charset, sizeof(SSymbolEntry) * static_cast<size_t>(xrlv->charset_count));
      return xrlv->charset_count;
    case kSourceFreeTriads: {
      std::memcpy(out, xrlv->charset, sizeof(SSymbolEntry) * static_cast<size_t>(xrlv->charset_count));
      if (xrlv->lex.triads == nullptr) return xrlv->charset_count;
      // The node holds the two previous letter indices, the older one in the high byte, and starts
      // from 0 at the beginning of a word.
      uint32_t state = record->word_state == kWordStart ? 0 : record->dict_node;
      long a = (state >> 8) & 0xFF;
      long b = state & 0xFF;
      for (long k = 0; k < xrlv->charset_count; ++k) {
        int value = TriadIndex(out[k].sym);
        if (value != 0) {
          long i = value > 40 ? 0 : value - 1;
          // Shifts the new letter in and the oldest out: state 0x0305 with index 7 gives 0x0507.
          // Values above 40 are treated as index 0.
          out[k].node = (state << 8 | static_cast<uint32_t>(i)) & 0xFFFF;
          out[k].coefficient = static_cast<uint8_t>(5 - TriadClass(xrlv->lex.triads, a, b, i));
        } else {
          // A symbol without a triad index leaves the two-letter context as it was, so the next
          // letter is still judged by the letters before this symbol.
          out[k].node = state;
          out[k].coefficient = out[k].attribute == kCharsetDigit ? 3 : 4;
        }
      }
      return xrlv->charset_count;
    }
    case kSourceVocabulary:
    case kSourceInnerWords:
    case kSourceAfterWords:
    case kSourceLexical:
      break;
    default:
      return 0;
  }
  // States above kWordEndsGoesOn belong to words that cannot be continued, so no dictionary lookup
  // is made for them.
  if (record->word_state > kWordEndsGoesOn) return 0;
  bool vocabulary = record->source != kSourceLexical;
  // Records at the same place in the same dictionary want the same continuations, so the last set
  // is kept and looked up again only when source, node or mask changes.
  if (!(xrlv->set_valid && xrlv->set_count > 0 && xrlv->set_source == record->source &&
        xrlv->set_node == record->dict_node && xrlv->set_mask == record->dict_mask)) {
    lex_data_type* lex = &xrlv->lex;
    lex->source = record->source;
    long length = std::min<long>(record->word_len, record->len);
    // The current word is the tail of the record's text. For "the cat" with len 7 and word_len 3
    // the copy starts at index 4.
    long start = std::min<long>(record->len, kXrlvStringMax + 1) - length;
    std::memset(lex->word, 0, sizeof lex->word);
    for (long k = 0; k < length && k < kLexWordSize - 1; ++k)
      lex->word[k] = record->word[start + k];
    // The capital was made from a lowercase dictionary entry when the word began, so the prefix is
    // turned back to lowercase before the lookup.
    if (vocabulary && (record->flags & kCandidateCapital) != 0 && length > 0)
      lex->word[0] = static_cast<uint8_t>(ToLower(lex->word[0]));
    lex->prefix_length = length;
    lex->prefix_start = 0;
    long n = 0;
    if (vocabulary) {
      lex->voc_state = record->word_state;
      lex->voc_mask = record->dict_mask;
      lex->voc_node = record->dict_node;
      SetupVocHandle(lex, record->source);
      n = GF_VocSymbolSet(lex, &xrlv->set);
    } else {
      lex->lex_state = record->word_state;
      lex->lex_mask = record->dict_mask;
      lex->lex_node = record->dict_node;
      n = GF_LexDbSymbolSet(lex, &xrlv->set);
    }
    for (long k = 0; k < n; ++k) {
      // The coefficient is the cost per xr of length used in XrlvDevelopCell. Entries of the main
      // vocabulary keep the one that came with the set.
      if (record->source == kSourceInnerWords || record->source == kSourceAfterWords)
        xrlv->set.entry[k].coefficient = 1;
      if (!vocabulary) xrlv->set.entry[k].coefficient = 2;
    }
    xrlv->set_count = n;
    xrlv->set_source = record->source;
    xrlv->set_node = record->dict_node;
    xrlv->set_mask = record->dict_mask;
    xrlv->set_valid = true;
  }
  long n = xrlv->set_count;
  std::memcpy(out, xrlv->set.entry, sizeof(SSymbolEntry) * static_cast<size_t>(n));
  // Capital twins go after the originals in the output, not in the cached set, which stays usable
  // for a call without capitals. Three entries of which two are lowercase letters become five.
  if (vocabulary && capitals != 0 && record->word_state == kWordStart) {
    long total = n;
    for (long k = 0; k < n && total < 2 * kSymbolSetSize; ++k) {
      if (!IsLower(out[k].sym)) continue;
      out[total] = out[k];
      out[total].sym = static_cast<uint8_t>(ToUpper(out[k].sym));
      out[total].type |= kCandidateCapital;
      ++total;
    }
    n = total;
  }
  return n;
}

// Orders slot numbers by descending weight and leaves the records where they are. Trimming and
// developing then work through xrlv->order.
int XrlvSortXrlvPos(long location, xrlv_data_type* xrlv) {
  SXrlvTable* table = XrlvTable(location, xrlv);
  xrlv->order_count = table != nullptr ? table->count : 0;
  for (long k = 0; k < xrlv->order_count; ++k)
    xrlv->order[k] = k;
  // A stable exchange sort: equal weights keep their slot order.
  for (long i = 1; i < xrlv->order_count; ++i) {
    for (long j = i; j > 0; --j) {
      if (XrlvWeight(&table->records[xrlv->order[j]]) <= XrlvWeight(&table->records[xrlv->order[j - 1]]))
        break;
      std::swap(xrlv->order[j], xrlv->order[j - 1]);
    }
  }
  if (table != nullptr && xrlv->order_count > 0) {
    long top = XrlvWeight(&table->records[xrlv->order[0]]);
    // XrlvGuessFutureGws may have lifted best above every record that really arrived; it is
    // brought down here so that trimming measures from a real weight.
    if (top < table->best) table->best = static_cast<int32_t>(top);
  }
  return 0;
}

// Shortens xrlv->order and needs the sorted order from XrlvSortXrlvPos. The records themselves
// stay in the table.
int XrlvTrimXrlvPos(long location, xrlv_data_type* xrlv) {
  SXrlvTable* table = XrlvTable(location, xrlv);
  if (table == nullptr || xrlv->order_count < 2) return 0;
  long best = table->best;
  // This is the rank of the heaviest free-source record with a positive weight, or -1 when there
  // is none.
  long free = -1;
  for (long k = 0; k < xrlv->order_count; ++k) {
    const xrlv_var_data_type& r = table->records[xrlv->order[k]];
    if (!IsFreeSource(r.source) || XrlvWeight(&r) <= 0) continue;
    if (free < 0 || XrlvWeight(&r) > XrlvWeight(&table->records[xrlv->order[free]])) free = k;
  }
  // When the free readings lag by more than two thirds of the trim distance, they get back their
  // class and length penalty. With a best of 100 and a trim of 30, that happens when the heaviest
  // of them is below 80.
  if (free >= 0 && XrlvWeight(&table->records[xrlv->order[free]]) < best - (2 * xrlv->trim) / 3) {
    for (long k = 0; k < xrlv->order_count; ++k) {
      xrlv_var_data_type& r = table->records[xrlv->order[k]];
      if (!IsFreeSource(r.source)) continue;
      SetXrlvWeight(&r, XrlvWeight(&r) + r.class_length_penalty);
      AddToLastSymbol(&r, r.class_length_penalty);
    }
  }
  long cut = xrlv->order_count;
  for (long k = 0; k < xrlv->order_count; ++k) {
    if (XrlvWeight(&table->records[xrlv->order[k]]) < best - xrlv->trim) {
      cut = k;
      break;
    }
  }
  // One free reading survives even when it falls past the cut, so that text outside the
  // dictionaries is not lost here. It takes the place of the first record cut off; a free of -1
  // fails the test.
  if (free >= cut && cut < xrlv->order_count) {
    xrlv->order[cut] = xrlv->order[free];
    ++cut;
  }
  xrlv->order_count = cut;
  return 0;
}

// Raises the demands on tables ahead before they are filled, so that weak offers are refused
// early. It must follow the sort, which corrects the best weight of the current location.
int XrlvGuessFutureGws(long location, xrlv_data_type* xrlv) {
  long reference = 0;
  for (long q = location; q < xrlv->nloc && q < location + xrlv->window; ++q) {
    SXrlvTable* table = XrlvTable(q, xrlv);
    long original = table->best;
    // With a trim of 40 and a reference of 100, a table whose best is 60 is lifted to 90, and its
    // threshold to at least 50.
    if (table->best < reference - xrlv->trim / 4)
      table->best = static_cast<int32_t>(reference - xrlv->trim / 4);
    table->threshold = static_cast<int32_t>(std::max<long>(table->threshold, table->best - xrlv->trim));
    // The weight before the lift is passed on, so lifts do not build on each other, and an empty
    // table leaves the reference unchanged.
    if (original > 0) reference = original;
  }
  return 0;
}

// Rewrites the finished word in capitals as its end attribute asks. It needs word_len and
// word_end_attr of that word, so it must run before they are reset for the next one.
void XrlvCheckDictCap(xrlv_var_data_type* r, xrlv_data_type* xrlv) {
  uint8_t attribute = r->word_end_attr;
  if ((attribute & 0x80) == 0 || r->word_len == 0) return;
  long end = std::min<long>(r->len, kXrlvStringMax + 1);
  long start = std::max<long>(0, end - r->word_len);
  // With both top bits set the whole word is raised, otherwise just its first letter: "paris"
  // becomes "PARIS" or "Paris".
  long last = attribute >= 192 ? end : start + 1;
  DTIHeader* dti = xrlv->xrcm->dti;
  for (long k = start; k < last; ++k) {
    int letter = r->word[k];
    if (!IsLower(letter)) continue;
    int variant = r->sym_spans[k] >> 4;
    // A written variant that may not be reread as a capital costs 5. In a whole-word change the
    // charge goes to that letter, otherwise to the last symbol.
    if (GetVarRewcapAllow(letter, variant, dti) == 0) {
      SetXrlvWeight(r, XrlvWeight(r) - 5);
      if (attribute >= 192) {
        r->sym_weights[k] = Bounded(r->sym_weights[k] - 5);
      } else {
        AddToLastSymbol(r, -5);
      }
    }
    r->word[k] = static_cast<uint8_t>(ToUpper(letter));
    // The low four bits, the symbol's span in locations, are kept; the high four, its variant, are
    // replaced.
    r->sym_spans[k] = static_cast<uint8_t>((r->sym_spans[k] & 15) | kVariantOfCapital << 4);
  }
}

// Adjusts the weight of a word ending at this location, and mirrors each change in its last
// symbol. An empty record, such as the starting one, is left as it is.
void XrlvApplyWordEndInfo(xrlv_var_data_type* r, long location, xrlv_data_type* xrlv) {
  if (r->len == 0) return;
  if (r->word_len == 1 && !IsFreeSource(r->source)) {
    long lastIndex = std::min<long>(r->len, kXrlvStringMax + 1) - 1;
    long began = std::max<long>(0, location - (r->sym_spans[lastIndex] & 15));
    // A one-letter word outside the free sources pays for the ink it covers, about half a point
    // per xr: 5 xrs give (10 + 2) / 4 = 3.
    long penalty = ((xrlv->loc_xr[location] - xrlv->loc_xr[began]) * 2 + 2) / 4;
    SetXrlvWeight(r, XrlvWeight(r) - penalty);
    AddToLastSymbol(r, -penalty);
  }
  if ((r->flags & kNoWordEndBonus) == 0) {
    long b = r->word_end_attr & 3;
    // The bonus grows with the word's length: an attribute value of 2 and 5 letters give 2 + 30 /
    // 8 = 5.
    long gain = b + (r->word_len * b * 3) / 8;
    SetXrlvWeight(r, XrlvWeight(r) + gain);
    AddToLastSymbol(r, gain);
  }
}

// Extends one record by each candidate symbol and offers the results to the tables of later
// locations. The column of the symbol's output where it ends decides the table, so one symbol may
// produce several records of different lengths.
int XrlvDevelopCell(long location, bool capitals, long extra, xrlv_var_data_type* record,
                    xrlv_data_type* xrlv) {
  xrcm_type* xrcm = xrlv->xrcm;
  long x = xrlv->loc_xr[location];
  // The link test: from x back over movable xrs.
  bool link = false;
  for (long k = x;; --k) {
    if ((XrMerits(xrcm, k) & kXrLink) != 0) link = true;
    if (k == 0 || (XrMerits(xrcm, k) & kXrMovable) == 0) break;
  }
  long n = XrlvGetNextSymbols(record, capitals ? 1 : 0, xrlv);
  long weight = XrlvWeight(record);
  for (long k = 0; k < n; ++k) {
    const SSymbolEntry candidate = xrlv->candidates[k];
    int s = candidate.sym;
    // Lowercase letters and the apostrophe may start anywhere; other symbols need a link found by
    // the walk above.
    if (!IsLower(s) && s != '\'' && !link) continue;
    int code = OSToRec(s);
    if (code < kXrlvFirstCode || code > kXrlvLastCode) continue;
    SXrlvCacheEntry* cache = CacheOf(xrlv, code);
    // A symbol marked useless is skipped for the remaining records and sources of this location;
    // XrlvDevelopPos clears the marks at the next one.
    if ((cache->flags & kCacheUseless) != 0) continue;
    SSymbolView view{0, 0, cache, xrcm};
    if ((cache->flags & kCacheCounted) == 0) {
      xrcm->symbol = s;
      xrcm->variant_mask = 0;
      if (CountSym(xrcm) != 0) {
        cache->flags |= kCacheUseless;
        continue;
      }
      cache->flags = kCacheCounted;
      // Column 0 is left out since no symbol can end before a later location there. The second
      // line keeps the range from being negative when there is no output.
      long first = std::max<long>(xrcm->out_start, 1);
      long end = std::max(first, xrcm->out_end);
      cache->first = static_cast<uint8_t>(first);
      cache->end = static_cast<uint8_t>(end);
      // A range wider than the cache is not kept: it is counted again wherever it is asked for.
      if (end - first > kXrlvCacheColumns) {
        cache->flags = kCacheUncached;
        view.cache = nullptr;
      } else {
        for (long c = first; c < end; ++c) {
          cache->value[c - first] = static_cast<uint8_t>(std::clamp<long>(xrcm->out[c], 0, 255));
          cache->variant[c - first] = xrcm->best_variant[c];
        }
      }
    } else if ((cache->flags & kCacheUncached) != 0) {
      // The matrix holds the output of the last symbol counted, so a symbol that was not cached
      // must be counted again with the same settings before it is read.
      xrcm->symbol = s;
      xrcm->variant_mask = 0;
      if (CountSym(xrcm) != 0) continue;
      view.cache = nullptr;
    }
    view.first = cache->first;
    view.end = cache->end;
    int symbolClass = SymbolClass(record->source, s);
    // The end attribute is carried over only when the word may end with this symbol; otherwise 0
    // keeps the word-end steps from acting on it.
    uint8_t wordEnd = (candidate.type & 15) >= kWordEndsGoesOn ? candidate.attribute : 0;
    long classPenalty = kXrlvClassPenalty[std::min<int>(record->sym_class, 6) * 7 + symbolClass];
    bool passed = false;
    for (long e = std::max(x, view.first); e < view.end; ++e) {
      long q = xrlv->xr_loc[e];
      if (q <= location) continue;
      SXrlvTable* table = q < location + xrlv->window ? XrlvTable(q, xrlv) : nullptr;
      // Columns ascend, so once a location lies beyond the window the later columns are out of
      // reach as well.
      if (table == nullptr) break;
      // The input line starts at kBaseWeight, so an output of 112 means that the symbol itself
      // earned 12.
      long gain = view.Value(e) - kBaseWeight;
      if (weight + gain < table->threshold) continue;
      passed = true;
      // Ending where the trace has a break costs nothing. Elsewhere odd source numbers pay 1 and
      // even ones 4.
      long boundary = xrcm->break_ordinal[e] != 0 ? 0 : ((record->source & 1) != 0 ? 1 : 4);
      // The length charge is the coefficient per xr in quarters, rounded: 6 xrs at coefficient 3
      // give (18 + 2) / 4 = 5.
      long symbolPenalty = classPenalty + ((e - x) * candidate.coefficient + 2) / 4;
      // The letter's own change is held to a byte's range first and the word-gap penalty of a new word
      // taken after it: a letter strong enough to reach the bound would otherwise swallow the penalty,
      // and a word split at a narrow gap would weigh as much as the whole word.
      long d = Bounded(Bounded(gain - boundary - symbolPenalty) - extra);
      if (weight + d <= table->threshold) continue;
      xrlv_var_data_type made = *record;
      made.sym = static_cast<uint8_t>(s);
      made.nvar = static_cast<uint8_t>(view.Variant(e));
      made.sym_class = static_cast<uint8_t>(symbolClass);
      made.raw_gain = static_cast<uint8_t>(gain);
      SetXrlvWeight(&made, weight + d);
      // Stored on its own so that XrlvTrimXrlvPos can give it back to free readings that lag
      // behind.
      made.class_length_penalty = static_cast<uint8_t>(std::clamp<long>(symbolPenalty, 0, 255));
      made.boundary_word_penalty = static_cast<uint8_t>(std::clamp<long>(boundary + extra, 0, 255));
      made.flags |= candidate.type & kCandidateCapital;
      made.dict_node = candidate.node;
      made.word_end_attr = wordEnd;
      made.dict_mask = candidate.mask;
      made.word_state = candidate.type & 15;
      long at = made.len < kXrlvStringMax ? made.len : kXrlvStringMax;
      made.word[at] = static_cast<uint8_t>(s);
      made.sym_weights[at] = static_cast<int8_t>(d);
      // Packs the span, held to 15, into the low four bits and the variant into the high four:
      // span 3 with variant 2 gives 0x23.
      made.sym_spans[at] = static_cast<uint8_t>(std::min<long>(q - location, 15) | (made.nvar & 15) << 4);
      if (made.len < kXrlvStringMax) {
        ++made.len;
        ++made.word_len;
      }
      made.word[made.len] = 0;
      InsertRecord(table, made, xrlv);
    }
    // The mark depends on the first test, which leaves out penalties and the word gap, so a symbol
    // refused merely for its penalties can still be tried for another record.
    if (!passed) cache->flags |= kCacheUseless;
  }
  return 0;
}

// Develops the records kept in xrlv->order, so sorting and trimming must be done first. One record
// may be taken through several of the numbered steps, each working on its own copy.
int XrlvDevelopPos(long location, xrlv_data_type* xrlv) {
  xrcm_type* xrcm = xrlv->xrcm;
  long x = xrlv->loc_xr[location];
  SetInpLineByValue(kBaseWeight, x, 3, xrcm);
  xrcm->current_column = x;
  // Cached outputs were counted from the previous location's xr and mean nothing from this one.
  std::memset(xrlv->cache, 0, sizeof xrlv->cache);
  uint8_t type = xrcm->xrs[x].bytes[0];
  bool capitals = (type == 1 || type == 2) &&
                  ((xrlv->symbol_flags & 8) != 0 || (location == 0 && (xrlv->symbol_flags & 2) != 0));
  long gap = xrcm->xrs[x].bytes[2];
  // A gap of 8 at a break allows a new word without a space; from 9 on a space is written too.
  bool newWord = location == 0 || (xrcm->break_ordinal[x] != 0 && gap >= 8);
  bool space = location > 0 && gap >= 9;
  SXrlvTable* table = XrlvTable(location, xrlv);
  if (table == nullptr) return 1;
  uint16_t sf = xrlv->search_flags;
  for (long rank = 0; rank < xrlv->order_count; ++rank) {
    // A copy is taken, so the table's record stays unchanged while its variants are prepared.
    const xrlv_var_data_type r = table->records[xrlv->order[rank]];
    xrlv_var_data_type copy = r;
    // Location and rank identify the parent record, since rank is its position in this location's
    // order.
    copy.st = static_cast<uint8_t>(location);
    copy.parent_rank = static_cast<uint8_t>(rank);
    auto develop = [&](xrlv_var_data_type base, uint8_t source, long extra) {
      base.source = source;
      XrlvDevelopCell(location, capitals, extra, &base, xrlv);
    };
    // 1. The current word goes on.
    if (location > 0 && r.word_state < kWordEndsOnly) develop(copy, r.source, 0);
    // 2. A new word begins.
    if (location == 0 || (newWord && r.word_state >= kWordEndsGoesOn)) {
      xrlv_var_data_type w = copy;
      // The old word is settled before its length, flags and state are reset below, because both
      // calls read them.
      XrlvCheckDictCap(&w, xrlv);
      XrlvApplyWordEndInfo(&w, location, xrlv);
      w.dict_node = 0;
      w.sym_class = 0;
      w.word_len = 0;
      w.flags = 0;
      w.word_state = kWordStart;
      ++w.nwords;
      // The space has weight 0 and is not counted in word_len. It is left out when the text is
      // full.
      if (space && w.len < kXrlvStringMax) {
        w.word[w.len] = kSpace;
        w.sym_weights[w.len] = 0;
        w.sym_spans[w.len] = 0;
        ++w.len;
        w.word[w.len] = 0;
      }
      // Wider gaps and more words cost more: a gap of 10 before the second word gives 30 - 28 + 2
      // - 1 = 3, while a gap of 9 there gives 0. Negative results never become a bonus.
      long extra = 3 * gap - 28 + w.nwords - 1;
      if (extra <= 0 || location == 0) extra = 0;
      if ((sf & kSearchVocabulary) != 0) {
        develop(w, kSourceVocabulary, extra);
        develop(w, kSourceInnerWords, extra);
      }
      if ((sf & kSearchLexical) != 0) develop(w, kSourceLexical, extra);
      // Past the start, a free word may follow another free word only at a gap of exactly 9, which
      // limits free text being cut into many pieces.
      if ((sf & kSearchFreeSymbols) != 0 && (!IsFreeSource(r.source) || gap == 9))
        develop(w, (sf & kSearchTriads) != 0 ? kSourceFreeTriads : kSourceFree, extra);
      if ((xrlv->char_classes & 8) != 0) develop(w, kSourceLeadingPunctuation, extra);
    }
    // 3. A word after leading punctuation.
    if (location > 0 && r.word_state == kWordStart && r.source == kSourceLeadingPunctuation) {
      // The word joins the punctuation directly, so there is no space, no gap charge and no new
      // word count.
      xrlv_var_data_type w = copy;
      w.word_len = 0;
      w.flags = 0;
      if ((sf & kSearchVocabulary) != 0) {
        develop(w, kSourceVocabulary, 0);
        develop(w, kSourceInnerWords, 0);
      }
      if ((sf & kSearchLexical) != 0) develop(w, kSourceLexical, 0);
    }
    // 4. Into the main vocabulary after a word of the dictionary 122.
    if (location > 0 && r.word_state >= kWordEndsGoesOn && r.source == kSourceInnerWords) {
      xrlv_var_data_type w = copy;
      w.word_len = 0;
      // XrlvApplyWordEndInfo tests this flag and withholds the bonus from the joined word. The
      // flag is inherited by each extension until a new word clears it.
      w.flags |= kNoWordEndBonus;
      w.word_state = kWordStart;
      develop(w, kSourceVocabulary, 0);
    }
    // 5. Ending punctuation.
    if ((xrlv->char_classes & 16) != 0 &&
        (location == 0 ||
         (r.word_state >= kWordEndsGoesOn &&
          (r.source == kSourceVocabulary || r.source == kSourceLexical || r.source == kSourceAfterWords)))) {
      // The word is settled first, because the punctuation symbol will replace its end attribute.
      xrlv_var_data_type w = copy;
      XrlvCheckDictCap(&w, xrlv);
      XrlvApplyWordEndInfo(&w, location, xrlv);
      develop(w, kSourceEndingPunctuation, 0);
    }
    // 6. Into the dictionary 123 after a main-vocabulary word.
    if (r.word_state >= kWordEndsGoesOn && r.source == kSourceVocabulary) {
      xrlv_var_data_type w = copy;
      w.word_len = 0;
      w.word_state = kWordStart;
      develop(w, kSourceAfterWords, 0);
    }
  }
  return 0;
}

// Reads the last table slot by slot, as that location is never sorted or trimmed, and works on
// copies. Returns 1 when nothing arrived there.
int XrlvSortAns(xrlv_data_type* xrlv) {
  long last = xrlv->nloc - 1;
  SXrlvTable* table = XrlvTable(last, xrlv);
  xrlv->answer_count = 0;
  if (table == nullptr) return 1;
  for (long k = 0; k < table->count && k < kXrlvMaxBeam; ++k) {
    xrlv_var_data_type r = table->records[k];
    bool dictionary = IsDictionarySource(r.source);
    if (dictionary) {
      XrlvCheckDictCap(&r, xrlv);
      XrlvApplyWordEndInfo(&r, last, xrlv);
    }
    // A reading that stops in the middle of a word is kept as an answer but pays for it.
    long unfinished = r.word_state < kWordEndsGoesOn ? kRWSInWordPenalty : 0;
    long weight = 0;
    // Scales the gain over the starting weight: 160 with a normaliser of 80 gives 60 * 1000 / 80 =
    // 750, and 751 for a dictionary reading, which thus wins a tie. A zero normaliser leaves 0.
    if (xrlv->normaliser != 0)
      weight = std::clamp<long>(
          (XrlvWeight(&r) - kBaseWeight - unfinished) * 1000 / xrlv->normaliser + (dictionary ? 1 : 0), 0,
          2000);
    xrlv->answer_records[k] = r;
    xrlv->answers[k] = SXrlvAnswer{weight, k, unfinished};
    ++xrlv->answer_count;
  }
  // Stable: equal weights keep the order of the table.
  std::stable_sort(xrlv->answers, xrlv->answers + xrlv->answer_count,
                   [](const SXrlvAnswer& a, const SXrlvAnswer& b) { return a.weight > b.weight; });
  return xrlv->answer_count > 0 ? 0 : 1;
}

// Relies on the order made by XrlvSortAns: the first answer with a given text is the heaviest and
// keeps its weight. Later duplicates stay in the list with weight 0.
int XrlvCleanAns(xrlv_data_type* xrlv) {
  for (long i = 0; i < xrlv->answer_count; ++i) {
    const uint8_t* word = xrlv->answer_records[xrlv->answers[i].index].word;
    for (long j = 0; j < i; ++j) {
      if (std::strcmp(reinterpret_cast<const char*>(word),
                      reinterpret_cast<const char*>(xrlv->answer_records[xrlv->answers[j].index].word)) ==
          0) {
        xrlv->answers[i].weight = 0;
        break;
      }
    }
  }
  return 0;
}

namespace vocabulary_search_cpp {
namespace {

int Search(xrlv_data_type* xrlv, RWG_type* rwg) {
  rc_type* rc = xrlv->rc;
  // Each source is switched off when the resource it needs is absent, so the steps in
  // XrlvDevelopPos need to look at the flags alone.
  uint16_t flags = RCGetH(rc, kRCSearchFlags);
  if (rc->triads == nullptr) flags &= static_cast<uint16_t>(~kSearchTriads);
  if (rc->lex_chain == nullptr) flags &= static_cast<uint16_t>(~kSearchLexical);
  if (AssignDictionaries(0, 0, &xrlv->lex, rc) != 0) flags &= static_cast<uint16_t>(~kSearchVocabulary);
  if ((flags & kSearchTriads) != 0) {
    auto* triads = static_cast<TrigramHeader*>(rc->triads);
    xrlv->lex.triads = triads->data;
  }
  if ((flags & kSearchLexical) != 0) xrlv->lex.lex_chain = static_cast<TDictChain*>(rc->lex_chain);
  xrlv->search_flags = flags;
  xrlv->char_classes = RCGetH(rc, kRCCharClasses);
  xrlv->symbol_flags = RCGetH(rc, 30);
  xrlv->lex.letters = rc->alpha_charset;
  xrlv->lex.leading_punctuation = rc->lpunct_charset;
  xrlv->lex.ending_punctuation = rc->epunct_charset;
  XrlvGetCharset(xrlv);
  // The states differ on purpose: after leading punctuation a word can still start, while after
  // ending punctuation the word counts as finished and a new one may follow.
  xrlv->leading_count = BuildPunctuationList(rc->lpunct_charset, kWordStart, xrlv->leading);
  xrlv->ending_count = BuildPunctuationList(rc->epunct_charset, kWordEndsGoesOn, xrlv->ending);
  xrlv->xrcm->flags = (xrlv->xrcm->flags | kXrcmSearch) & ~kXrcmRestrict;
  for (long k = 0; k < xrlv->window; ++k)
    ClearTable(&xrlv->tables[k]);
  // The seed is an empty record at the base weight, placed by hand because location 0 has no
  // predecessor to develop it.
  xrlv_var_data_type start{};
  SetXrlvWeight(&start, kBaseWeight);
  SXrlvTable* first = XrlvTable(0, xrlv);
  first->records[0] = start;
  first->best = kBaseWeight;
  first->count = 1;
  first->offers = 1;
  first->next_slot = 1;
  for (long p = 0; p < xrlv->nloc; ++p) {
    if (p > 0) XrlvCHLXrlvPos(p, xrlv);
    // This must precede the steps below, which already reach the location that takes over the
    // slot. Near the end no location needs the slot, so it is not cleared.
    if (p > 0 && p - 1 + xrlv->window < xrlv->nloc) {
      // The table of p - 1 is done: it serves location p - 1 + W from now on (the same slot).
      ClearTable(XrlvTable(p - 1, xrlv));
    }
    // The last location has nothing ahead to develop into; its table is left as filled for
    // XrlvSortAns.
    if (p == xrlv->nloc - 1) break;
    // The order of these four calls matters: sorting builds the order and corrects the best
    // weight, trimming shortens that order, the guess raises thresholds ahead, and developing then
    // tests against them.
    XrlvSortXrlvPos(p, xrlv);
    XrlvTrimXrlvPos(p, xrlv);
    XrlvGuessFutureGws(p, xrlv);
    XrlvDevelopPos(p, xrlv);
  }
  XrlvFreeSomePos(xrlv);
  if (XrlvSortAns(xrlv) != 0) return 1;
  XrlvCleanAns(xrlv);
  return XrlvCreateRWG(rwg, xrlv);
}

}  // namespace
}  // namespace vocabulary_search_cpp

// Runs the search with the lowest match flag cleared and returns 0 on success. The dealloc call
// also covers a failed allocation, since the block is null then.
int xrlv(const xrdata_type* xrd, RWG_type* rwg, rc_type* rc) {
  uint16_t matchFlags = RCGetH(rc, kRCMatchFlags);
  uint16_t symbolFlags = RCGetH(rc, 30);
  uint16_t charClasses = RCGetH(rc, kRCCharClasses);
  RCSetH(rc, kRCMatchFlags, matchFlags & ~1u);
  xrlv_data_type* block = nullptr;
  int result = 1;
  if (XrlvAlloc(&block, xrd, rc) == 0) result = Search(block, rwg);
  XrlvDealloc(&block);
  RCSetH(rc, kRCMatchFlags, matchFlags);
  RCSetH(rc, 30, symbolFlags);
  RCSetH(rc, kRCCharClasses, charClasses);
  return result;
}

// Chooses between matching one given word and the full search, changing the control block for the
// run and putting it back afterwards. A mode outside 1 to 5 without a word to compare returns 1.
int xrw_algs(const xrdata_type* xrd, rec_w_type* answers, RWG_type* rwg, rc_type* rc) {
  uint16_t searchFlags = RCGetH(rc, kRCSearchFlags);
  uint16_t matchFlags = RCGetH(rc, kRCMatchFlags);
  uint16_t locationsMode = RCGetH(rc, kRCLocationsMode);
  uint16_t symbolFlags = RCGetH(rc, 30);
  if (answers != nullptr) SetRecWordWeight(&answers[0], 0);
  long mode = static_cast<int16_t>(RCGetH(rc, kRCRecMode));
  // Mode 3 reads the trace with free symbols alone and considers just the first and last xr as
  // locations.
  if (mode == 3) {
    RCSetH(rc, kRCLocationsMode, 1);
    RCSetH(rc, kRCSearchFlags, kSearchFreeSymbols);
  }
  int result = 1;
  const uint8_t* compare = RCByte(rc, kRCCompareWord);
  if (compare != nullptr && compare[0] != 0) {
    // The buffer is zero-filled and one longer than the copy limit, so a word cut at that limit is
    // still terminated.
    char word[kRecWordLength + 2] = {};
    for (long k = 0; k < kRecWordLength + 1 && compare[k] != 0; ++k)
      word[k] = static_cast<char>(compare[k]);
    result = GetCMPAliases(xrd, rwg, word, rc);
  } else if (mode >= 1 && mode <= 5) {
    result = xrlv(xrd, rwg, rc);
  }
  RCSetH(rc, kRCSearchFlags, searchFlags);
  RCSetH(rc, kRCMatchFlags, matchFlags);
  RCSetH(rc, kRCLocationsMode, locationsMode);
  RCSetH(rc, 30, symbolFlags);
  return result;
}
