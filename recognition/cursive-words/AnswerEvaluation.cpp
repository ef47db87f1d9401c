// Scoring the letters of a graph of words by their own rules and the rules before and after their
// neighbours, moving each letter's post penalty and each answer's weight, and the digits-line check.
// The evaluation's coordinate arrays are the only allocation; they are freed on every path.
#include "recognition/cursive-words/AnswerEvaluation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/ColumnGraphAnswers.h"
#include "recognition/cursive-words/RuleInterpreter.h"
#include "recognition/cursive-words/SideReasoning.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordGraph.h"

namespace answer_evaluation_cpp {
namespace {

// Bits of pp->mode, each switching on one step of the scoring. 15 below is all four, 3 only the
// two rule steps, and 14 all but the letter's own rules.
constexpr int64_t kModeOwnRules = 1;
constexpr int64_t kModeNeighbourRules = 2;
constexpr int64_t kModeLetterSides = 4;
constexpr int64_t kModeWordSides = 8;
constexpr uint16_t kLowFlagsNoSides = 0x0800;  // letter-set selection 3: no side checks of letters
constexpr uint16_t kLanguageAccents = 0x0C;
constexpr int64_t kModeAnswers = 15;
constexpr int64_t kModeNoAnswers = 3;
constexpr int64_t kModeWithoutOwn = 14;
// Means that no single neighbouring character is known: there is no neighbour, or a graph of
// alternatives offers several.
constexpr uint8_t kAbsent = 0xFF;
constexpr long kDigitsRecorded = 20;

bool IsLetterNode(const RWG_type* graph, long k) {
  return k >= 0 && k < graph->size && graph->rws_mem[k].type == kRWSSymbol;
}

uint8_t RulesCharacter(const RWS_type& node) {
  return static_cast<uint8_t>(OSToRec(node.realsym));
}

bool HasDigit(const rec_w_type& answer) {
  for (int k = 0; k < kRecWordLength + 1 && answer.word[k] != 0; ++k)
    if (answer.word[k] >= '0' && answer.word[k] <= '9') return true;
  return false;
}

// The root rounded down, found by counting up: 150 gives 12, since 13 x 13 is 169. Zero and
// negative values give 0.
long IntegerRoot(long v) {
  long r = 0;
  while ((r + 1) * (r + 1) <= v)
    ++r;
  return r;
}

// Low enough to bring any 8-bit node weight down to the floor of 1 once `EvaluateAnswers` has
// added and clamped it.
constexpr int64_t kSemicolonScore = -400;

// The letters beside a letter of a graph of alternatives: the symbol before (after) it when that is a
// letter, else the letters of the column before (the last symbol of each of its alternatives) or of
// the column after (the first symbol of each), at most ten each.
struct SNeighbours {
  uint16_t previous[kPostNeighbours];
  long previousCount = 0;
  uint16_t next[kPostNeighbours];
  long nextCount = 0;
};

// Both node indices are inclusive; a single symbol is a column whose first and last node are the
// same.
struct SColumn {
  long firstNode;  // the column's first node (a symbol or the group's first type-2 node)
  long lastNode;   // its last node (a symbol or the group's end)
  bool grouped;
};

// The columns of a graph of alternatives, read from node 1 on.
long ColumnsOf(const RWG_type* graph, SColumn* columns, long room) {
  // Reading starts at node 1, so node 0 belongs to no column. Columns beyond the given room are
  // dropped.
  long n = 0;
  long k = 1;
  while (k < graph->size && n < room) {
    uint8_t type = graph->rws_mem[k].type;
    if (type == kRWSSymbol) {
      columns[n++] = SColumn{k, k, false};
      ++k;
    } else if (type == kRWSBegin || type == kRWSDivider) {
      // A group takes in its begin, dividers and end as one column; if no end node follows, it is
      // cut at the graph's last node.
      long end = k;
      while (end < graph->size && graph->rws_mem[end].type != kRWSEnd)
        ++end;
      columns[n++] = SColumn{k, std::min(end, graph->size - 1), true};
      k = end + 1;
    } else {
      ++k;
    }
  }
  return n;
}

// Adjacent nodes are tried first and columns only for a side still empty. With nodes 1..7 being
// begin, c, l, divider, d, end, o, the letter o gets l and d (3 and 5) as previous, and d gets o
// as next.
SNeighbours AlternativeNeighbours(const RWG_type* graph, long letter) {
  SNeighbours around;
  if (letter > 0 && IsLetterNode(graph, letter - 1))
    around.previous[around.previousCount++] = static_cast<uint16_t>(letter - 1);
  if (IsLetterNode(graph, letter + 1)) around.next[around.nextCount++] = static_cast<uint16_t>(letter + 1);
  constexpr long kRoom = 64;
  SColumn columns[kRoom];
  long n = ColumnsOf(graph, columns, kRoom);
  long own = -1;
  for (long c = 0; c < n; ++c)
    if (letter >= columns[c].firstNode && letter <= columns[c].lastNode) own = c;
  // A letter in no recorded column, such as one past the 64th, keeps just its adjacent letters.
  if (own < 0) return around;
  if (around.previousCount == 0 && own > 0) {
    const SColumn& before = columns[own - 1];
    // A letter not followed by another letter is the last of its alternative; this is how one
    // symbol per alternative is picked.
    for (long k = before.firstNode; k <= before.lastNode && around.previousCount < kPostNeighbours; ++k)
      if (IsLetterNode(graph, k) && !IsLetterNode(graph, k + 1))
        around.previous[around.previousCount++] = static_cast<uint16_t>(k);
  }
  if (around.nextCount == 0 && own + 1 < n) {
    const SColumn& after = columns[own + 1];
    for (long k = after.firstNode; k <= after.lastNode && around.nextCount < kPostNeighbours; ++k)
      if (IsLetterNode(graph, k) && !IsLetterNode(graph, k - 1))
        around.next[around.nextCount++] = static_cast<uint16_t>(k);
  }
  return around;
}

// Every letter of the nodes whose shown letter passes the test loses 100 of its weight (down to 1).
template <typename Test>
void LoseHundred(RWS_type* nodes, long count, Test test) {
  // A weight of 100 or less becomes 1, so the subtraction can't wrap around in eight bits: 101
  // gives 1, 130 gives 30.
  for (long k = 0; k < count; ++k) {
    RWS_type& node = nodes[k];
    if (node.type == kRWSSymbol && test(node.sym))
      node.weight = static_cast<uint8_t>(node.weight <= 100 ? 1 : node.weight - 100);
  }
}

// The answers of a graph of alternatives, made twice: once from a copy in which the letters lose 100,
// once from the graph in which the digits and "+=%" lose 100; the two lists merged.
void AnswersOfAlternatives(RWG_type* graph, rec_w_type* answers, SColumnPaths paths) {
  // One node past `size` is copied too, so the graph's array must hold at least size + 1 nodes.
  auto count = static_cast<unsigned long>(graph->size) + 1;
  auto* copy = static_cast<RWS_type*>(HWRMemoryAlloc(count * sizeof(RWS_type)));
  rec_w_type first[kRecWordsInList];
  std::memset(first, 0, sizeof first);
  // Without memory for the copy, one list is made from the unchanged weights and nothing is
  // merged.
  bool twice = copy != nullptr;
  if (twice) {
    std::memcpy(copy, graph->rws_mem, count * sizeof(RWS_type));
    // The copy must be taken before the graph's own digits lose weight below, or both passes would
    // carry that loss. The loss in the graph itself stays after the call.
    LoseHundred(copy, graph->size, [](uint8_t c) { return IsAlpha(c); });
    MakeRecWordsFromGraph(copy, static_cast<unsigned short>(graph->size), first, paths, nullptr);
    LoseHundred(graph->rws_mem, graph->size,
                [](uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '=' || c == '%'; });
  }
  std::memset(answers, 0, sizeof(rec_w_type) * kRecWordsInList);
  MakeRecWordsFromGraph(graph->rws_mem, static_cast<unsigned short>(graph->size), answers, paths, nullptr);
  if (twice && first[0].word[0] != 0) MergeTwoRecWordsSets(answers, first);
  HWRMemoryFree(copy);
}

}  // namespace
}  // namespace answer_evaluation_cpp

using namespace answer_evaluation_cpp;

// Scores the letter at pp->letter in quarter units. It finds the neighbours, looks up up to three
// rules (own, after the previous letter, before the next), averages their results per queue, then
// adds the side and box checks and subtracts accents. pp->symbols must be the nodes of pp->graph.
// It also leaves the neighbours and context in pp, and may change the letter's shown symbol.
int64_t EvaluateCharQuality(POST_PARAMS* pp) {
  RWG_type* graph = pp->graph;
  long letter = pp->letter;
  pp->queue_count = 0;
  // The loop fills kPostNeighbours + 1 slots, so even a full list of neighbours still ends with
  // `kPostNoLetter`.
  for (int k = 0; k <= kPostNeighbours; ++k)
    pp->prev_letters[k] = pp->next_letters[k] = kPostNoLetter;
  const RWS_type& node = pp->symbols[letter];
  bool first = true;
  bool last = true;
  uint8_t previous = kAbsent;
  uint8_t next = kAbsent;
  long previousVariant = 0;
  long nextVariant = 0;
  bool alternatives = graph->type != kRWGList;
  if (alternatives) {
    SNeighbours around = AlternativeNeighbours(graph, letter);
    std::copy(around.previous, around.previous + around.previousCount, pp->prev_letters);
    std::copy(around.next, around.next + around.nextCount, pp->next_letters);
    first = around.previousCount == 0;
    last = around.nextCount == 0;
    // Only a sole neighbour gives a character for the rules. With several, `first` is false yet
    // `previous` stays `kAbsent`, so the rule for that side isn't looked up.
    if (around.previousCount == 1) {
      previous = RulesCharacter(pp->symbols[around.previous[0]]);
      previousVariant = pp->symbols[around.previous[0]].nvar;
    }
    if (around.nextCount == 1) {
      next = RulesCharacter(pp->symbols[around.next[0]]);
      nextVariant = pp->symbols[around.next[0]].nvar;
    }
  } else {
    if (letter > 0 && IsLetterNode(graph, letter - 1)) {
      const RWS_type& before = pp->symbols[letter - 1];
      pp->prev_letters[0] = static_cast<uint16_t>(letter - 1);
      first = false;
      // A neighbour whose sym is 1 still means the letter isn't at the edge, but it supplies no
      // character to look up.
      if (before.sym != 1) previous = RulesCharacter(before);
      previousVariant = before.nvar;
    }
    if (letter + 1 < graph->size && IsLetterNode(graph, letter + 1)) {
      const RWS_type& after = pp->symbols[letter + 1];
      pp->next_letters[0] = static_cast<uint16_t>(letter + 1);
      last = false;
      if (after.sym != 1) next = RulesCharacter(after);
      nextVariant = after.nvar;
    }
  }
  uint8_t c = RulesCharacter(node);
  if (c == ' ') return 0;
  if (alternatives && c == ';' && !last) return kSemicolonScore;
  // A space counts as the edge of a word: the letter becomes first, and no rule is looked up for
  // the space.
  if (previous == ' ') {
    first = true;
    previous = kAbsent;
  }
  if (next == ' ') {
    last = true;
    next = kAbsent;
  }
  const uint8_t* root = pp->pdf != nullptr ? pp->pdf->root : nullptr;
  const uint8_t* own = nullptr;
  const uint8_t* before = nullptr;
  const uint8_t* after = nullptr;
  long n = 0;
  // A rule starts with its number of queues, a big-endian 16-bit value; the cast through uint16_t
  // keeps counts above 32767 positive.
  auto queues = [](const uint8_t* rule) { return static_cast<long>(static_cast<uint16_t>(ReadBig16(rule))); };
  if (PDFGetRule(root, c, node.nvar, -1, 0, &own)) n += queues(own);
  if (previous != kAbsent && PDFGetRule(root, c, node.nvar, previous, previousVariant, &before))
    n += queues(before);
  if (next != kAbsent && PDFGetRule(root, c, node.nvar, next, nextVariant, &after)) n += queues(after);
  pp->change_letter = 0;
  pp->first_char = first ? 1 : 0;
  pp->last_char = last ? 1 : 0;
  pp->own_char = c;
  pp->prev_char = previous;
  pp->next_char = next;
  // n counts every rule found, including those the mode then leaves out, and it sets both this
  // limit and the divisor below. Own rules of 3 queues and a previous-letter rule of 2 give a
  // limit of 80.
  int64_t limit = 16 * n;
  int64_t sum = 0;
  bool ranOwn = own != nullptr && (pp->mode & kModeOwnRules) != 0;
  bool ranBefore = before != nullptr && (pp->mode & kModeNeighbourRules) != 0;
  bool ranAfter = after != nullptr && (pp->mode & kModeNeighbourRules) != 0;
  if (ranOwn) {
    // These two flags say which neighbour the rule being run is about; neither is set for the
    // letter's own rules, and both are cleared again after the last group.
    pp->prev_context = pp->next_context = 0;
    sum += CalculateGroupResult(pp, own, limit);
  }
  if (ranBefore) {
    pp->prev_context = 1;
    pp->next_context = 0;
    sum += CalculateGroupResult(pp, before, limit);
  }
  if (ranAfter) {
    pp->prev_context = 0;
    pp->next_context = 1;
    sum += CalculateGroupResult(pp, after, limit);
  }
  pp->prev_context = pp->next_context = 0;
  // Four times the average per queue, cut toward zero: a sum of -20 over 3 queues gives -26. With
  // no queues the division is skipped.
  int64_t score = n != 0 ? 4 * sum / n : sum;
  long side = 0;
  long boxes = 0;
  if ((pp->mode & kModeLetterSides) != 0 && (RCGetH(pp->rc, kRCLowFlags) & kLowFlagsNoSides) == 0) {
    side = EvaluateLetterUsingSideReasoning(node.realsym, pp);
    score += 4 * side;
  }
  long accents = 0;
  if ((pp->mode & kModeOwnRules) != 0 && (RCGetH(pp->rc, kRCLanguage) & kLanguageAccents) != 0 &&
      CheckDiacriticsDirections(pp, pp->xrdata, &accents))
    score -= 4 * accents;
  // The box check hangs on the mode bit alone, so it runs even when the low flags turn off the
  // side check above.
  if ((pp->mode & kModeLetterSides) != 0) {
    boxes = CalculateBoxes_Side_Result(c, previous == kAbsent ? kNoNeighbourChar : previous, pp);
    score += 4 * boxes;
  }
  if (TracingCursive())
    std::fprintf(
        stderr,
        "[cursive] post: '%c' after '%c', before '%c': rules %ld over %lu queues (%s%s%s), side %ld, "
        "boxes %ld\n",
        c, previous == kAbsent ? '-' : previous, next == kAbsent ? '-' : next, static_cast<long>(sum),
        static_cast<unsigned long>(n), ranOwn ? "own " : "", ranBefore ? "before " : "",
        ranAfter ? "after" : "", side, boxes);
  // Only sym is replaced, and only after scoring. realsym keeps the old letter, and
  // `RulesCharacter` reads that one when the neighbours are scored.
  if (pp->change_letter != 0) pp->symbols[letter].sym = pp->change_letter;
  return score;
}

// Measures how unevenly the digits' tops and bottoms lie, relative to their mean height. True
// comes only with a penalty of 2 to 6; every false return leaves the penalty at 0.
bool CheckDigitsLine(const rec_w_type* answer, const xrdata_type* xrdata, long* penalty) {
  *penalty = 0;
  if (!HasDigit(*answer)) return false;
  // The letters' elements are counted from 1; element 0 belongs to no letter.
  long xr = 1;
  long count = 0;
  long tops[kDigitsRecorded];
  long bottoms[kDigitsRecorded];
  long topSum = 0;
  long bottomSum = 0;
  for (int k = 0; k < kRecWordLength + 1 && answer->word[k] != 0; ++k) {
    long covered = answer->linp[k];
    // A letter covering no elements ends the check without a verdict.
    if (covered == 0) return false;
    bool digit = answer->word[k] >= '0' && answer->word[k] <= '9';
    long top = 32767;
    long bottom = -32768;
    bool seen = false;
    for (long e = xr; e < xr + covered && e < xrdata->len; ++e) {
      const xrd_el_type* element = &xrdata->xrd[e];
      if (element->type >= 1 && element->type <= 5) continue;
      _RECT box = XrBox(element);
      top = std::min<long>(top, box.top);
      bottom = std::max<long>(bottom, box.bottom);
      seen = true;
    }
    // Moved on for letters that aren't digits too, otherwise the following digits would be
    // measured on the wrong elements.
    xr += covered;
    if (!digit || !seen) continue;
    // The means take in all digits, but the variances only the first 20, which is what the arrays
    // hold.
    if (count < kDigitsRecorded) {
      tops[count] = top;
      bottoms[count] = bottom;
    }
    topSum += top;
    bottomSum += bottom;
    ++count;
  }
  if (count == 0) return false;
  long meanTop = topSum / count;
  long meanBottom = bottomSum / count;
  long recorded = std::min(count, kDigitsRecorded);
  long topVariance = 0;
  long bottomVariance = 0;
  for (long k = 0; k < recorded; ++k) {
    topVariance += (tops[k] - meanTop) * (tops[k] - meanTop);
    bottomVariance += (bottoms[k] - meanBottom) * (bottoms[k] - meanBottom);
  }
  topVariance /= recorded;
  bottomVariance /= recorded;
  // The mean digit height, made positive and at least 1 because its square divides below.
  long h = meanBottom - meanTop;
  if (h < 0) h = -h;
  if (h == 0) h = 1;
  // This is the square of the deviation in percent of the height. Tops 100 and 130 with bottoms
  // 200 and 230 give a height of 100 and variances of 225, hence 225 here, a root of 15 and a
  // penalty of 5.
  long scaledTop = 10000 * topVariance / (h * h);
  long scaledBottom = 10000 * bottomVariance / (h * h);
  long larger = std::max(scaledTop, scaledBottom);
  // 144 is 12 percent squared, so s is at least 12 below and the smallest penalty is 2; from 16
  // percent on it stays at 6.
  if (larger <= 144) return false;
  long s = IntegerRoot(larger);
  *penalty = s >= 10 && s <= 16 ? s - 10 : 6;
  return true;
}

// Decides whether the letters are worth scoring, scores them, and carries the scores into the
// answers. For a list of words it adjusts the given answers, which must be in the graph's word
// order; for alternatives it first moves the node weights and then builds the answers from them.
// Returns 1 when letters were scored, else 0.
int EvaluateAnswers(POST_PARAMS* pp, rec_w_type* answers, long minimumWeight, long maximumLead,
                    bool* changed) {
  RWG_type* graph = pp->graph;
  rc_type* rc = pp->rc;
  pp->stack_bytes = 60;
  pp->x = pp->y = nullptr;
  *changed = false;
  // Every return goes through here, so a list graph leaves marked as evaluated even when nothing
  // was scored; the next call on it then drops the own rules.
  auto finish = [graph](int result) {
    if (graph->type == kRWGList) graph->type = kRWGEvaluated;
    return result;
  };
  if (pp->pdf == nullptr || pp->pdf->root == nullptr) return finish(0);
  bool scoring = false;
  // An already evaluated graph also passes this test, because its type is turned back to a list
  // only further down.
  if (answers == nullptr || graph->type != kRWGList) scoring = true;
  if (answers != nullptr) {
    if (HasDigit(answers[0]) || (answers[0].dict_id[0] & 0x80) != 0) scoring = true;
    long first = RecWordWeight(&answers[0]);
    long second = answers[0].word[0] != 0 && answers[1].word[0] != 0 ? RecWordWeight(&answers[1]) : 0;
    // Scores when the best answer is heavy enough but not far ahead. With a minimum of 80 and a
    // lead of 10, weights 90 and 85 pass and 90 and 70 don't. A missing second answer counts as 0.
    if (first >= minimumWeight && first - second <= maximumLead) scoring = true;
  }
  // A zero in this setting overrides all the reasons for scoring collected above.
  uint8_t scoreLetters = *RCByte(rc, kRCScoreLetters);
  scoring = scoring && scoreLetters != 0;
  if (TracingCursive())
    std::fprintf(stderr,
                 "[cursive] post: graph type %d, %s (rc +0xaf %d, +0x100 %d %d; weights %d %d, attr %d)\n",
                 static_cast<int>(graph->type), scoring ? "scoring the letters" : "not scored", scoreLetters,
                 static_cast<int>(minimumWeight), static_cast<int>(maximumLead),
                 answers != nullptr ? static_cast<int>(RecWordWeight(&answers[0])) : 0,
                 answers != nullptr ? static_cast<int>(RecWordWeight(&answers[1])) : 0,
                 answers != nullptr ? static_cast<int>(RecWordDictionary(&answers[0])) : 0);
  if (graph->type == kRWGEvaluated) {
    graph->type = kRWGList;
    pp->mode = kModeWithoutOwn;
  }
  if (graph->rws_mem == nullptr || graph->size <= 0) return finish(0);
  // Must follow the type change above, so that an evaluated graph is handled as a list and not as
  // alternatives.
  bool alternatives = graph->type != kRWGList;
  // The answer builder's paths for a graph of alternatives.
  uint8_t(*paths)[kColumnGraphColumns] = nullptr;
  if (alternatives && answers != nullptr) {
    paths = static_cast<uint8_t(*)[kColumnGraphColumns]>(HWRMemoryAlloc(sizeof(SColumnPaths)));
    // Nothing else has been allocated yet, so this return has nothing to free.
    if (paths == nullptr) return finish(0);
  }
  int result = 0;
  // Only the scoring is given up here; the answers are still built or given their aliases below.
  if (graph->ppd_mem == nullptr) scoring = false;
  if (scoring && pp->n_points > 0 && pp->trace != nullptr) {
    // One entry more than the trace, a pen lift: the plateau walks of the point functions stop there
    // even for a trace that does not end with one.
    auto count = static_cast<unsigned long>(pp->n_points) + 1;
    pp->x = static_cast<int16_t*>(HWRMemoryAlloc(count * sizeof(int16_t)));
    pp->y = static_cast<int16_t*>(HWRMemoryAlloc(count * sizeof(int16_t)));
    if (pp->x == nullptr || pp->y == nullptr) {
      scoring = false;
    } else {
      trace_to_xy(pp->x, pp->y, pp->n_points, pp->trace);
      pp->x[pp->n_points] = 0;
      pp->y[pp->n_points] = kPenUp;
    }
  }
  if (scoring && alternatives) {
    result = 1;
    *changed = true;
    bool inGroup = false;
    for (long k = 0; k < graph->size; ++k) {
      RWS_type& node = graph->rws_mem[k];
      if (node.type == kRWSBegin) inGroup = true;
      if (node.type == kRWSEnd) inGroup = false;
      if (node.type != kRWSSymbol) continue;
      pp->letter = static_cast<int16_t>(k);
      int64_t q = EvaluateCharQuality(pp);
      // The score goes in undivided, in quarter units, and the clamp keeps the weight within its
      // byte and above 0.
      node.weight = static_cast<uint8_t>(std::clamp<int64_t>(node.weight + q, 1, 255));
      if (!inGroup) continue;
      // Inside a group the score also moves one adjacent letter of the same alternative, the next
      // if there is one, else the previous. For a pair scoring +6 and -2, both weights move by +4
      // unless the clamp steps in.
      long neighbour = IsLetterNode(graph, k + 1) ? k + 1 : (IsLetterNode(graph, k - 1) ? k - 1 : -1);
      if (neighbour >= 0) {
        RWS_type& other = graph->rws_mem[neighbour];
        other.weight = static_cast<uint8_t>(std::clamp<int64_t>(other.weight + q, 1, 255));
      }
    }
  }
  if (scoring && !alternatives) {
    result = 1;
    long at = 0;
    // Words beyond the answer list still have their letters scored, up to four times its length;
    // only the first `kRecWordsInList` touch an answer.
    for (int k = 0; k < kRecWordsInList * 4; ++k) {
      if (at < graph->size &&
          (graph->rws_mem[at].type == kRWSBegin || graph->rws_mem[at].type == kRWSDivider))
        ++at;
      long start = at;
      while (at < graph->size && graph->rws_mem[at].type == kRWSSymbol)
        ++at;
      // Two separators in a row, an end node or the end of the graph give an empty word, which
      // stops the walk.
      if (at == start) break;
      int64_t sum = 0;
      for (long l = start; l < at; ++l) {
        pp->letter = static_cast<int16_t>(l);
        int64_t q = EvaluateCharQuality(pp);
        auto d = static_cast<int16_t>(q / 4);
        RWS_type& node = graph->rws_mem[l];
        // A bad score raises the penalty in proportion to the elements covered: 4 elements and q =
        // -20 give d = -5, t = 200 and a change of 6. Below -131 the factor is held at 32, thus 10
        // per element.
        long t = static_cast<long>(node.xrd_len) * (q < -131 ? 32 : -d) * 10;
        long change = t / 32;
        // A change lost in the division still counts as one step when q is beyond 3 either way: 1
        // element and q = -8 give t = 20, which divides to 0 and becomes 1.
        if (change == 0) change = q < -3 ? 1 : (q > 3 ? -1 : 0);
        node.ppd_penalty = static_cast<int8_t>(std::clamp<long>(node.ppd_penalty + change, -127, 127));
        if (TracingCursive())
          std::fprintf(stderr, "[cursive] post: '%c' (variant %d) scores %ld, f0b %d\n", node.realsym,
                       node.nvar, static_cast<long>(q), node.ppd_penalty);
        sum += d;
      }
      if (answers != nullptr && k < kRecWordsInList) {
        if ((pp->mode & kModeWordSides) != 0) {
          // A result for the whole word: it is added to the answer once, but stored as the bonus
          // of each of its letters.
          long r = EvaluateXrToLetters(answers[k].word, pp->xrdata, kXrToLetters0) +
                   EvaluateMissingCross(pp, start, at - start);
          for (long l = start; l < at; ++l)
            graph->rws_mem[l].bonus = static_cast<int8_t>(r);
          sum += r;
        }
        long weight = RecWordWeight(&answers[k]) + sum;
        SetRecWordWeight(&answers[k], weight < 2 ? 1 : weight);
      }
    }
  }
  if (answers != nullptr && alternatives) {
    // Has to come after the scoring, since the answers are built from the node weights just moved.
    AnswersOfAlternatives(graph, answers, paths);
    // The whole-word check waits until here because the words of alternatives don't exist earlier.
    if (scoring && (pp->mode & kModeWordSides) != 0 && answers[0].word[0] != 0)
      for (int k = 0; k < kRecWordsInList && answers[k].word[0] != 0; ++k)
        SetRecWordWeight(&answers[k], RecWordWeight(&answers[k]) +
                                          EvaluateXrToLetters(answers[k].word, pp->xrdata, kXrToLetters0));
  }
  if (answers != nullptr && !alternatives) fill_RW_aliases(answers, graph);
  if (scoring && answers != nullptr) {
    uint8_t f = static_cast<uint8_t>(RCGetH(rc, kRCSearchFlags));
    // With bit 1 set and bit 0 clear, the character classes replace the search flags, and their
    // bit 0 decides about the digits-line check.
    if ((f & 2) != 0 && (f & 1) == 0) f = static_cast<uint8_t>(RCGetH(rc, kRCCharClasses));
    if ((f & 1) != 0 && answers[0].word[0] != 0) {
      for (int k = 0; k < kRecWordsInList && answers[k].word[0] != 0; ++k) {
        long penalty = 0;
        if (CheckDigitsLine(&answers[k], pp->xrdata, &penalty))
          SetRecWordWeight(&answers[k], static_cast<int16_t>(RecWordWeight(&answers[k]) - penalty));
      }
      result = 1;
    }
  }
  HWRMemoryFree(pp->x);
  HWRMemoryFree(pp->y);
  HWRMemoryFree(paths);
  pp->x = pp->y = nullptr;
  return finish(result);
}

// Fills the parameters from the recognition context and runs the evaluation. Without rules
// `EvaluateAnswers` returns at once: answers of a list then stay as built here, and those of
// alternatives stay empty.
int EvaluateAndSortAnswers(rec_w_type* answers, rc_type* rc, const xrdata_type* xrdata, RWG_type* graph) {
  POST_PARAMS pp{};
  auto* dti = static_cast<DTIHeader*>(rc->dte);
  pp.pdf = dti != nullptr ? dti->rules : nullptr;
  pp.rc = rc;
  pp.xrdata = xrdata;
  pp.trace = rc->trace;
  pp.graph = graph;
  pp.symbols = graph->rws_mem;
  pp.ppd = graph->ppd_mem;
  pp.n_points = static_cast<int16_t>(RCGetH(rc, kRCPointCount));
  pp.competition_on = 1;
  pp.mode = answers != nullptr ? kModeAnswers : kModeNoAnswers;
  if (graph->type == kRWGList || graph->type == kRWGEvaluated) {
    // The answers must exist before the evaluation, which reads the two best weights to decide on
    // scoring. For alternatives it builds them itself, so the list is only marked empty.
    if (answers != nullptr) MakeRecWordsFromWordGraph(graph, answers, 0);
  } else if (answers != nullptr) {
    answers[0].word[0] = 0;
  }
  bool changed = false;
  return EvaluateAnswers(&pp, answers, static_cast<int16_t>(RCGetH(rc, kRCPostMinimumWeight)),
                         static_cast<int16_t>(RCGetH(rc, kRCPostMaximumLead)), &changed);
}
