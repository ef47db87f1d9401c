// The number answers: the elements of a mixed word narrowed to its letter parts, the reading and the
// letters merged into one answer, and the lexical correction of that answer. The answer list holds
// `kRecWordsInList` records and every word at most `kRecWordLength` characters; nothing here writes
// past either, and a failed allocation leaves the answers (and the elements) as they were.
#include "recognition/cursive-words/NumberAnswers.h"

#include <algorithm>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/SymbolSets.h"
#include "recognition/cursive-words/VocabularySearch.h"

// The days of each month, indexed by the month from 1 to 12. February has 29, as the check knows
// no year, and the zeros at both ends admit no day.
const int16_t kChunkMonthDays[14] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};

namespace number_answers_cpp {
namespace {

constexpr uint8_t kHeightBreak = 7;
constexpr uint8_t kTypeDot = 52;
constexpr uint8_t kTypeMark = 54;
constexpr uint8_t kTypeDash = 58;
constexpr uint8_t kSeparatorLink = 6;
constexpr uint8_t kOpeningGuillemet = 199;
constexpr uint8_t kClosingGuillemet = 200;
constexpr uint16_t kSearchLexicalDatabase = 8;
constexpr long kNoDictionary = -3;
// The weights rank the answers: a reading or a lexical match gets 100, a word without a match 99,
// so that it still stands above the alternatives at 90, 50 and 40.
constexpr long kReadingWeight = 100;
constexpr long kAlternativeWeight = 90;
constexpr long kUnmatchedWeight = 99;
constexpr long kUnchangedWeight = 50;
constexpr long kLettersWeight = 40;
constexpr long kDateWeightStep = 10;
// The limit of the stack on which LexicalMatch keeps the places it can go back to.
constexpr long kMostChoices = 32;
constexpr long kMostReadRecords = 24;
// One less than the 24 records ReadingLength looks at, so merged letters never fill the last of
// them.
constexpr long kMostInsertedRecords = 23;

bool IsBreakOrLink(uint8_t type) {
  return type >= 1 && type <= 5;
}

// High byte first and signed: the bytes 1, 44 give 300, and 255, 254 give -2. Put16 writes the
// same order and keeps the low 16 bits only.
int32_t Get16(const uint8_t* at) {
  return static_cast<int16_t>(at[0] << 8 | at[1]);
}
void Put16(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// The count stops at `kRecWordLength` even when no zero has been met.
long WordLength(const rec_w_type& answer) {
  long n = 0;
  while (n < kRecWordLength && answer.word[n] != 0)
    ++n;
  return n;
}

// An empty word ends the answer list for the loops here, so this also cuts off what follows. An
// index past the list is ignored, which lets callers pass `at + 1` unchecked.
void RemoveAnswer(rec_w_type* answers, long k) {
  if (k >= kRecWordsInList) return;
  answers[k].word[0] = 0;
  SetRecWordWeight(&answers[k], 0);
}

void SetWord(rec_w_type* answer, const uint8_t* word, long n) {
  std::memset(answer->word, 0, sizeof answer->word);
  std::memcpy(answer->word, word, static_cast<size_t>(std::min<long>(n, kRecWordLength)));
}

// ----- ChunkPatchXrdata -----

void PatchPureNumber(xrdata_type* xr) {
  // The word becomes two breaks followed by a zeroed element. The second break is copied after the
  // type and height are set, so both are alike. Three elements are written, which the size check
  // in ChunkPatchXrdata allows for.
  xrd_el_type& first = xr->xrd[0];
  first.type = X_BRK;
  first.height = kHeightBreak;
  xr->xrd[1] = first;
  xr->xrd[2] = xrd_el_type{};
}

// For a piece 10 to 20 the elements 12 to 15, 5 to 12 and 18 to 25 count. An element 5 to 25,
// which reaches past both ends, meets none of the three tests.
bool Overlaps(const xrd_el_type& e, int32_t f, int32_t l) {
  int32_t b = XrIBeg(&e);
  int32_t end = XrIEnd(&e);
  bool inside = b >= f && end <= l;
  bool intoIt = b < f && end >= f && end <= l;
  bool outOfIt = b >= f && b <= l && end > l;
  return inside || intoIt || outOfIt;
}

// Rebuilds the element list from `copy`: the first element, then for each piece the elements that
// overlap it and one separator. `copy` must be separate memory, because the list is zeroed before
// it is refilled. The first and last elements of the old list are never taken as part of a piece.
void PatchMixedWord(ChunkCtx* c, xrd_el_type* copy, long n) {
  xrdata_type* xr = c->xrdata;
  long capacity = xr->size;
  std::memset(xr->xrd, 0, static_cast<size_t>(capacity) * sizeof(xrd_el_type));
  const xrd_el_type saved = copy[0];
  long m = 0;
  xr->xrd[m++] = saved;
  for (long p = 0; p < c->nPieces; ++p) {
    int32_t f = c->pieces[2 * p];
    int32_t l = c->pieces[2 * p + 1];
    long lastAppended = -1;
    // The bound `m + 1 < capacity` keeps one place free for the separator behind the piece.
    for (long i = 1; i + 1 < n && m + 1 < capacity; ++i) {
      if (!Overlaps(copy[i], f, l)) continue;
      // After a copied break, further elements of types 1 to 5 are dropped, so breaks do not pile
      // up inside a piece.
      if (lastAppended >= 0 && copy[lastAppended].type == X_BRK && IsBreakOrLink(copy[i].type)) continue;
      xr->xrd[m++] = copy[i];
      lastAppended = i;
    }
    // The old element right after the last one copied; the separator takes its geometry from it,
    // so the letter before keeps the link it was followed by.
    const xrd_el_type* follower =
        lastAppended >= 0 && lastAppended + 1 < n ? &copy[lastAppended + 1] : nullptr;
    // When the list already ends in a break or link, that element is turned into the separator
    // instead of a second one being added. A piece that matched no elements also ends here if a
    // separator stands last, and so adds nothing.
    if (IsBreakOrLink(xr->xrd[m - 1].type)) {
      xrd_el_type& separator = xr->xrd[m - 1];
      separator = saved;
      if (follower != nullptr) {
        separator.height = follower->height;
        separator.shift = follower->shift;
        separator.orient = follower->orient;
        separator.link = follower->link;
      }
      continue;
    }
    if (m + 1 >= capacity) break;
    xrd_el_type& separator = xr->xrd[m++];
    separator = saved;
    // Nothing was copied for this piece, so the separator stays a plain copy of the first element.
    if (lastAppended < 0) continue;
    uint8_t lastType = copy[lastAppended].type;
    // After a dot, mark or dash the separator keeps the height and shift of the first element;
    // after other types it takes those of the follower.
    if (follower != nullptr && lastType != kTypeDot && lastType != kTypeMark && lastType != kTypeDash) {
      separator.height = follower->height;
      separator.shift = follower->shift;
    }
    if (lastType == kTypeMark || lastType == kTypeDash) {
      separator.orient = copy[lastAppended].orient;
    } else if (lastType == kTypeDot) {
      separator.orient = 0;
    } else if (follower != nullptr) {
      separator.orient = follower->orient;
    }
    separator.link = kSeparatorLink;
  }
  // No piece gave anything, so a second copy of the first element closes the word.
  if (m == 1) xr->xrd[m++] = saved;
  xr->len = m;
  // The flags are set only now that the list is final, because a separator written in place would
  // have overwritten those set earlier.
  for (long i = 0; i < m; ++i) {
    if (xr->xrd[i].type != X_BRK) continue;
    if (i > 0) xr->xrd[i - 1].attrib |= kXrNextToBreak;
    if (i + 1 < m) xr->xrd[i + 1].attrib |= kXrNextToBreak;
  }
  // A lone mark or dash between two separators is made a dash, and the closing separator is set to
  // match it, with height and shift 0.
  if (m == 3 && (xr->xrd[1].type == kTypeDash || xr->xrd[1].type == kTypeMark)) {
    xr->xrd[0] = saved;
    xr->xrd[1].type = kTypeDash;
    xr->xrd[1].shift = 0;
    xr->xrd[2].link = kSeparatorLink;
    xr->xrd[2].orient = xr->xrd[1].orient;
    xr->xrd[2].height = 0;
    xr->xrd[2].shift = 0;
  }
}

// ----- ChunkSortAnswers -----

long ReadingLength(const tagNumBox* boxes) {
  // A reading ends at the first record whose character is 0, or at 24 records.
  long n = 0;
  while (n < kMostReadRecords && boxes[n].ch != 0)
    ++n;
  return n;
}

// The box and the range of trace points of one letter. `seen` stays false while no drawn element
// has been found for it.
struct SLetterBox {
  tag_BOX box;
  int32_t firstPt;
  int32_t lastPt;
  bool seen;
};

// Gives each letter of the answer its box, by walking the elements from index 1 with the count in
// `linp`. Counts of 3 and 2 give the first letter elements 1 to 3 and the second 4 and 5. `out`
// needs room for `kRecWordLength` entries.
void LetterBoxes(const ChunkCtx* c, const rec_w_type& answer, SLetterBox* out) {
  const xrdata_type* xr = c->xrdata;
  // At least 1, since the boxes are divided by it.
  long scale = std::max<long>(c->scale, 1);
  long e = 1;
  for (long k = 0; k < kRecWordLength && answer.word[k] != 0; ++k) {
    SLetterBox& b = out[k];
    // The box starts inside out, so the first element's edges replace all four limits.
    b = SLetterBox{{32767, 32767, -32768, -32768}, 32767, -1, false};
    long covered = answer.linp[k];
    for (long i = e; xr != nullptr && i < e + covered && i < xr->len; ++i) {
      const xrd_el_type* element = &xr->xrd[i];
      // Breaks and links use up the letter's count but do not widen its box.
      if (IsBreakOrLink(element->type)) continue;
      _RECT r = XrBox(element);
      b.box.left = std::min<int32_t>(b.box.left, r.left);
      b.box.top = std::min<int32_t>(b.box.top, r.top);
      b.box.right = std::max<int32_t>(b.box.right, r.right);
      b.box.bottom = std::max<int32_t>(b.box.bottom, r.bottom);
      b.firstPt = std::min<int32_t>(b.firstPt, XrIBeg(element));
      b.lastPt = std::max<int32_t>(b.lastPt, XrIEnd(element));
      b.seen = true;
    }
    e += covered;
    // A letter without drawn elements gets zeros, so the inside-out limits never reach
    // MergeLetters.
    if (!b.seen) {
      b.box = tag_BOX{0, 0, 0, 0};
      b.firstPt = 0;
      b.lastPt = 0;
      continue;
    }
    b.box = tag_BOX{static_cast<int32_t>(b.box.left / scale), static_cast<int32_t>(b.box.top / scale),
                    static_cast<int32_t>(b.box.right / scale), static_cast<int32_t>(b.box.bottom / scale)};
  }
}

// Corrects the letters of the first answer; true when one changed.
bool CorrectLetters(rec_w_type* answers, uint8_t* original) {
  rec_w_type& first = answers[0];
  // The copy is made before anything else, so `original` is filled whether or not a letter
  // changes.
  std::memcpy(original, first.word, kRecWordLength + 1);
  bool changed = false;
  for (long k = 0; k < kRecWordLength && first.word[k] != 0; ++k) {
    uint8_t ch = first.word[k];
    // X and x are left alone, so that SpaceOutTimes can still find them at the end.
    if (!IsAlpha(ch) || ch == 'X' || ch == 'x') continue;
    uint8_t to = ch;
    if (ch == 'O' || ch == 'o') {
      to = '0';
    } else {
      // For other letters the answers 2 to 5 are asked in turn, and the first character at the
      // same place that is neither a letter nor a space wins. With "l2" first and "12" second, the
      // "l" becomes "1". If none offers one, the letter stays.
      for (long a = 1; a < 5 && a < kRecWordsInList && answers[a].word[0] != 0; ++a) {
        uint8_t other = answers[a].word[k];
        if (other != 0 && !IsAlpha(other) && other != ' ') {
          to = other;
          break;
        }
      }
    }
    if (to != ch) {
      first.word[k] = to;
      changed = true;
    }
  }
  return changed;
}

// The place at which a key goes among the records' keys: before the first when it is smaller, after
// the last when it is larger, between two that enclose it strictly; -1 when there is none.
template <typename Key>
long PlaceOf(const tagNumBox* boxes, long n, int32_t key, Key keyOf) {
  // With keys 10, 20, 30 a key of 5 gives 0, 25 gives 2 and 35 gives 3. A key of 20 equals one
  // already there and gives -1. An empty reading takes anything at 0.
  if (n == 0) return 0;
  if (key < keyOf(boxes[0])) return 0;
  for (long j = 0; j + 1 < n; ++j)
    if (keyOf(boxes[j]) < key && key < keyOf(boxes[j + 1])) return j + 1;
  if (key > keyOf(boxes[n - 1])) return n;
  return -1;
}

// The caller must make sure that there is room for one more record, as MergeLetters does with its
// limit.
void Insert(tagNumBox* boxes, long* n, long at, const tagNumBox& record) {
  std::memmove(&boxes[at + 1], &boxes[at], static_cast<size_t>(*n - at) * sizeof(tagNumBox));
  boxes[at] = record;
  ++*n;
}

void Remove(tagNumBox* boxes, long* n, long at) {
  std::memmove(&boxes[at], &boxes[at + 1], static_cast<size_t>(*n - at - 1) * sizeof(tagNumBox));
  --*n;
  // The place left over at the end is zeroed, so ReadingLength stops there.
  boxes[*n] = tagNumBox{};
}

// Files the letters of the first answer among the reading's records from left to right, as long as
// there are fewer than 23. `boxes` must already be in order of position, since PlaceOf compares
// neighbours only.
void MergeLetters(ChunkCtx* c, const uint8_t* original, const SLetterBox* letters, tagNumBox* boxes,
                  long* n) {
  const rec_w_type& first = c->answers[0];
  for (long k = 0; k < kRecWordLength && first.word[k] != 0 && *n < kMostInsertedRecords; ++k) {
    uint8_t ch = first.word[k];
    if (ch == ' ') continue;
    const SLetterBox& b = letters[k];
    long at = -1;
    // A comma or period is placed by its left edge, other characters by the middle of their box.
    if (ch == ',' || ch == '.') {
      at = PlaceOf(boxes, *n, b.box.left, [](const tagNumBox& r) { return r.box.left; });
    } else {
      at = PlaceOf(boxes, *n, (b.box.left + b.box.right) / 2,
                   [](const tagNumBox& r) { return (r.box.left + r.box.right) / 2; });
    }
    // A letter whose key equals that of a record, or falls in no gap, is left out of the reading.
    if (at < 0) continue;
    tagNumBox record{};
    record.ch = ch;
    record.box = b.box;
    record.fromLetters = 1;
    Put16(record.firstPt, b.firstPt);
    Put16(record.lastPt, b.lastPt);
    // The letter as it stood before CorrectLetters; ChunkSortAnswers builds the second answer from
    // it.
    if (c->letterFix != 0) record.alt = original[k];
    Insert(boxes, n, at, record);
  }
}

// Only the first adjacent pair of opposite brackets is looked at. If its opening bracket lies left
// of the first record, it moves to the front and the records before it shift up by one.
void BracketsInOrder(tagNumBox* boxes, long n) {
  for (long j = 0; j + 1 < n; ++j) {
    uint8_t a = boxes[j].ch;
    uint8_t b = boxes[j + 1].ch;
    if (!((a == ')' && b == '(') || (a == '(' && b == ')'))) continue;
    long open = a == '(' ? j : j + 1;
    if (boxes[open].box.left < boxes[0].box.left) {
      tagNumBox moved = boxes[open];
      std::memmove(&boxes[1], &boxes[0], static_cast<size_t>(open) * sizeof(tagNumBox));
      boxes[0] = moved;
    }
    return;
  }
}

// Only widens the box and sets the character; the caller must then remove `other`, or it would be
// read twice.
void Join(tagNumBox* into, const tagNumBox& other, uint8_t ch) {
  into->ch = ch;
  into->box.left = std::min(into->box.left, other.box.left);
  into->box.top = std::min(into->box.top, other.box.top);
  into->box.right = std::max(into->box.right, other.box.right);
  into->box.bottom = std::max(into->box.bottom, other.box.bottom);
}

void PairGuillemets(tagNumBox* boxes, long* n) {
  long opening = 0, closing = 0, open = -1, close = -1, lastGreater = -1, lastLess = -1;
  for (long j = 0; j < *n; ++j) {
    if (boxes[j].ch == kOpeningGuillemet) ++opening, open = j;
    if (boxes[j].ch == kClosingGuillemet) ++closing, close = j;
    if (boxes[j].ch == '>') lastGreater = j;
    if (boxes[j].ch == '<') lastLess = j;
  }
  // The ">" must lie at least two places behind the opening guillemet, so the record before it is
  // never the guillemet itself. For an opening guillemet, "5", ">", ")" the last two become one
  // closing guillemet and three records remain.
  if (opening == 1 && closing == 0 && lastGreater > open + 1) {
    long g = lastGreater;
    if (boxes[g - 1].ch == '>' || boxes[g - 1].ch == ')') {
      Join(&boxes[g], boxes[g - 1], kClosingGuillemet);
      Remove(boxes, n, g - 1);
    } else if (g + 1 < *n && (boxes[g + 1].ch == ')' || boxes[g + 1].ch == '>')) {
      Join(&boxes[g + 1], boxes[g], kClosingGuillemet);
      Remove(boxes, n, g);
    }
  } else if (closing == 1 && opening == 0 && lastLess >= 0 && lastLess < close - 1) {
    long l = lastLess;
    if (l > 0 && (boxes[l - 1].ch == '<' || boxes[l - 1].ch == '(')) {
      Join(&boxes[l - 1], boxes[l], kOpeningGuillemet);
      Remove(boxes, n, l);
    } else if (boxes[l + 1].ch == '(' || boxes[l + 1].ch == '<') {
      Join(&boxes[l], boxes[l + 1], kOpeningGuillemet);
      Remove(boxes, n, l + 1);
    }
  }
}

bool IsDigitChar(uint8_t c) {
  return c >= '0' && c <= '9';
}

// Three digits at places 1 to 3 with at least one recognised bracket, or a slash on both sides,
// are taken as bracketed: "(2127", "1212)" and "/212/" all become "(212)". Records after the fifth
// are not looked at.
void AreaCode(tagNumBox* boxes, long n) {
  if (n < 5 || !IsDigitChar(boxes[1].ch) || !IsDigitChar(boxes[2].ch) || !IsDigitChar(boxes[3].ch)) return;
  uint8_t& a = boxes[0].ch;
  uint8_t& e = boxes[4].ch;
  if (a == '(' && (e == '/' || e == '1' || e == '7')) {
    e = ')';
  } else if (e == ')' && (a == '1' || a == '/')) {
    a = '(';
  } else if (a == '/' && e == '/') {
    a = '(';
    e = ')';
  }
}

// Clears the whole answer first, so nothing of an earlier word, dictionary or attribute remains.
// With `alternatives` a record's `alt` replaces its character where there is one.
void WriteReading(rec_w_type* answer, const tagNumBox* boxes, long n, bool alternatives, long weight) {
  *answer = rec_w_type{};
  for (long j = 0; j < n && j < kRecWordLength; ++j) {
    uint8_t ch = boxes[j].ch;
    if (alternatives && boxes[j].alt != 0) ch = boxes[j].alt;
    answer->word[j] = ch;
  }
  SetRecWordWeight(answer, weight);
}

// ----- ChunkCorrectByLexDB -----

struct SChoice {
  // A place LexicalMatch can return to: the alternative taken there, and the lexical node, state
  // and mask from before it was taken.
  long position;
  long index;
  uint32_t node;
  uint8_t state;
  uint8_t mask;
};

const SSymbolEntry* FindSymbol(const fw_buf_type& set, long n, uint8_t ch) {
  for (long k = 0; k < n; ++k)
    if (set.entry[k].sym == ch) return &set.entry[k];
  return nullptr;
}

// The lexical match of the first answer's word, its characters replaced by the alternatives chosen;
// true on a match that ends in a complete word.
bool LexicalMatch(ChunkCtx* c, lex_data_type* lex, fw_buf_type* set, uint8_t* word, long length) {
  // A depth-first search, one character at a time. For "r5" with only "25" in the dictionary, "r"
  // finds no entry, "2" is tried next and "5" completes the word. ChunkAlternatives reads the
  // first answer itself, so that answer must not change during the search; the result goes to
  // `word`.
  SChoice choices[kMostChoices];
  long nChoices = 0;
  long position = 0;
  long start = 0;
  lex->lex_node = 0;
  lex->lex_state = kWordStart;
  lex->lex_mask = 0;
  std::memset(lex->word, 0, sizeof lex->word);
  while (true) {
    char alternatives[8];
    ChunkAlternatives(c, position, alternatives);
    if (alternatives[0] == 0) return false;
    lex->prefix_length = position;
    long n = GF_LexDbSymbolSet(lex, set);
    long count = static_cast<long>(std::strlen(alternatives));
    bool matched = false;
    for (long i = start; i < count && !matched; ++i) {
      auto ch = static_cast<uint8_t>(alternatives[i]);
      const SSymbolEntry* entry = FindSymbol(*set, n, ch);
      if (entry == nullptr) continue;
      uint8_t status = entry->type & 0x0F;
      // At the last character an entry counts only if a word can end there, otherwise a mere
      // beginning of a longer word would match.
      if (position + 1 == length && status != kWordEndsGoesOn && status != kWordEndsOnly) continue;
      // A place is kept only if it has alternatives left. When the stack is full it is not kept,
      // and its other alternatives go untried.
      if (i + 1 < count && nChoices < kMostChoices)
        choices[nChoices++] = SChoice{position, i, lex->lex_node, lex->lex_state, lex->lex_mask};
      lex->word[position] = ch;
      lex->lex_node = entry->node;
      lex->lex_state = status;
      lex->lex_mask = entry->mask;
      matched = true;
    }
    if (matched) {
      if (position + 1 == length) {
        // The state is left describing the whole word, because ChunkCorrectByLexDB passes `lex` on
        // to GetWordAttributeAndID.
        lex->prefix_length = length;
        std::memcpy(word, lex->word, static_cast<size_t>(length));
        return true;
      }
      ++position;
      start = 0;
      continue;
    }
    if (nChoices == 0) return false;
    const SChoice& back = choices[--nChoices];
    position = back.position;
    // The search resumes with the alternative after the one that failed.
    start = back.index + 1;
    lex->lex_node = back.node;
    lex->lex_state = back.state;
    lex->lex_mask = back.mask;
    // Characters from the abandoned path are cleared, so the prefix ends at the place returned to.
    std::memset(lex->word + position, 0, sizeof lex->word - static_cast<size_t>(position));
  }
}

// Shifts the answers one place down from the first, each copy 10 lower; a full list of four or more
// loses its last answer, so that no answer is overwritten.
void ShiftDown(rec_w_type* answers) {
  long count = CountRecWords(answers);
  long keep = count >= 4 ? count - 1 : count;
  keep = std::min<long>(keep, kRecWordsInList - 1);
  // Copies from the bottom up, so each answer is moved before its place is taken. Weights 100, 50
  // become 100, 90, 40; the first answer stays in both of the first two places.
  for (long k = keep; k > 0; --k) {
    answers[k] = answers[k - 1];
    SetRecWordWeight(&answers[k], std::max<long>(RecWordWeight(&answers[k]) - kDateWeightStep, 0));
  }
  for (long k = keep + 1; k < kRecWordsInList; ++k)
    RemoveAnswer(answers, k);
}

int Digit(uint8_t c) {
  return IsDigitChar(c) ? c - '0' : -1;
}
// A character that is no digit gives -1, which ValidMonth and ValidDay both refuse, so callers
// need no digit check of their own.
int Two(uint8_t a, uint8_t b) {
  return Digit(a) >= 0 && Digit(b) >= 0 ? 10 * Digit(a) + Digit(b) : -1;
}
bool ValidMonth(int m) {
  return m >= 1 && m <= 12;
}
bool ValidDay(int m, int d) {
  return ValidMonth(m) && d >= 1 && d <= kChunkMonthDays[m];
}
bool SlashOrOne(uint8_t c) {
  return c == '/' || c == '1';
}

// The reading of `word` with a "/" at the positions given (each only where it holds a "1" or "/");
// into the second answer (`second`) or into the first, the answers shifted down first.
void OfferDate(rec_w_type* answers, const long* at, long nAt, bool second) {
  uint8_t word[kRecWordLength + 1];
  std::memcpy(word, answers[0].word, sizeof word);
  bool changed = false;
  for (long k = 0; k < nAt; ++k) {
    if (word[at[k]] != '/') changed = true;
    word[at[k]] = '/';
  }
  // A word that already has its slashes adds no answer and shifts nothing.
  if (!changed) return;
  ShiftDown(answers);
  // As second answer the new reading replaces the copy ShiftDown made, so the old one keeps the
  // first place. As first answer it pushes the old one to second, 10 lower.
  std::memcpy(answers[second ? 1 : 0].word, word, sizeof word);
}

long RecordHeight(const tagNumBox* boxes, long k) {
  return Get16(boxes[k].h);
}

}  // namespace
}  // namespace number_answers_cpp

using namespace number_answers_cpp;

// Offers a date reading in which a "1" is taken for a slash, with the month first. Words of 3 to 5
// characters get it as the second answer, those of 6 to 8, which end in a year, as the first.
void ChunkDateReadings(ChunkCtx* c) {
  if (c == nullptr || c->answers == nullptr) return;
  rec_w_type* answers = c->answers;
  const uint8_t* w = answers[0].word;
  long length = WordLength(answers[0]);
  // Each character must belong to one record, because the heights of the records are looked up by
  // character position.
  if (c->boxes == nullptr || length != ReadingLength(c->boxes)) return;
  const tagNumBox* boxes = c->boxes;
  auto digits = [&](std::initializer_list<long> at) {
    for (long k : at)
      if (!IsDigitChar(w[k])) return false;
    return true;
  };
  auto nonZeroDigit = [&](long k) { return Digit(w[k]) >= 1; };
  switch (length) {
    case 3:
      // "315" offers "3/5". Digits from 1 to 9 are always a valid month and day.
      if (nonZeroDigit(0) && nonZeroDigit(2) && w[1] == '1') {
        long at[] = {1};
        OfferDate(answers, at, 1, true);
      }
      break;
    case 4: {
      // "3115" fits only as "3/15". "1115" fits both as "1/15" and "11/5"; then the taller of the
      // two middle records is the slash, and the later one when they are equal.
      bool first = w[1] == '1' && nonZeroDigit(0) && ValidDay(Digit(w[0]), Two(w[2], w[3]));
      bool second = w[2] == '1' && ValidMonth(Two(w[0], w[1])) && nonZeroDigit(3) &&
                    ValidDay(Two(w[0], w[1]), Digit(w[3]));
      long at[1] = {0};
      if (first && second) {
        at[0] = RecordHeight(boxes, 1) > RecordHeight(boxes, 2) ? 1 : 2;
      } else if (first) {
        at[0] = 1;
      } else if (second) {
        at[0] = 2;
      } else {
        break;
      }
      OfferDate(answers, at, 1, true);
      break;
    }
    case 5:
      // "12125" offers "12/25".
      if (w[2] == '1' && ValidMonth(Two(w[0], w[1])) && ValidDay(Two(w[0], w[1]), Two(w[3], w[4]))) {
        long at[] = {2};
        OfferDate(answers, at, 1, true);
      }
      break;
    case 6:
      // "314195" and "3/4195" both give "3/4/95".
      if (digits({0, 2, 4, 5}) && w[0] != '0' && w[2] != '0' && SlashOrOne(w[1]) &&
          !(w[1] == '/' && w[3] == '/') && (w[1] == '1' || w[3] == '1')) {
        long at[2];
        long n = 0;
        if (w[1] == '1') at[n++] = 1;
        if (w[3] == '1') at[n++] = 3;
        OfferDate(answers, at, n, false);
      }
      break;
    case 7: {
      bool byMonth = SlashOrOne(w[4]) && !(w[4] == '/' && (w[1] == '/' || w[2] == '/')) && SlashOrOne(w[1]) &&
                     nonZeroDigit(0) && ValidDay(Digit(w[0]), Two(w[2], w[3])) && digits({5, 6});
      bool byTwoDigits = SlashOrOne(w[4]) && SlashOrOne(w[2]) && ValidMonth(Two(w[0], w[1])) &&
                         nonZeroDigit(3) && ValidDay(Two(w[0], w[1]), Digit(w[3])) && digits({5, 6});
      long slash = -1;
      // "3115195" can only have its first slash at place 1 and gives "3/15/95". When places 1 and
      // 2 both fit, the height decides as for four characters.
      if (byMonth && byTwoDigits) {
        slash = w[2] == '1' && RecordHeight(boxes, 1) > RecordHeight(boxes, 2) ? 1 : 2;
      } else if (byMonth) {
        slash = 1;
      } else if (byTwoDigits) {
        slash = 2;
      }
      if (slash < 0) break;
      long at[2] = {slash, 4};
      // Place 4 is passed on only when it holds a "1"; otherwise it already is a slash.
      OfferDate(answers, at, w[4] == '1' ? 2 : 1, false);
      break;
    }
    case 8:
      // "12125195" gives "12/25/95".
      if (SlashOrOne(w[2]) && !(w[2] == '/' && w[5] == '/') && (w[2] == '1' || w[5] == '1') &&
          ValidMonth(Two(w[0], w[1])) && ValidDay(Two(w[0], w[1]), Two(w[3], w[4])) && digits({6, 7})) {
        long at[2];
        long n = 0;
        if (w[2] == '1') at[n++] = 2;
        if (w[5] == '1') at[n++] = 5;
        OfferDate(answers, at, n, false);
      }
      break;
    default:
      break;
  }
}

namespace number_answers_cpp {
namespace {

void SpaceOutTimes(rec_w_type* answer) {
  long length = WordLength(*answer);
  long count = 0;
  long at = -1;
  for (long k = 0; k < length; ++k)
    if (answer->word[k] == 'x' || answer->word[k] == 'X') ++count, at = k;
  // Acts on exactly one "x" that is not the first character, and only if the word has room for one
  // more. "3x4" becomes "3 x4".
  if (count != 1 || at == 0 || length >= kRecWordLength) return;
  std::memmove(&answer->word[at + 1], &answer->word[at], static_cast<size_t>(length - at));
  answer->word[at] = ' ';
  answer->word[length + 1] = 0;
}

}  // namespace
}  // namespace number_answers_cpp

using namespace number_answers_cpp;

void ChunkPatchXrdata(void* ctx) {
  ChunkCtx* c = AsChunkCtx(ctx);
  if (c == nullptr || c->isNumber == 0 || c->xrdata == nullptr || c->xrdata->xrd == nullptr) return;
  xrdata_type* xr = c->xrdata;
  // Three elements is the least that PatchPureNumber writes.
  if (xr->size < 3 || xr->len < 1) return;
  if (c->pureNumber != 0) {
    PatchPureNumber(xr);
    return;
  }
  long n = std::min<long>(static_cast<long>(xr->len), static_cast<long>(xr->size));
  auto* copy = static_cast<xrd_el_type*>(HWRMemoryAlloc(static_cast<unsigned long>(n) * sizeof(xrd_el_type)));
  if (copy == nullptr) return;
  std::memcpy(copy, xr->xrd, static_cast<size_t>(n) * sizeof(xrd_el_type));
  PatchMixedWord(c, copy, n);
  HWRMemoryFree(copy);
}

// Builds the first answers from the reading's records, with the letters of a mixed word merged in.
// It returns 1 in every case, also when there is nothing to do or the allocation fails.
int ChunkSortAnswers(void* ctx) {
  ChunkCtx* c = AsChunkCtx(ctx);
  if (c == nullptr || c->isNumber == 0 || c->boxes == nullptr || c->answers == nullptr) return 1;
  rec_w_type* answers = c->answers;
  tagNumBox* boxes = c->boxes;
  long n = ReadingLength(boxes);
  if (c->pureNumber == 0) {
    auto* letters = static_cast<SLetterBox*>(HWRMemoryAlloc((kRecWordLength + 1) * sizeof(SLetterBox)));
    if (letters == nullptr) return 1;
    LetterBoxes(c, answers[0], letters);
    uint8_t original[kRecWordLength + 1];
    if (CorrectLetters(answers, original)) {
      c->letterFix = 1;
      answers[1] = answers[0];
      std::memcpy(answers[1].word, original, sizeof original);
    }
    MergeLetters(c, original, letters, boxes, &n);
    HWRMemoryFree(letters);
  }
  // These three steps work on positions and neighbours, so they need the letters merged first.
  // AreaCode comes last because PairGuillemets can remove records and shift the places it looks
  // at.
  BracketsInOrder(boxes, n);
  PairGuillemets(boxes, &n);
  AreaCode(boxes, n);
  WriteReading(&answers[0], boxes, n, false, kReadingWeight);
  if (c->pureNumber != 0 && c->ampersand != 0) {
    WriteReading(&answers[1], boxes, n, true, kAlternativeWeight);
    // ChunkCorrectByLexDB keeps the second answer only when `letterFix` is set.
    c->letterFix = c->ampersand;
  } else if (c->pureNumber == 0 && c->letterFix != 0) {
    WriteReading(&answers[1], boxes, n, false, kAlternativeWeight);
    // Only merged letters go back to their original here; the `alt` of other records is not used.
    for (long j = 0; j < n && j < kRecWordLength; ++j)
      if (boxes[j].fromLetters != 0 && boxes[j].alt != 0) answers[1].word[j] = boxes[j].alt;
  }
  // "3)" and "12)" are item labels, "0)" is not. The mark makes ChunkCorrectByLexDB leave the
  // answers untouched.
  bool label = (n == 2 || n == 3) && boxes[n - 1].ch == ')' && boxes[0].ch >= '1' && boxes[0].ch <= '9' &&
               (n == 2 || IsDigitChar(boxes[1].ch));
  c->itemLabel = label ? 1 : 0;
  return 1;
}

void ChunkCorrectByLexDB(void* ctx) {
  ChunkCtx* c = AsChunkCtx(ctx);
  if (c == nullptr || c->isNumber == 0 || c->itemLabel != 0 || c->answers == nullptr || c->rc == nullptr)
    return;
  rec_w_type* answers = c->answers;
  rc_type* rc = c->rc;
  uint16_t flags = RCGetH(rc, kRCSearchFlags);
  if (rc->lex_chain == nullptr || (flags & kSearchLexicalDatabase) == 0) {
    SetRecWordDictionary(&answers[0], kNoDictionary);
    SetRecWordAttribute(&answers[0], 0);
    RemoveAnswer(answers, 1);
    return;
  }
  long length = WordLength(answers[0]);
  if (length == 0 || answers[0].word[length - 1] == ',') return;
  // One block holds both the search data and the symbol set behind it, so a single free releases
  // both.
  auto* lex = static_cast<lex_data_type*>(HWRMemoryAlloc(sizeof(lex_data_type) + sizeof(fw_buf_type)));
  if (lex == nullptr) return;
  std::memset(lex, 0, sizeof(lex_data_type) + sizeof(fw_buf_type));
  auto* set = reinterpret_cast<fw_buf_type*>(lex + 1);
  lex->source = kSourceLexical;
  lex->lex_chain = static_cast<TDictChain*>(rc->lex_chain);
  if ((flags & 1) != 0) AssignDictionaries(0, 0, lex, rc);
  if ((flags & 4) != 0 && rc->triads != nullptr) lex->triads = static_cast<TrigramHeader*>(rc->triads)->data;
  if ((flags & 2) != 0) lex->letters = rc->alpha_charset;
  uint8_t asItStood[kRecWordLength + 1];
  uint8_t letters[kRecWordLength + 1] = {};
  // Both words are saved now, because the steps below overwrite the first two answers.
  std::memcpy(asItStood, answers[0].word, sizeof asItStood);
  bool haveLetters = c->letterFix != 0 && answers[1].word[0] != 0;
  if (haveLetters) std::memcpy(letters, answers[1].word, sizeof letters);
  uint8_t word[kRecWordLength + 1];
  std::memcpy(word, answers[0].word, sizeof word);
  if (LexicalMatch(c, lex, set, word, length)) {
    std::memcpy(answers[0].word, word, sizeof word);
    SetRecWordWeight(&answers[0], kReadingWeight);
    long id = 0, attribute = 0;
    if (GetWordAttributeAndID(lex, &id, &attribute) != 0) {
      id = kNoDictionary;
      attribute = 0;
    }
    SetRecWordDictionary(&answers[0], id);
    SetRecWordAttribute(&answers[0], attribute);
    // The whole arrays can be compared, since `word` began as a full copy and LexicalMatch changes
    // only the characters within its length.
    if (std::memcmp(word, asItStood, sizeof word) != 0) {
      answers[1] = answers[0];
      SetWord(&answers[1], asItStood, kRecWordLength);
      SetRecWordWeight(&answers[1], kUnchangedWeight);
      SetRecWordDictionary(&answers[1], kNoDictionary);
      SetRecWordAttribute(&answers[1], 0);
      RemoveAnswer(answers, 2);
    } else {
      RemoveAnswer(answers, 1);
      RemoveAnswer(answers, 2);
    }
  } else {
    SetRecWordWeight(&answers[0], kUnmatchedWeight);
    SetRecWordDictionary(&answers[0], kNoDictionary);
    SetRecWordAttribute(&answers[0], 0);
    RemoveAnswer(answers, 1);
  }
  HWRMemoryFree(lex);
  if (haveLetters) {
    // The saved letters take the third place when the unchanged word holds the second, otherwise
    // the second place, with weight 40 or 50.
    long at = answers[1].word[0] != 0 ? 2 : 1;
    answers[at] = rec_w_type{};
    SetWord(&answers[at], letters, kRecWordLength);
    SetRecWordWeight(&answers[at], at == 2 ? kLettersWeight : kUnchangedWeight);
    SetRecWordDictionary(&answers[at], kNoDictionary);
    RemoveAnswer(answers, at + 1);
  }
  ChunkDateReadings(c);
  // This must follow the date readings: the inserted space would shift the characters against
  // their records.
  SpaceOutTimes(&answers[0]);
}

// Lists the characters that may stand for the one at `pos`, that character first, so LexicalMatch
// tries the word as it stands before any change. An empty list means there is no character there.
// The longest list has four characters and a zero, so `out` needs at least five bytes.
void ChunkAlternatives(ChunkCtx* answers, long pos, char* out) {
  out[0] = 0;
  if (answers == nullptr || answers->answers == nullptr || pos < 0 || pos >= kRecWordLength) return;
  auto ch = static_cast<char>(answers->answers[0].word[pos]);
  if (ch == 0) return;
  const char* tried = nullptr;
  switch (ch) {
    case '\'':
      tried = "'-";
      break;
    case '(':
      tried = "(1/";
      break;
    case ')':
      tried = ")/7";
      break;
    case ',':
      tried = ",.";
      break;
    case '.':
      tried = ".,-";
      break;
    case '/':
      tried = "/1()";
      break;
    case '1':
      tried = "1/()";
      break;
    case '7':
      tried = "7)";
      break;
    case 'C':
      tried = "C(1";
      break;
    case 'Z':
      tried = "Z2";
      break;
    case 'c':
      tried = "c(1";
      break;
    case 'j':
      tried = "j)";
      break;
    case 'r':
      tried = "r2";
      break;
    case 'z':
      tried = "z2";
      break;
    default:
      out[0] = ch;
      out[1] = 0;
      return;
  }
  std::strcpy(out, tried);
}
