// The print recognizer's cost encoding and grammars: every entry of the four cost tables against the
// C library's logarithm and exponential, the encoding's and the logistic function's ends, the eight
// compiled-in grammars against a fixture typed as tables (every slice, cost, flag, class and
// transition), deep copies, and the re-weighting of start costs with its diagnostic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/FixedMath.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintGrammars.h"

namespace print_grammars_test {
namespace {

// Each entry is recomputed with the C library and must agree exactly, since the tables hold floors
// and not rounded values. The two encoding tables start their loops at 1 because the logarithm of
// 0 is infinite; entry 0 holds the ceiling cost 32766 instead.
TEST(PrintCosts, EncodingTablesFollowTheirRules) {
  EXPECT_EQ(ArProbEncodeLu2[0], 32766);
  // This table is indexed by the 16.16 probability itself. The smallest one, p = 1, costs
  // floor(500 ln 65536) = 5545, well below the 32766 that stands for probability zero.
  for (int p = 1; p < 1024; ++p)
    ASSERT_EQ(ArProbEncodeLu2[p], static_cast<int>(std::floor(-500.0 * std::log(p / 65536.0)))) << p;
  EXPECT_EQ(ArProbEncodeLu1[0], 32766);
  // Here an index step is 128 raw units of probability, so entry 256 stands for 32768, one half,
  // and holds floor(346.57) = 346.
  for (int i = 1; i < 512; ++i)
    ASSERT_EQ(ArProbEncodeLu1[i], static_cast<int>(std::floor(-500.0 * std::log(128.0 * i / 65536.0)))) << i;
  // Decoding moves in cost steps of 8: entry 1 is the probability of cost 8, floor(65536 *
  // exp(-0.016)) = 64495.
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(ArProbDecodeLu[i], static_cast<uint32_t>(std::floor(65536.0 * std::exp(-8.0 * i / 500.0))))
        << i;
  // The logistic function is sampled at every 1/32, so entry 0 is 32768 and entry 354 belongs to
  // the argument 11.0625.
  for (int i = 0; i < 355; ++i)
    ASSERT_EQ(ArSigLu[i], static_cast<int32_t>(std::floor(65536.0 / (1.0 + std::exp(-i / 32.0))))) << i;
  // A slope is the difference between two neighbouring samples, which is what linear interpolation
  // between them needs. The last sample has no successor, so its slope is checked separately
  // below.
  for (int i = 0; i < 354; ++i)
    ASSERT_EQ(ArSigSlopeLu[i], ArSigLu[i + 1] - ArSigLu[i]) << i;
  EXPECT_EQ(ArSigSlopeLu[354], 1);
}

// Probes both sides of each boundary where the encoder or the decoder changes from a constant to a
// table or from one table to the other.
TEST(PrintCosts, EncodeAndDecodeChooseTheirTables) {
  // Up to 0 the cost is the ceiling, from 1 to 1023 the fine table is indexed by p, and from 1024
  // the coarse one by p / 128: 1024 gives entry 8 and 65535 gives entry 511. From 65536, a
  // probability of one or more, the cost is 0.
  struct Case {
    int p;
    long cost;
  } encodes[] = {
      {-5, 32766},
      {0, 32766},
      {1, ArProbEncodeLu2[1]},
      {1023, ArProbEncodeLu2[1023]},
      {1024, ArProbEncodeLu1[8]},
      {65535, ArProbEncodeLu1[511]},
      {65536, 0},
      {100000, 0},
  };
  for (const Case& c : encodes)
    EXPECT_EQ(ArProbEncode(c.p), c.cost) << c.p;
  // The table index is the cost divided by 8, rounded down: 1 gives entry 0, 8 gives entry 1 and
  // 8191 gives entry 1023. Cost 8192 would need entry 1024, past the end, so the probability is 0
  // from there on.
  struct Decode {
    long cost;
    long p;
  } decodes[] = {{0, 65536},
                 {1, static_cast<long>(ArProbDecodeLu[0])},
                 {8, static_cast<long>(ArProbDecodeLu[1])},
                 {8191, static_cast<long>(ArProbDecodeLu[1023])},
                 {8192, 0},
                 {32766, 0}};
  for (const Decode& d : decodes)
    EXPECT_EQ(ArProbDecode(d.cost), d.p) << d.cost;
  // A probability of one half costs 500 ln 2.
  EXPECT_EQ(ArProbEncode(32768), static_cast<long>(std::floor(-500.0 * std::log(256 * 128.0 / 65536.0))));
}

TEST(PrintCosts, SigmoidAtItsEndsAndAtZero) {
  EXPECT_EQ(ArSigmoid(0), 32768);
  // 726817 is the first argument at which the result is exactly one; its negative gives exactly
  // zero. One raw unit nearer to zero the tables still decide.
  EXPECT_EQ(ArSigmoid(726817), 65536);
  EXPECT_EQ(ArSigmoid(-726817), 0);
  // 726816 / 2048 is 354, so the last sample is used: 65534 plus an interpolated 1 makes 65535,
  // one short of the saturated value.
  EXPECT_EQ(ArSigmoid(726816), ArSigLu[354] + ((2047 * 32 * ArSigSlopeLu[354] + 32768) >> 16));
  EXPECT_EQ(ArSigmoid(-726816), 65536 - ArSigmoid(726816));
  // Symmetric, rising, and close to the logistic function.
  long last = 0;
  // The step is about 0.05 in 16.16 and no multiple of the 2048 between samples, so the arguments
  // fall at varying places between table entries and exercise the interpolation. The range stays
  // inside the saturation points.
  for (int x = -700000; x <= 700000; x += 3277) {
    long y = ArSigmoid(x);
    EXPECT_GE(y, last) << x;
    // The symmetry must hold to the last unit, not just within the tolerance allowed against the
    // floating-point value.
    EXPECT_EQ(y + ArSigmoid(-x), 65536) << x;
    EXPECT_NEAR(y, 65536.0 / (1.0 + std::exp(-x / 65536.0)), 3.0) << x;
    last = y;
  }
}

// The grammars as tables: a heading per grammar, then one row per slice.
constexpr const char* kGrammarTables =
    R"(- list W1: endpunct 255, closequote 601, hyphen 693, Suffixes 804, SharedAttrCommon 1039, SharedCommons 1039, SpellCheckIgnore 1151, ~user 1151, ~null1 1295, ~null2 1295, ~null3 1295, ~null4 1295, ~null5 1295, numbers 1497.
- list W2: as W1 but Suffixes 693.
Grammar "General": kind 3, 25 slices, 2 slice classes, class quotas 2, 2.
| 0 | "SharedAttrCommon" | 19 | 0 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W1 |
| 1 | "endpunct" | 112 | 32766 | 0 | 0 | 5 | 0 / 0 / 0 / 0 | none | closequote 346, endpunct 346 |
| 2 | "closequote" | 110 | 32766 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | closequote 346, endpunct 346 |
| 3 | "hyphen" | 113 | 1497 | 1497 | 0 | 0 | 0 / 0 / 0 / 0 | none | SharedAttrCommon 458, SharedCommons 524, SpellCheckIgnore 804, Prefixes 601, ~user 458, ~null1 601, ~null2 601, ~null3 601, ~null4 601, ~null5 601, wordlike 948, numbers 693, money 804, IDNumbers 1151 |
| 4 | "Suffixes" | 122 | 32766 | 0 | 0 | 5 | 111 / 0 / 0 / 0 | none | Suffixes 804, closequote 601, endpunct 601 |
| 5 | "SharedCommons" | 17 | 81 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W2 |
| 6 | "SpellCheckIgnore" | 127 | 178 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W2 |
| 7 | "~user" | 0 | 0 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W1 |
| 8 | "~null1" | 0 | 81 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W1 |
| 9 | "~null2" | 0 | 81 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W1 |
| 10 | "~null3" | 0 | 81 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W1 |
| 11 | "~null4" | 0 | 81 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W1 |
| 12 | "~null5" | 0 | 81 | 0 | 0 | 47 | 52 / 0 / 0 / 346 | none | list W1 |
| 13 | "numbers" | 116 | 111 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | SharedAttrCommon 1295, SharedCommons 1295, SpellCheckIgnore 1295, ~user 1295, ~null1 1295, ~null2 1295, ~null3 1295, ~null4 1295, ~null5 1295, endpunct 458, closequote 601, hyphen 804 |
| 14 | "Prefixes" | 123 | 143 | 1497 | 0 | 47 | 52 / 0 / 0 / 346 | none | hyphen 693, Suffixes 1151, SharedAttrCommon 948, SharedCommons 745, SpellCheckIgnore 1151, Prefixes 948, ~user 601, ~null1 745, ~null2 745, ~null3 745, ~null4 745, ~null5 745, numbers 1497 |
| 15 | "money" | 115 | 215 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | endpunct 601, closequote 601, hyphen 804 |
| 16 | "TimeR_US_B_C_X" | 16 | 215 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | endpunct 601, closequote 601 |
| 17 | "DateR_US" | 7 | 215 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | endpunct 601, closequote 601 |
| 18 | "PhoneR_US_C" | 15 | 215 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | endpunct 601, closequote 601 |
| 19 | "PostalCode" | 107 | 346 | 0 | 178 | 0 | 0 / 0 / 0 / 0 | none | endpunct 601, closequote 601 |
| 20 | "IDNumbers" | 114 | 399 | 0 | 192 | 4 | 0 / 111 / 0 / 111 | none | hyphen 601, endpunct 601, closequote 601 |
| 21 | "openquote" | 117 | 0 | 1151 | 0 | 0 | 0 / 0 / 0 / 0 | none | SharedAttrCommon 458, SharedCommons 524, SpellCheckIgnore 804, Prefixes 601, ~user 458, ~null1 601, ~null2 601, ~null3 601, ~null4 601, ~null5 601, wordlike 948, numbers 693, money 804, TimeR_US_B_C_X 804, DateR_US 804, PhoneR_US_C 804, PostalCode 1151, IDNumbers 1151, openquote 1295 |
| 22 | "wordlike" | 108 | 255 | 0 | 215 | 21 | 0 / 0 / 0 / 0 | 1 | endpunct 255, closequote 601, hyphen 948 |
| 23 | "LexicalSymbols1" | 119 | 433 | 0 | 298 | 16 | 0 / 0 / 0 / 0 | 0 | LexicalSymbols2 298 |
| 24 | "LexicalSymbols2" | 128 | 433 | 0 | 298 | 16 | 0 / 0 / 0 / 0 | 0 | LexicalSymbols1 298 |
Grammar "Date": kind 2, 4 slices, 1 slice class, class quota 2.
| 0 | "DateR_US" | 7 | 0 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | endpunct 601 |
| 1 | "endpunct" | 112 | 32766 | 0 | 0 | 5 | 0 / 0 / 0 / 0 | none | none |
| 2 | "daymonth" | 111 | 0 | 0 | 0 | 15 | 0 / 255 / 0 / 255 | none | endpunct 255 |
| 3 | "LexicalSymbols" | 119 | 1497 | 0 | 399 | 16 | 0 / 0 / 0 / 0 | 0 | none |
Grammar "Numbers&Money": kind 2, 3 slices, 1 slice class, class quota 2.
| 0 | "numbers" | 116 | 0 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | none |
| 1 | "money" | 115 | 0 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | none |
| 2 | "LexicalSymbols" | 119 | 1497 | 0 | 399 | 16 | 0 / 0 / 0 / 0 | 0 | none |
Grammar "Numbers": kind 2, 2 slices, 1 slice class, class quota 2.
| 0 | "numbers" | 116 | 0 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | none |
| 1 | "LexicalSymbols" | 119 | 1497 | 0 | 399 | 16 | 0 / 0 / 0 / 0 | 0 | none |
Grammar "Phone": kind 2, 5 slices, 1 slice class, class quota 2.
| 0 | "PhoneR_US_C" | 15 | 0 | 25 | 0 | 0 | 0 / 0 / 0 / 0 | none | hyphen 458 |
| 1 | "hyphen" | 113 | 1151 | 1151 | 0 | 0 | 0 / 0 / 0 / 0 | none | PhoneR_US_C 0, WorldPhone 458, FunnyPhone 804 |
| 2 | "WorldPhone" | 106 | 458 | 25 | 0 | 0 | 0 / 0 / 0 / 0 | none | hyphen 458 |
| 3 | "FunnyPhone" | 105 | 804 | 25 | 0 | 4 | 0 / 0 / 0 / 0 | none | hyphen 458 |
| 4 | "LexicalSymbols" | 119 | 2302 | 1151 | 399 | 16 | 0 / 0 / 0 / 0 | 0 | none |
Grammar "Time": kind 2, 2 slices, 1 slice class, class quota 2.
| 0 | "TimeR_US_B_C_X" | 16 | 0 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | none |
| 1 | "LexicalSymbols" | 119 | 1497 | 0 | 399 | 16 | 0 / 0 / 0 / 0 | 0 | none |
Grammar "Money": kind 2, 2 slices, 1 slice class, class quota 2.
| 0 | "money" | 115 | 0 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | none |
| 1 | "LexicalSymbols" | 119 | 1497 | 0 | 399 | 16 | 0 / 0 / 0 / 0 | 0 | none |
Grammar "PostalCode": kind 2, 3 slices, 1 slice class, class quota 2.
| 0 | "numbers" | 116 | 111 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | none |
| 1 | "PostalCode" | 107 | 346 | 0 | 0 | 0 | 0 / 0 / 0 / 0 | none | none |
| 2 | "LexicalSymbols" | 119 | 2302 | 1151 | 399 | 16 | 0 / 0 / 0 / 0 | 0 | none |)";

// One table row. The transitions keep the names of their targets, because the row has no pointers
// to compare; the test resolves them against the grammar's slices.
struct FixtureSlice {
  std::string name;
  // The four case costs come from a single cell: "52 / 0 / 0 / 346" gives firstUpper 52,
  // firstLower 0, upper 0 and lower 346. A sliceClass of -1 stands for "none".
  long dict, start, end, charCost, flags, firstUpper, firstLower, upper, lower, sliceClass;
  std::vector<std::pair<std::string, long>> transitions;
};
// The slice count is read from the heading and kept apart from the rows, so a row lost from the
// table shows up as a difference between the two.
struct FixtureGrammar {
  std::string name;
  long kind, sliceCount, classTotal;
  std::vector<long> quotas;
  std::vector<FixtureSlice> slices;
};

// Removes spaces only, at both ends. A string of nothing but spaces, or an empty one, becomes
// empty; testing the first position covers both, since the last is missing exactly when the first
// is.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  size_t b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Returns one piece more than there are separators, trimmed and with empty pieces kept, so that
// cell positions stay fixed. The separator must not be empty: the search would then find it at the
// same place for ever.
std::vector<std::string> Split(const std::string& s, const std::string& by) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find(by, start)) != std::string::npos; start = at + by.size())
    out.push_back(Trim(s.substr(start, at - start)));
  // The text after the last separator, or the whole string if there was none.
  out.push_back(Trim(s.substr(start)));
  return out;
}

// Turns a transition cell into pairs of target name and cost, in table order, which is also the
// order the grammar must have. The cell is "none", the name of a shared list, or the items
// themselves.
std::vector<std::pair<std::string, long>> Transitions(const std::string& text,
                                                      const std::map<std::string, std::string>& lists) {
  std::vector<std::pair<std::string, long>> out;
  if (text == "none") return out;
  auto list = lists.find(text);
  // A cell that names no known list is taken as the items themselves, so a list has to be read
  // before the rows that use it.
  for (const std::string& item : Split(list != lists.end() ? list->second : text, ", ")) {
    // The cost follows the last space: "endpunct 346" splits into "endpunct" and 346.
    size_t space = item.rfind(' ');
    out.emplace_back(item.substr(0, space), std::stol(item.substr(space + 1)));
  }
  return out;
}

// Reads the tables line by line, telling list definitions, grammar headings and rows apart by
// their first characters. The order of the lines matters: W1 comes before W2, which is derived
// from it, and a heading comes before its rows, which are added to the latest grammar.
std::vector<FixtureGrammar> ReadFixture() {
  std::vector<FixtureGrammar> grammars;
  std::map<std::string, std::string> lists;
  std::istringstream in(kGrammarTables);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("- list ", 0) == 0) {
      // The key keeps the word "list", as in "list W1", because that is how the rows' cells refer
      // to it.
      std::string name = line.substr(2, line.find(':') - 2);
      std::string body = line.substr(line.find(':') + 2);
      if (body.rfind("as W1 but ", 0) == 0) {
        // "as W1 but Suffixes 693": W1 with one cost changed.
        std::string change = body.substr(10);
        // Drops the full stop that ends the line; left in, it would end up in the middle of the
        // joined list.
        change.pop_back();
        std::string target = change.substr(0, change.rfind(' '));
        std::string w1 = lists["list W1"];
        // Cuts out the old item up to its comma and puts the new one there, so "Suffixes 804"
        // becomes "Suffixes 693" between its unchanged neighbours. The item must not be the last
        // in W1: with no comma after it, the final substr would throw.
        size_t at = w1.find(target + " ");
        size_t stop = w1.find(',', at);
        body = w1.substr(0, at) + change + w1.substr(stop);
      } else {
        body.pop_back();
      }
      lists[name] = body;
    } else if (line.rfind("Grammar \"", 0) == 0) {
      FixtureGrammar g;
      g.name = line.substr(9, line.find('"', 9) - 9);
      std::string rest = line.substr(line.find("\": ") + 3);
      std::vector<std::string> parts = Split(rest, ", ");
      g.kind = std::stol(parts[0].substr(5));
      // "25 slices" needs no further cutting, as stol stops at the first character that is not
      // part of the number.
      g.sliceCount = std::stol(parts[1]);
      g.classTotal = std::stol(parts[2]);
      // The heading says "class quota 2." or "class quotas 2, 2.". Skipping to the space after the
      // word handles both forms, and the final full stop is then removed.
      std::string quotas = rest.substr(rest.find("quota") + 5);
      quotas = quotas.substr(quotas.find(' ') + 1);
      quotas.pop_back();
      for (const std::string& q : Split(quotas, ", "))
        g.quotas.push_back(std::stol(q));
      grammars.push_back(g);
    } else if (line.rfind("| ", 0) == 0) {
      // The outer "| " and " |" are taken off first, so cell 0 is the slice number, cell 1 the
      // quoted name and cell 9 the transitions. The slice number is not read: a slice's place
      // follows from the order of the rows.
      std::vector<std::string> cells = Split(line.substr(2, line.size() - 4), " | ");
      FixtureSlice s;
      s.name = cells[1].substr(1, cells[1].size() - 2);
      s.dict = std::stol(cells[2]);
      s.start = std::stol(cells[3]);
      s.end = std::stol(cells[4]);
      s.charCost = std::stol(cells[5]);
      s.flags = std::stol(cells[6]);
      std::vector<std::string> cases = Split(cells[7], " / ");
      s.firstUpper = std::stol(cases[0]);
      s.firstLower = std::stol(cases[1]);
      s.upper = std::stol(cases[2]);
      s.lower = std::stol(cases[3]);
      s.sliceClass = cells[8] == "none" ? -1 : std::stol(cells[8]);
      s.transitions = Transitions(cells[9], lists);
      grammars.back().slices.push_back(s);
    }
  }
  return grammars;
}

// Compares the grammars with the parsed tables by position, so the order of grammars, slices and
// transitions is checked along with their values.
TEST(PrintGrammars, TheCompiledInGrammarsAreTheTables) {
  std::vector<FixtureGrammar> fixture = ReadFixture();
  ASSERT_EQ(fixture.size(), 8U);
  // The pointer value 1 is a marker that selects the compiled-in set, not an address. Any real
  // set, like null, is handed back as it is, which the end of this test checks.
  const BiGrammars* set = BiGrammarsLoad(reinterpret_cast<const BiGrammars*>(1));
  ASSERT_EQ(set, ROMGrammar());
  ASSERT_EQ(set->count, 8);
  for (size_t gi = 0; gi < fixture.size(); ++gi) {
    const FixtureGrammar& want = fixture[gi];
    const BiGrammar* g = set->list[gi];
    SCOPED_TRACE(want.name);
    EXPECT_STREQ(g->name, want.name.c_str());
    EXPECT_EQ(g->kind, want.kind);
    // The counts are asserted rather than expected because the loop below indexes the grammar's
    // slices by the table's rows.
    ASSERT_EQ(g->count, want.sliceCount);
    ASSERT_EQ(static_cast<long>(want.slices.size()), want.sliceCount);
    EXPECT_EQ(g->class_total, want.classTotal);
    // Quotas the heading does not list must be zero: "Date" names one, so all its later places are
    // checked against 0.
    for (long q = 0; q < kGrammarQuotaClasses; ++q)
      EXPECT_EQ(g->class_quota[q],
                q < static_cast<long>(want.quotas.size()) ? want.quotas[static_cast<size_t>(q)] : 0);
    for (size_t si = 0; si < want.slices.size(); ++si) {
      const FixtureSlice& w = want.slices[si];
      const BiGSlice* s = g->slices[si];
      SCOPED_TRACE(w.name);
      EXPECT_STREQ(s->name, w.name.c_str());
      EXPECT_EQ(static_cast<long>(s->dict), w.dict);
      EXPECT_EQ(s->start_cost, w.start);
      EXPECT_EQ(s->end_cost, w.end);
      EXPECT_EQ(s->char_cost, w.charCost);
      EXPECT_EQ(s->spare, 0);
      EXPECT_EQ(s->flags[0], w.flags);
      EXPECT_EQ(s->first_upper_cost, w.firstUpper);
      EXPECT_EQ(s->first_lower_cost, w.firstLower);
      EXPECT_EQ(s->upper_cost, w.upper);
      EXPECT_EQ(s->lower_cost, w.lower);
      EXPECT_EQ(s->slice_class, w.sliceClass);
      // Guards the loop over next and costs, which takes its length from the table.
      ASSERT_EQ(s->count, static_cast<long>(w.transitions.size()));
      for (size_t t = 0; t < w.transitions.size(); ++t) {
        EXPECT_STREQ(s->next[t]->name, w.transitions[t].first.c_str()) << t;
        EXPECT_EQ(s->costs[t], w.transitions[t].second) << t;
        // A matching name is not enough, since "endpunct" and "hyphen" each occur in more than one
        // grammar. The target must be one of this grammar's own slice objects.
        bool inGrammar = false;
        for (long k = 0; k < g->count; ++k)
          inGrammar = inGrammar || g->slices[k] == s->next[t];
        EXPECT_TRUE(inGrammar) << t;
      }
    }
  }
  EXPECT_EQ(BiGrammarsLoad(set), set);
  EXPECT_EQ(BiGrammarsLoad(nullptr), nullptr);
}

// Checks for each compiled-in grammar that the copy has equal values in separate slices and that
// its transitions point into the copy. The grammar's own name is not carried over, while the
// slices' names are.
TEST(PrintGrammars, ACloneIsADeepCopyLinkedWithinItself) {
  for (long gi = 0; gi < kROMGrammarCount; ++gi) {
    const BiGrammar* g = ROMGrammar()->list[gi];
    BiGrammar* copy = BiGrammarClone(g);
    EXPECT_EQ(copy->name, nullptr);
    EXPECT_EQ(copy->kind, g->kind);
    EXPECT_EQ(copy->class_total, g->class_total);
    EXPECT_EQ(std::memcmp(copy->class_quota, g->class_quota, sizeof(g->class_quota)), 0);
    ASSERT_EQ(copy->count, g->count);
    for (long i = 0; i < g->count; ++i) {
      const BiGSlice* a = g->slices[i];
      const BiGSlice* b = copy->slices[i];
      EXPECT_NE(a, b);
      EXPECT_STREQ(a->name, b->name);
      EXPECT_EQ(a->dict, b->dict);
      EXPECT_EQ(a->start_cost, b->start_cost);
      EXPECT_EQ(a->end_cost, b->end_cost);
      EXPECT_EQ(a->char_cost, b->char_cost);
      EXPECT_EQ(std::memcmp(a->flags, b->flags, 8), 0);
      EXPECT_EQ(a->lower_cost, b->lower_cost);
      EXPECT_EQ(a->slice_class, b->slice_class);
      ASSERT_EQ(a->count, b->count);
      for (long t = 0; t < a->count; ++t) {
        // Looks the target up by address among the copy's slices. A link still leading to the
        // source grammar would leave this at -1 and stop the test before it is used as an index.
        long target = -1;
        for (long k = 0; k < copy->count; ++k)
          if (copy->slices[k] == b->next[t]) target = k;
        ASSERT_GE(target, 0);
        EXPECT_STREQ(copy->slices[target]->name, a->next[t]->name);
        EXPECT_EQ(a->costs[t], b->costs[t]);
      }
    }
    // Changing the copy leaves the compiled-in grammar alone.
    copy->slices[0]->start_cost = 1;
    // No compiled-in grammar starts its first slice at cost 1, so finding 1 here could only mean
    // that the write to the copy reached the source.
    EXPECT_NE(g->slices[0]->start_cost, 1);
    BiGrammarDestroy(copy);
  }
  // Destroying a null grammar has to be accepted.
  BiGrammarDestroy(nullptr);
}

// A slice is identified by its dictionary number and its name together. Adding a known pair
// returns the existing slice and leaves the count alone; only a new pair takes up room.
TEST(PrintGrammars, AddSliceFindsBeforeItAppends) {
  // The grammar has room for three slices, which the calls below fill exactly before trying a
  // fourth.
  BiGrammar* g = BiGrammarCreate("ignored", 3);
  EXPECT_EQ(g->name, nullptr);
  EXPECT_EQ(g->kind, 0);
  BiGSlice* a = BiGrammarAddSlice(g, 5, "alpha", 2);
  EXPECT_EQ(a->slice_class, -1);
  EXPECT_EQ(a->capacity, 2);
  // A separate buffer with the same text shows that names are compared by content and not by
  // address.
  std::string sameName = "alpha";
  EXPECT_EQ(BiGrammarAddSlice(g, 5, sameName.c_str(), 0), a);
  // The same name under another dictionary number is a different slice. With a capacity of 0
  // transitions it gets no transition array.
  BiGSlice* b = BiGrammarAddSlice(g, 6, "alpha", 0);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(g->count, 2);
  BiGrammarAddSlice(g, 7, "gamma", 1);
  // A grammar without room is an engine limit, not a write past its end.
  TExceptionHandler handler;
  // The fourth slice must raise the engine's exception, and the count checked afterwards shows
  // that the failed call left the grammar as it was.
  Exception* e = handler.Run([&] { BiGrammarAddSlice(g, 8, "delta", 1); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.Tessaly");
  EXPECT_EQ(g->count, 3);
  BiGrammarDestroy(g);
}

// Turns bits 0 to 22 of the mask into slice numbers and always adds 23 and 24, the two lexical
// symbol slices of "General". For the mask 0x10000 the result is 16, 23, 24.
std::vector<long> SliceList(long mask) {
  std::vector<long> out;
  // Stops before bits 23 and 24, so a mask that has them set does not list those slices twice.
  for (long k = 0; k < 23; ++k)
    if ((mask >> k) & 1) out.push_back(k);
  out.push_back(23);
  out.push_back(24);
  return out;
}

// Repeats the re-weighting step by step with the same fixed-point helpers, so that the expected
// costs match exactly, rounding included. The share 58982 is 0.9 in 16.16: the chosen slices get
// nine tenths of the starting probability and the others divide the rest.
TEST(PrintGrammars, ReweightingGivesTheChosenSlicesTheirShare) {
  const BiGrammar* general = ROMGrammar()->list[kGrammarGeneral];
  std::vector<long> chosen = SliceList(0x1800000 | 0x10000);  // numbers-like context: 16, 23, 24
  BiGrammar* g = BiGrammarModifyContext(general, static_cast<long>(chosen.size()), chosen.data(), 58982);
  ASSERT_EQ(g->count, 25);
  long pIn = 0;
  long pOut = 0;
  for (long i = 0; i < general->count; ++i) {
    // A start cost of 32766 decodes to 0, so slices that no word begins in add nothing to either
    // sum.
    long p = ArProbDecode(general->slices[i]->start_cost);
    bool in = i == 16 || i == 23 || i == 24;
    (in ? pIn : pOut) += p;
  }
  // Each factor is the group's wanted share over its present sum. The sums are not normalised and
  // may exceed one: slices 16, 23 and 24, at costs 215, 433 and 433, add up to about 1.5, so their
  // factor is about 0.6.
  Fixed kIn = FixedDivide(58982, static_cast<Fixed>(pIn));
  Fixed kOut = FixedDivide(65536 - 58982, static_cast<Fixed>(pOut));
  long smallest = 32766;
  std::vector<long> costs;
  for (long i = 0; i < general->count; ++i) {
    bool in = i == 16 || i == 23 || i == 24;
    long c = ArProbEncode(
        FixedMultiply(static_cast<Fixed>(ArProbDecode(general->slices[i]->start_cost)), in ? kIn : kOut));
    costs.push_back(c);
    smallest = std::min(smallest, c);
  }
  for (long i = 0; i < general->count; ++i) {
    // The smallest cost is taken off all usable slices, which keeps their differences and brings
    // the cheapest to 0. The ceiling 32766 is left out, as subtracting from it would turn an
    // impossible start into a merely expensive one.
    long want = costs[static_cast<size_t>(i)] < 32766 ? costs[static_cast<size_t>(i)] - smallest : 32766;
    EXPECT_EQ(g->slices[i]->start_cost, want) << i;
  }
  EXPECT_EQ(g->slices[1]->start_cost, 32766);  // a slice no word begins in stays so
  long cheapest = 32766;
  for (long i = 0; i < g->count; ++i)
    cheapest = std::min<long>(cheapest, g->slices[i]->start_cost);
  EXPECT_EQ(cheapest, 0);
  // The chosen slices now start cheaper than the commons.
  EXPECT_LT(g->slices[16]->start_cost, g->slices[5]->start_cost);
  BiGrammarDestroy(g);
}

// Slice numbers that the grammar does not have must not stop the call: it still returns a complete
// grammar with normalised start costs.
TEST(PrintGrammars, ReweightingGoesOnWhenSlicesDoNotMatch) {
  const BiGrammar* numbers = ROMGrammar()->list[kGrammarNumbers];
  std::vector<long> chosen = SliceList(0x1800000);  // 23 and 24: beyond this grammar's two slices
  // Keeps the diagnostic out of the test's output. Its text is not compared, but the capture has
  // to be ended by fetching it.
  testing::internal::CaptureStderr();
  BiGrammar* g = BiGrammarModifyContext(numbers, static_cast<long>(chosen.size()), chosen.data(), 58982);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->count, 2);
  // Slice 0 was the cheaper of the two, at 0 against 1497, and is still the one at 0 afterwards.
  EXPECT_EQ(g->slices[0]->start_cost, 0);
  BiGrammarDestroy(g);
  EXPECT_EQ(TesEngineLayersAreReconstructed(), 0);
  LEquiesant();
}

}  // namespace
}  // namespace print_grammars_test
