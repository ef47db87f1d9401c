// The strokes-to-xrs domain and its units. Every code works on the block it is given; the domain's
// own copy changes only through `SetParameters`.
#include "recognition/dictionaries/natives/StrXrDomain.h"

#include <cctype>
#include <cstring>

#include "base/BigEndian.h"
#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-words/TrajectoryLinks.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/LearningData.h"
#include "recognition/dictionaries/StrokeGrouping.h"
#include "recognition/dictionaries/natives/WordRecognizer.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Strokes.h"

namespace str_xr_domain_cpp {
namespace {

// The bit sits just above the 16-bit spacing value in `spacing_word`, so the one-word switch and
// the spacing can each be changed without disturbing the other.
constexpr uint32_t kOneWordBit = 0x10000;
constexpr uint16_t kSelectionThreeFlags = 0x0800;
constexpr long kMaxSpacing = 9;

// Scalar arguments arrive as the bits of the pointer itself, so for those codes `argument` must
// not be dereferenced. For record codes the number returned here is just an address and goes
// unused.
long ArgumentValue(unsigned long* argument) {
  return static_cast<long>(reinterpret_cast<uintptr_t>(argument));
}

// Re-derives `flags`, `seg_mode` and `numbers_on` from the stored field type; -1 when it has none of
// bits 0-6.
long ReapplyFieldType(STRXRPARAM* param) {
  return SetStrXrFieldType(param->field_type, param) < 0 ? -1 : 0;
}

// Starts from 0x0022, adds 0x8000 once the sample holds punctuation and 0x0010 once it holds
// something that is neither punctuation nor a digit, a space included. So "12" gives 0x0022 and
// "a-1" gives 0x8032. Null or empty text is refused before the block is touched.
long SampleTextFlags(const char* text, STRXRPARAM* param) {
  if (text == nullptr || text[0] == '\0') return -1;
  uint16_t flags = 0x0002 | 0x0020;
  for (const char* c = text; *c != '\0'; ++c) {
    // The character functions are undefined for negative values, which a plain `char` above 0x7F
    // can be, hence the unsigned copy.
    auto byte = static_cast<unsigned char>(*c);
    if (std::ispunct(byte) != 0) {
      flags |= 0x8000;
    } else if (std::isdigit(byte) == 0) {
      flags |= 0x0010;
    }
  }
  param->flags = flags;
  return 0;
}

// Initialises a new block; -1 when the letter prototypes or the learning data cannot be had (nothing
// is left loaded then).
long InitializeBlock(STRXRPARAM* param, long selection, bool groupAndClassify) {
  InitStrXrParam(param, selection, groupAndClassify);
  Handle dte = nullptr;
  if (ReadDteResource(nullptr, 0, &dte, nullptr, false) != 0 || dte == nullptr) return -1;
  if (AllocLearnInfo(&dte, selection) != 0) {
    // The prototypes were loaded just above and the block does not hold them yet, so they have to
    // be unloaded here or they would leak.
    dti_unload(&dte);
    return -1;
  }
  param->dte = dte;
  return 0;
}

long SetLetterSet(STRXRPARAM* param, long selection) {
  // Works on a local copy of the handle and stores it back after success, so a failed allocation
  // leaves the block's letter set and handle fields as they were.
  Handle dte = static_cast<Handle>(param->dte);
  if (AllocLearnInfo(&dte, selection) != 0) return -1;
  param->dte = dte;
  if (selection == 3) param->flags = kSelectionThreeFlags;
  param->letter_set = LetterSetCode(selection);
  return SetStrXrFieldType(param->field_type, param) < 0 ? -1 : 0;
}

}  // namespace
}  // namespace str_xr_domain_cpp

namespace sxd = str_xr_domain_cpp;

long StrXrParameter(long code, unsigned long* argument, STRXRPARAM* param, long letterSetSelection,
                    bool groupAndClassify) {
  long value = sxd::ArgumentValue(argument);
  // Codes 0 and 2 need no block, so they are answered ahead of the null check below;
  // `DomainParameter` relies on this and passes none for them.
  if (code == 0) {
    if (argument != nullptr) *argument = sizeof(STRXRPARAM);
    return 0;
  }
  // Code 2 asks whether the code carried in `value` is supported. The ranges lean on the numeric
  // order of `EStrXrCode`, so a new code has to be added both here and to the switch.
  if (code == 2) {
    bool supported =
        (value >= 0 && value < 4) || value == kStrXrGetFieldType || value == kStrXrSetFieldType ||
        (value >= kStrXrGetWordGeometry && value <= kStrXrSetGrid) || value == kStrXrSampleText ||
        (value >= kStrXrSetSpacing && value <= kStrXrClearOneWord) || value == kStrXrCommand ||
        (value >= kStrXrLetterSet && value <= kStrXrGetLanguage);
    return supported ? 0 : -1;
  }
  if (param == nullptr) return -1;
  // The same argument seen as an array of 32-bit values, for the codes that pass a geometry
  // record; the scalar codes never read through it.
  auto* record = reinterpret_cast<int32_t*>(argument);
  switch (code) {
    case 1:
      return sxd::InitializeBlock(param, letterSetSelection, groupAndClassify);
    case 3: {
      // The field is cleared after the unload, so a second call with code 3 finds no handle and
      // does nothing.
      Handle dte = static_cast<Handle>(param->dte);
      if (dte != nullptr) dti_unload(&dte);
      param->dte = nullptr;
      return 0;
    }
    case kStrXrGetFieldType:
      if (argument == nullptr) return -1;
      *argument = param->field_type;
      return 0;
    case kStrXrSetFieldType:
      // The type is stored after it has been accepted, so a refused one leaves the earlier
      // `field_type` in place for later re-derivations.
      if (SetStrXrFieldType(static_cast<uint32_t>(value), param) < 0) return -1;
      param->field_type = static_cast<uint32_t>(value);
      return 0;
    case kStrXrGetWordGeometry:
      if (record == nullptr) return -1;
      // The copy takes its length from the block's own array, so the caller's record must have
      // room for all of `word_geom`.
      std::memcpy(record, param->word_geom, sizeof(param->word_geom));
      return 0;
    case kStrXrSetWordGeometry:
      if (record == nullptr) return -1;
      std::memcpy(param->word_geom, record, sizeof(param->word_geom));
      return 0;
    case kStrXrGetGrid:
      if (record == nullptr) return -1;
      std::memcpy(record, param->grid_geom, sizeof(param->grid_geom));
      return 0;
    case kStrXrSetGrid:
      if (record == nullptr) return -1;
      std::memcpy(param->grid_geom, record, sizeof(param->grid_geom));
      return 0;
    case kStrXrSampleText:
      return sxd::SampleTextFlags(reinterpret_cast<const char*>(argument), param);
    case kStrXrSetSpacing:
      if (value < 0 || value > sxd::kMaxSpacing) return -1;
      // Replaces the low half and keeps the high half, where the one-word bit lives: 0x10003 set
      // to 7 becomes 0x10007.
      param->spacing_word = (param->spacing_word & 0xFFFF0000u) | static_cast<uint32_t>(value);
      return 0;
    case kStrXrGetSpacing:
      if (argument == nullptr) return -1;
      *argument = param->spacing_word & 0xFFFFu;
      return 0;
    case kStrXrSetOneWord:
      param->spacing_word |= sxd::kOneWordBit;
      return 0;
    case kStrXrClearOneWord:
      param->spacing_word &= ~sxd::kOneWordBit;
      return 0;
    case kStrXrCommand:
      SetStrXrRC(static_cast<uint32_t>(value), param);
      return 0;
    case kStrXrLetterSet:
      return sxd::SetLetterSet(param, value);
    case kStrXrPrevBase:
      // The record is a unit's seven geometry values: left x, right x, the base lines and top lines at
      // each, and the descriptor's base_line[2] and [3] in the last two places.
      if (record == nullptr) return -1;
      // The first value is the distance from the top line to the base line: a base line of 500 and
      // a top line of 460 give 40. The record must hold seven values, since index 6 is read, and
      // each result is narrowed to 16 bits.
      param->prev_base[0] = static_cast<int16_t>(record[2] - record[4]);
      param->prev_base[1] = static_cast<int16_t>(record[2]);
      param->prev_base[2] = static_cast<int16_t>(record[5]);
      param->prev_base[3] = static_cast<int16_t>(record[6]);
      return 0;
    // These two codes are accepted without any effect, in agreement with code 2, whose last range
    // includes them.
    case 0x20043:
    case 0x20044:
      return 0;
    case kStrXrNumbersEnabled:
      param->numbers_enabled = value != 0 ? 1 : 0;
      // A block without a field type has nothing to re-derive, so the switch is just stored and
      // the call still succeeds; it takes effect when a type is set.
      if ((param->field_type & 0x7F) != 0) sxd::ReapplyFieldType(param);
      return 0;
    case kStrXrLanguage:
      // Bits 0 and 3 are kept and the rest dropped, so 0x0F is stored as 9 and 2 as 0. The field
      // type is applied again afterwards because the language has changed under it.
      param->language = static_cast<uint16_t>(value & 9);
      return sxd::ReapplyFieldType(param);
    case kStrXrGetLanguage:
      if (argument == nullptr) return -1;
      *argument = (param->language & 1u) + ((param->language & 8u) != 0 ? 8u : 0u);
      return 0;
    default:
      return -1;
  }
}

// ----- The domain -----

TStrXrDomain* TStrXrDomain::Make(TController* controller) {
  auto* domain = new TStrXrDomain;
  // Registration is the last step of `IStrXrDomain`, so a domain that failed there is unknown to
  // the controller and can be disposed here.
  if (domain->IStrXrDomain(controller) != 0) {
    domain->TDomain::Dispose();
    return nullptr;
  }
  return domain;
}

long TStrXrDomain::IStrXrDomain(TController* controller) {
  if (IDomain(controller, kCursiveStrokeGroupUnitType, kStrXrDomainName) != 0) return -1;
  if (AddPieceType(kStrokeUnitType) != 0) return -1;
  fDelay = kStrXrDefaultDelay;
  std::memset(fWordGeometry, 0, sizeof(fWordGeometry));
  std::memset(fPrevBaseLine, 0, sizeof(fPrevBaseLine));
  // Comes after the name, types, delay and geometry are set, so the controller is not handed a
  // half-initialised domain. Without a controller the domain simply stays unregistered.
  if (controller != nullptr) controller->RegisterDomain(this);
  return 0;
}

long TStrXrDomain::DomainParameter(long id, unsigned long* out, Handle block) {
  if (id == 0 || id == 2) return StrXrParameter(id, out, nullptr);
  if (block == nullptr || *block == nullptr) return -1;
  // `StrXrParameter` works through the raw pointer, and initialisation loads resources meanwhile,
  // so the block is locked for the call. Restoring the saved state, rather than unlocking, keeps a
  // block locked that the caller had already locked.
  long state = HGetState(block);
  HLock(block);
  // A new block takes the letter set of the current selection and keeps trailing words open when
  // line-at-a-time recognition is on.
  long result = StrXrParameter(id, out, reinterpret_cast<STRXRPARAM*>(*block),
                               static_cast<long>(gLetterSetSelection), gUSE_GROUP_AND_CLASSIFY);
  HSetState(block, state);
  return result;
}

bool TStrXrDomain::SetParameters(char** block) {
  TDomain::SetParameters(block);
  // `kInvalidParameters` is a marker and not a real handle, so it is ruled out before `*block` is
  // read. With no usable block, `fParam` keeps the previous area's values.
  if (block != nullptr && block != kInvalidParameters && *block != nullptr) {
    // A plain byte copy: `fParam.dte` is then the same handle as in the area's block, not a second
    // set of prototypes, and this domain must not unload it separately.
    std::memcpy(&fParam, *block, sizeof(fParam));
    // A language of exactly 1 selects 0; the other values the language code can store, 0, 8 and 9,
    // select 1.
    SetOsRecTableAndCharSet(fParam.language == 1 ? 0 : 1);
  }
  return true;
}

// ----- The unit -----

TStrXrUnit* TStrXrUnit::Make(TDomain* domain, unsigned long level, TAreaList* areas) {
  auto* unit = new TStrXrUnit;
  if (unit->ISIUnit(domain, kCursiveStrokeGroupUnitType, level, areas, sizeof(UnitInterpretation)) != 0) {
    unit->Dispose();
    return nullptr;
  }
  return unit;
}

// Adds the blocks hanging off the unit to the base's size. The answers are a plain block and not a
// handle, so their size is worked out from `n_answers`, which must therefore stay in step with
// `answers`.
unsigned long TStrXrUnit::SizeInBytes() {
  unsigned long size = TSIUnit::SizeInBytes();
  if (learn_handle != nullptr) size += static_cast<unsigned long>(GetHandleSize(learn_handle));
  if (segment != nullptr) size += static_cast<unsigned long>(GetHandleSize(segment));
  if (answers != nullptr) size += static_cast<unsigned long>(n_answers) * sizeof(rec_w_type);
  if (group_results != nullptr) size += static_cast<unsigned long>(GetHandleSize(group_results));
  return size;
}

void TStrXrUnit::IDispose() {
  // Each kind of block goes back through its own release call, and its field is cleared at once,
  // so disposing twice does not free anything twice.
  if (learn_handle != nullptr) HWRMemoryFreeHandle(learn_handle);
  learn_handle = nullptr;
  if (segment != nullptr) GCDisposeRecSegment(segment);
  segment = nullptr;
  if (answers != nullptr) HWRMemoryFree(answers);
  answers = nullptr;
  n_answers = 0;
  if (group_results != nullptr) GCDisposeGResHandle(&group_results);
  group_results = nullptr;
  window_count = 0;
  strokes_done = 0;
  std::memset(window_bits, 0, sizeof(window_bits));
  cont_dx = 0;
  cont_dy = 0;
  cont_strokes = 0;
  TSIUnit::IDispose();
}

long TStrXrUnit::SetAnswers(const rec_w_type* list, long count) {
  // The old list is freed before the new one is read, so `list` must not point into this unit's
  // own answers. An empty list clears the unit and returns 0; after -7 the unit has no answers.
  if (answers != nullptr) HWRMemoryFree(answers);
  answers = nullptr;
  n_answers = 0;
  if (list == nullptr || count <= 0) return 0;
  void* block = HWRMemoryAlloc(static_cast<unsigned long>(count) * sizeof(rec_w_type));
  if (block == nullptr) return -7;
  std::memcpy(block, list, static_cast<size_t>(count) * sizeof(rec_w_type));
  answers = block;
  n_answers = static_cast<int16_t>(count);
  return 0;
}

// The pointer leads into the unit's own block and is good until the next `SetAnswers` or
// `IDispose`. An index outside the list gives null.
const rec_w_type* TStrXrUnit::Answer(long index) const {
  if (answers == nullptr || index < 0 || index >= n_answers) return nullptr;
  return static_cast<const rec_w_type*>(answers) + index;
}

// ----- Word results -----

namespace str_xr_domain_cpp {
namespace {

constexpr int kCutAnswers = 5;

// A mask is three bytes, lowest bit first, covering letters 0 to 23: letter 10 is bit 2 of byte 1.
// Letters past 23 never end a word, and the check keeps the read inside the mask.
bool EndsWord(const uint8_t* mask, long letter) {
  return letter < 8 * 3 && (mask[letter / 8] & (1u << (letter % 8))) != 0;
}

// The letters of one word of an answer read as several words, with their variant and element bytes.
void CutWord(const rec_w_type& answer, const uint8_t* mask, long word, rec_w_type* out) {
  // Counts word ends while walking the answer and copies letters while the count equals `word`.
  // For "to day" with letter 1 marked, word 0 gets "to"; the count then becomes 1, the space is
  // skipped and word 1 gets "day". No terminator is written, so `out` must come in zeroed.
  long count = 0;
  long at = 0;
  for (long k = 0; k <= kRecWordLength && answer.word[k] != 0; ++k) {
    if (count == word && at < kRecWordLength) {
      out->word[at] = answer.word[k];
      out->nvar[at] = answer.nvar[k];
      out->linp[at] = answer.linp[k];
      ++at;
    }
    if (EndsWord(mask, k)) {
      ++count;
      // The space between two words belongs to neither. When the letters run on without one, the
      // next word starts at the very next letter.
      if (k + 1 <= kRecWordLength && answer.word[k + 1] == ' ') ++k;
    }
  }
}

// Compares the whole array and not just up to the terminator, which works because the cut words
// were written into zeroed records.
bool SameWord(const rec_w_type& a, const rec_w_type& b) {
  return std::memcmp(a.word, b.word, sizeof(a.word)) == 0;
}

}  // namespace
}  // namespace str_xr_domain_cpp

long GCWriteRW(TStrXrUnit* unit, const GCRecResults* results, long word) {
  if (unit == nullptr || results == nullptr || word < 0) return -6;
  const uint8_t* split = results->split_record;
  // Results without a split record count as one word, so then the only valid index is 0.
  long words = split != nullptr ? split[kSplitWordCountByte] : 1;
  if (word >= words) return -6;
  long n = results->num_answers;
  if (split == nullptr || words == 1 || n == 0 || results->answers == nullptr)
    return unit->SetAnswers(results->answers, n);

  auto* block = static_cast<rec_w_type*>(HWRMemoryAlloc(static_cast<unsigned long>(n) * sizeof(rec_w_type)));
  if (block == nullptr) return -7;
  // `CutWord` and `SameWord` both depend on the zeros past the end of each word.
  std::memset(block, 0, static_cast<size_t>(n) * sizeof(rec_w_type));
  for (long a = 0; a < n && a < sxd::kCutAnswers; ++a) {
    const rec_w_type& answer = results->answers[a];
    sxd::CutWord(answer, split + kSplitMaskBytes * a, word, &block[a]);
    // The weights belong to the whole answer, so each word cut from it carries the same ones.
    std::memcpy(block[a].weight, answer.weight, sizeof(answer.weight));
    // The ids lie in rows of `kSplitWords` bytes, one row per answer and one byte per word. They
    // are read as signed bytes, so a negative id stays negative.
    auto id = static_cast<int8_t>(split[kSplitDictionaryBytes + kSplitWords * a + word]);
    SetRecWordDictionary(&block[a], id);
  }
  long emptied = 0;
  for (long a = 1; a < n; ++a) {
    if (block[a].word[0] == 0) continue;
    // Looks back at earlier answers, so of two equal words the better placed one survives, with
    // its own weights and dictionary id. "cat", "car", "cat" leaves the third record empty and
    // then a list of two.
    for (long b = 0; b < a; ++b) {
      if (!sxd::SameWord(block[a], block[b])) continue;
      block[a] = rec_w_type{};
      ++emptied;
      break;
    }
  }
  long kept = n;
  if (emptied != 0) {
    // Closes the gaps in place and keeps the ranking; `kept` never runs ahead of `a`, so no record
    // is overwritten before it has been read.
    kept = 0;
    for (long a = 0; a < n; ++a)
      if (block[a].word[0] != 0) block[kept++] = block[a];
  }
  // `SetAnswers` makes its own copy, so the working block is freed whether or not that succeeded.
  long result = unit->SetAnswers(block, kept);
  HWRMemoryFree(block);
  return result;
}

void GCWriteWordGeometry(TStrXrUnit* unit, const GCWordDescrType* d, int32_t left, int32_t right) {
  if (unit == nullptr || d == nullptr) return;
  unit->left_x = left;
  unit->right_x = right;
  // The descriptor has a single base line, so both ends get the same height. The top line is found
  // by subtraction: a base line of 300 with `base_line`[0] of 40 puts it at 260.
  unit->base_left = d->base_line[1];
  unit->base_right = d->base_line[1];
  unit->top_left = d->base_line[1] - d->base_line[0];
  unit->top_right = d->base_line[1] - d->base_line[0];
  unit->slant = d->slant;
  unit->base_line2 = d->base_line[2];
  unit->base_line3 = d->base_line[3];
  unit->line_height = d->line_height;
  unit->base_y = d->base_y;
  unit->new_line = d->new_line;
  std::memcpy(unit->prev_base_line, d->prev_base_line, sizeof(unit->prev_base_line));
}

void GCWriteSingleWordGeometry(TStrXrUnit* unit, GCWordDescrType* d) {
  if (unit == nullptr || d == nullptr) return;
  // The ink box holds big-endian 16-bit values, with left at offset 0 and right at offset 4. The
  // signed cast keeps positions below zero: 0xFFF6 becomes -10.
  GCWriteWordGeometry(unit, d, static_cast<int16_t>(ReadBig16(d->ink_box)),
                      static_cast<int16_t>(ReadBig16(d->ink_box + 4)));
  // The unit takes over the learning data: its old handle is freed first, and the descriptor's is
  // cleared so that the two do not both release it. `IDispose` frees it later.
  if (unit->learn_handle != nullptr) HWRMemoryFreeHandle(unit->learn_handle);
  unit->learn_handle = d->learn_data;
  d->learn_data = nullptr;
}

// ----- A word's control block -----

long GCFillRecParmStruct(TStrXrDomain* domain, TUnit* unit, rc_type* rc) {
  // Positions inside the control block, as `RCSetH` and `RCByte` take them.
  constexpr unsigned long kLowFlags = 144;
  constexpr unsigned long kSegMode = 146;
  constexpr unsigned long kSlant = 172;
  constexpr unsigned long kNumbersOn = 182;
  constexpr unsigned long kAreaLineHeight = 244;
  constexpr unsigned long kAreaBaseLine = 246;
  if (domain == nullptr || unit == nullptr || rc == nullptr || domain->fController == nullptr) return -5;
  // The cast gives null both when no domain handles word units and when the one found is of
  // another class; either way the result is -5 and `rc` is untouched.
  auto* words = dynamic_cast<TXrWordDomain*>(domain->fController->GetTypedDomain(kCursiveWordUnitType));
  if (words == nullptr) return -5;
  // The word domain takes the unit's area's block with its chains first: the area's first word is
  // classified before any word unit of the area has given the domain that block.
  SetUpChains(words, unit);
  *rc = words->fRC;
  // These values are written over the copy of the word domain's block, so they must follow it.
  // They come from the domain's own copy, so the area's block must have been given to
  // `SetParameters` beforehand.
  const STRXRPARAM& param = domain->fParam;
  RCSetH(rc, kLowFlags, param.flags);
  RCSetH(rc, kSegMode, param.seg_mode);
  if (uint8_t* numbers = RCByte(rc, kNumbersOn)) *numbers = param.numbers_on != 0 ? 1 : 0;
  // The word geometry: left x, right x, base line and top line at each, slant.
  RCSetH(rc, kSlant, param.word_geom[6]);
  // Line height is the base line less the top line, both taken at the word's left end.
  RCSetH(rc, kAreaLineHeight, param.word_geom[2] - param.word_geom[4]);
  RCSetH(rc, kAreaBaseLine, param.word_geom[2]);
  // Runs last so that the per-word adjustments start from this domain's values and are not
  // overwritten by them.
  AdjustRecParmStruct(words, rc);
  return 0;
}

// ----- Boxed input -----

namespace str_xr_domain_cpp {
namespace {

constexpr uint32_t kNoBoxPart = 0xFFFF;

long RoundFixed(Fixed value) {
  // Adds one half and shifts, in 64 bits so that values near the top of the range do not overflow.
  // Halves go upward: 1.5 gives 2 and -1.5 gives -1.
  return static_cast<long>((static_cast<int64_t>(value) + 0x8000) >> 16);
}

// The cell index of a coordinate along one axis of the grid, or all ones without a grid there.
uint32_t Cell(long at, Fixed firstEdge, Fixed nextEdge) {
  // With edges at 100 and 150 the pitch is 50, so 149 falls in cell 0, 150 in cell 1 and 260 in
  // cell 3. An edge of exactly zero also counts as no grid. There is no last cell: the index keeps
  // growing with distance, cut to the 16 bits its half of the result can hold.
  long first = RoundFixed(firstEdge);
  long pitch = RoundFixed(nextEdge) - first;
  if (firstEdge == 0 || nextEdge == 0 || pitch == 0) return kNoBoxPart;
  if (at <= first) return 0;
  return static_cast<uint32_t>((at - first) / pitch) & kNoBoxPart;
}

}  // namespace
}  // namespace str_xr_domain_cpp

uint32_t BoxHitAt(const STRXRPARAM& param, Fixed x, Fixed y) {
  // Even entries of the grid are x edges and odd ones y edges. Row 1 and column 3 combine to
  // 0x00010003; with no grid on either axis the result is 0xFFFFFFFF, the same as `BoxHit` gives
  // for a null unit.
  uint32_t column = sxd::Cell(sxd::RoundFixed(x), param.grid_geom[0], param.grid_geom[2]);
  uint32_t row = sxd::Cell(sxd::RoundFixed(y), param.grid_geom[1], param.grid_geom[3]);
  return (row << 16) | column;
}

uint32_t BoxHit(const STRXRPARAM& param, TUnit* unit) {
  if (unit == nullptr) return 0xFFFFFFFFu;
  FRect box{};
  unit->GetBBox(&box);
  // The edges are added in 64 bits, since the sum of two 16.16 values can overflow 32 bits before
  // it is halved.
  Fixed x = static_cast<Fixed>((static_cast<int64_t>(box.left) + box.right) / 2);
  Fixed y = static_cast<Fixed>((static_cast<int64_t>(box.top) + box.bottom) / 2);
  return BoxHitAt(param, x, y);
}

// ----- Window traces -----

long GCGetUnitRealStrokeIndex(TStrXrUnit* unit, long position) {
  if (unit == nullptr) return position;
  // With three positions marked, position 250 maps to stroke 3 and 252 to stroke 5: positions past
  // the window carry on from the marked strokes.
  short marked = GCGetNumOfStrokesInList(unit->window_bits);
  if (marked == 0) return position;
  if (position < kStrXrWindowStrokes)
    return GCGetRealStrokeIndex(unit->window_bits, static_cast<short>(position));
  return position - kStrXrWindowStrokes + marked;
}

long GCAllocRecTrace(TStrXrUnit* unit, TStroke* stroke, const uint8_t* bits, long base, PS_point_type** trace,
                     short* count) {
  constexpr long kOnStack = 19;
  // The outputs are cleared before the argument checks, so a caller that gets -1 finds no trace
  // and a count of zero.
  if (trace != nullptr) *trace = nullptr;
  if (count != nullptr) *count = 0;
  if (unit == nullptr || bits == nullptr || trace == nullptr || count == nullptr) return -1;
  long marked = GCGetNumOfStrokesInList(bits);
  if (marked == 0) return -1;
  // Up to 19 strokes fit here without an allocation; the extra place is for the null that ends the
  // list.
  TStroke* onStack[kOnStack + 1] = {};
  TStroke** list = onStack;
  if (marked > kOnStack) {
    list = static_cast<TStroke**>(HWRMemoryAlloc(static_cast<unsigned long>(marked + 1) * sizeof(TStroke*)));
    if (list == nullptr) return -1;
  }
  long strokes = unit->CountStrokes();
  long listed = 0;
  bool sound = true;
  bool holdsNew = false;
  for (long p = 0; p < kStrXrWindowPositions && sound; ++p) {
    if (!GCStrokeIsPresent(bits, p)) continue;
    long index = GCGetUnitRealStrokeIndex(unit, p + base);
    // An index one past the unit's strokes means the stroke that has not been added to it yet.
    // When no such stroke was passed, the same index falls to the next branch and the whole call
    // fails.
    if (stroke != nullptr && index == strokes) {
      list[listed++] = stroke;
      holdsNew = true;
    } else if (index < 0 || index >= strokes) {
      sound = false;
    } else {
      list[listed++] = unit->GetStroke(index);
    }
  }
  list[listed] = nullptr;
  long result = -1;
  if (sound && listed > 0) {
    // The new stroke is held while its points are read, and released only if the hold was
    // obtained. Strokes already in the unit need no hold here.
    bool held = holdsNew && AcquireStroke(stroke);
    short nStrokes = 0;
    result = NewGetTraceFromStrokes(list, trace, &nStrokes, count) == 0 ? 0 : -1;
    if (held) ReleaseStroke();
    if (result != 0) {
      *trace = nullptr;
      *count = 0;
    }
  }
  // The list goes back only when it was allocated; the strokes in it are not owned by this
  // function.
  if (list != onStack) HWRMemoryFree(list);
  return result;
}
