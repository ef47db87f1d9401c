// The columns of a column graph, their alternatives sorted by weight, and the enumeration of paths by
// cheapest changes. Node indices stay below the node count; an answer never takes more than 23
// letters.
#include "recognition/cursive-words/ColumnGraphAnswers.h"

#include <algorithm>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveCharacters.h"

namespace column_graph_answers_cpp {
namespace {

// Turns a graph of letter alternatives into a ranked list of words, and merges two such lists.
// FindColumns scans the nodes into SColumns, evens out the weights of two-symbol alternatives and
// sorts groups in place, so it has to run before paths are built. A path is one node index per
// column, kept in a byte, so indices must stay below 256. MakeRecWordsFromGraph starts from the
// first alternatives and derives further paths by moving one column at a time; FillAnswer turns a
// path into an answer record.
struct SColumns {
  long first[kColumnGraphColumns];  // node index of each column's first alternative
  long count[kColumnGraphColumns];  // its number of alternatives
  bool grouped[kColumnGraphColumns];
  long n = 0;
};

bool Symbol(const RWS_type* nodes, long count, long k) {
  return k >= 0 && k < count && nodes[k].type == kRWSSymbol;
}

// Whether the alternative of a group that begins at k has a second symbol.
bool TwoSymbols(const RWS_type* nodes, long count, long k) {
  return Symbol(nodes, count, k + 1);
}

// The node after a group's alternative that begins at k (past its second symbol).
long AfterAlternative(const RWS_type* nodes, long count, long k) {
  return TwoSymbols(nodes, count, k) ? k + 2 : k + 1;
}

constexpr long kMaxAlternatives = 16;

// Sorts a group's alternatives by their first symbol's weight, highest first; equal weights keep their
// order. The group runs from its first alternative at `first` to its end node.
void SortAlternatives(RWS_type* nodes, long count, long first) {
  struct SAlternative {
    RWS_type node[2];
    long length;
  };
  SAlternative alternatives[kMaxAlternatives];
  RWS_type divider{};
  divider.type = kRWSBegin;
  long n = 0;
  long k = first;
  long end = first;
  while (k < count && Symbol(nodes, count, k) && n < kMaxAlternatives) {
    long after = AfterAlternative(nodes, count, k);
    alternatives[n].length = after - k;
    for (long j = 0; j < alternatives[n].length; ++j)
      alternatives[n].node[j] = nodes[k + j];
    ++n;
    end = after;
    if (after >= count || nodes[after].type == kRWSEnd) break;
    divider = nodes[after];
    k = after + 1;
  }
  // Nothing has been written yet, so a single alternative, or a run that did not stop at an end
  // node (more than 16 alternatives, for example), stays as it was.
  if (n < 2 || (end < count && nodes[end].type != kRWSEnd)) return;
  std::stable_sort(alternatives, alternatives + n, [](const SAlternative& a, const SAlternative& b) {
    return a.node[0].weight > b.node[0].weight;
  });
  long at = first;
  for (long i = 0; i < n; ++i) {
    // The same nodes go back with the last divider read between them, so the group keeps its
    // length and the first index held in SColumns stays valid.
    if (i > 0) nodes[at++] = divider;
    for (long j = 0; j < alternatives[i].length; ++j)
      nodes[at++] = alternatives[i].node[j];
  }
}

// A symbol outside a group is a column by itself. A group's column opens at its first begin or
// divider node and is counted in n once the end node arrives; later dividers merely separate
// alternatives.
void FindColumns(RWS_type* nodes, long count, SColumns* columns) {
  bool inGroup = false;
  for (long k = 1; k < count && columns->n < kColumnGraphColumns; ++k) {
    const RWS_type& node = nodes[k];
    if (node.type == kRWSEnd) {
      if (inGroup) ++columns->n;
      inGroup = false;
      continue;
    }
    if (node.type == kRWSBegin || node.type == kRWSDivider) {
      if (!inGroup) {
        inGroup = true;
        columns->first[columns->n] = -1;
        columns->count[columns->n] = 0;
        columns->grouped[columns->n] = true;
      }
      continue;
    }
    if (node.type != kRWSSymbol) continue;
    if (!inGroup) {
      columns->first[columns->n] = k;
      columns->count[columns->n] = 1;
      columns->grouped[columns->n] = false;
      ++columns->n;
      continue;
    }
    if (Symbol(nodes, count, k - 1)) continue;  // the second symbol of an alternative
    if (columns->first[columns->n] < 0) columns->first[columns->n] = k;
    ++columns->count[columns->n];
    if (Symbol(nodes, count, k + 1)) {
      // Both symbols take the mean, 80 and 61 giving 70, so the first one's weight can stand for
      // the pair in sorting and in PathWeight.
      auto mean = static_cast<uint8_t>((nodes[k].weight + nodes[k + 1].weight) / 2);
      nodes[k].weight = nodes[k + 1].weight = mean;
    }
  }
  for (long c = 0; c < columns->n; ++c)
    if (columns->count[c] >= 2) SortAlternatives(nodes, count, columns->first[c]);
}

long PathWeight(const RWS_type* nodes, const uint8_t* path, long columns) {
  long sum = 0;
  for (long c = 0; c < columns; ++c)
    sum += nodes[path[c]].weight;
  return sum;
}

void FillAnswer(rec_w_type* answers, const RWS_type* nodes, long count, long answer, const uint8_t* path,
                const SColumns& parsed) {
  long columns = parsed.n;
  rec_w_type& a = answers[answer];
  std::memset(&a, 0, sizeof a);
  long letter = 0;
  for (long c = 0; c < columns; ++c) {
    long k = path[c];
    if (letter < kRecWordLength) FillRecWordsElement(answers, nodes, answer, letter++, k);
    // An ungrouped symbol may have the next column's symbol right behind it, so a second letter is
    // taken from groups only.
    if (parsed.grouped[c] && TwoSymbols(nodes, count, k) && letter < kRecWordLength)
      FillRecWordsElement(answers, nodes, answer, letter++, k + 1);
  }
  // The mean is over columns, not letters: columns weighing 90, 70 and 50 give 70 even if one is a
  // pair.
  SetRecWordWeight(&a, columns > 0 ? PathWeight(nodes, path, columns) / columns : 0);
  SetRecWordDictionary(&a, kRWSNoDictionary);
}

bool SamePath(const uint8_t* a, const uint8_t* b, long columns) {
  return std::memcmp(a, b, static_cast<size_t>(columns)) == 0;
}

}  // namespace
}  // namespace column_graph_answers_cpp

using namespace column_graph_answers_cpp;

// Ends the word right behind the new letter, so letters must be filled from 0 upward and word
// needs room for one more entry.
void FillRecWordsElement(rec_w_type* answers, const RWS_type* nodes, long answer, long letter, long node) {
  rec_w_type& a = answers[answer];
  const RWS_type& n = nodes[node];
  a.word[letter] = n.sym;
  a.word[letter + 1] = 0;
  // Variant and length are carried over only while sym and realsym are the same letter apart from
  // case; a change of case is marked in nvar.
  if (ToLower(n.sym) == ToLower(n.realsym)) {
    a.nvar[letter] = static_cast<uint8_t>(n.nvar + (n.sym != n.realsym ? kRecCaseChanged : 0));
    a.linp[letter] = n.xrd_len;
  } else {
    a.nvar[letter] = 0;
    a.linp[letter] = 0;
  }
}

void MakeRecWordsFromGraph(RWS_type* nodes, unsigned short count, rec_w_type answers[kRecWordsInList],
                           SColumnPaths paths, void*) {
  if (answers == nullptr || paths == nullptr || nodes == nullptr) return;
  SColumns columns;
  FindColumns(nodes, count, &columns);
  if (columns.n == 0) {
    answers[0].word[0] = 0;
    return;
  }
  for (long c = 0; c < columns.n; ++c)
    paths[0][c] = static_cast<uint8_t>(columns.first[c]);
  FillAnswer(answers, nodes, count, 0, paths[0], columns);
  long made = 1;
  if (made < kRecWordsInList) answers[made].word[0] = 0;
  // Each round finds the cheapest new change of every path made so far and keeps the heaviest
  // result. With weights 90 and 80 whose next alternatives weigh 70 and 75, the losses are 20 and
  // 5, so the second column changes and the sum falls from 170 to 165.
  while (made < kRecWordsInList) {
    long bestPath = -1;
    long bestColumn = -1;
    long bestReplacement = -1;
    long bestSum = 0;
    for (long p = 0; p < made; ++p) {
      // The path's cheapest change that gives no existing path.
      long column = -1;
      long replacement = -1;
      long loss = 0;
      for (long c = 0; c < columns.n; ++c) {
        long k = paths[p][c];
        if (!columns.grouped[c]) continue;
        long after = AfterAlternative(nodes, count, k);
        if (after >= count || nodes[after].type == kRWSEnd) continue;
        long next = after + 1;
        if (!Symbol(nodes, count, next)) continue;
        uint8_t candidate[kColumnGraphColumns];
        std::memcpy(candidate, paths[p], static_cast<size_t>(columns.n));
        candidate[c] = static_cast<uint8_t>(next);
        bool repeats = false;
        // Changing column 1 and then 2 gives the same path as 2 and then 1, so a candidate is
        // compared with the paths already made.
        for (long q = 0; q < made && !repeats; ++q)
          repeats = SamePath(candidate, paths[q], columns.n);
        if (repeats) continue;
        long change = nodes[k].weight - nodes[next].weight;
        if (column < 0 || change < loss) {
          column = c;
          replacement = next;
          loss = change;
        }
      }
      if (column < 0) continue;
      uint8_t candidate[kColumnGraphColumns];
      std::memcpy(candidate, paths[p], static_cast<size_t>(columns.n));
      candidate[column] = static_cast<uint8_t>(replacement);
      long sum = PathWeight(nodes, candidate, columns.n);
      if (sum > 0 && sum > bestSum) {
        bestSum = sum;
        bestPath = p;
        bestColumn = column;
        bestReplacement = replacement;
      }
    }
    // No path has a usable change left; the empty word set after the last answer already ends the
    // list.
    if (bestPath < 0) break;
    std::memcpy(paths[made], paths[bestPath], static_cast<size_t>(columns.n));
    paths[made][bestColumn] = static_cast<uint8_t>(bestReplacement);
    FillAnswer(answers, nodes, count, made, paths[made], columns);
    ++made;
    if (made < kRecWordsInList) answers[made].word[0] = 0;
  }
}

// Takes the heavier head of the two lists in turn, a's on a tie. Both must already run best first
// for the result to do so.
void MergeTwoRecWordsSets(rec_w_type a[kRecWordsInList], const rec_w_type b[kRecWordsInList]) {
  rec_w_type merged[kRecWordsInList];
  std::memset(merged, 0, sizeof merged);
  long ia = 0;
  long ib = 0;
  long taken = 0;
  auto weight = [](const rec_w_type* list, long i) -> long {
    // An empty word, a negative weight or the end of the array closes a list. The index is tested
    // first, as it can reach kRecWordsInList.
    if (i >= kRecWordsInList || list[i].word[0] == 0) return -1;
    long w = RecWordWeight(&list[i]);
    return w < 0 ? -1 : w;
  };
  while (taken < kRecWordsInList) {
    long wa = weight(a, ia);
    long wb = weight(b, ib);
    if (wa == -1 && wb == -1) break;
    const rec_w_type& head = wa >= wb ? a[ia] : b[ib];
    if (wa >= wb) {
      ++ia;
    } else {
      ++ib;
    }
    bool repeated = false;
    for (long k = 0; k < taken && !repeated; ++k)
      repeated = std::strcmp(reinterpret_cast<const char*>(merged[k].word),
                             reinterpret_cast<const char*>(head.word)) == 0;
    if (!repeated) merged[taken++] = head;
  }
  // The records of a are read until here, hence the separate array; it was zeroed, so unused
  // entries become empty words.
  std::memcpy(a, merged, sizeof merged);
}
