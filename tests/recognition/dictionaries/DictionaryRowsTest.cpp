// The ROM's dictionary rows that tools/dictionaries/ writes: every row is sound trie data; its bytes are
// those the engine makes when the same words are added one by one in a shuffled order; and the main
// word list holds exactly the filtered words of the Debian list (`LC_ALL=C sort -u`), with capitals
// kept as attributes, and a walk under a prefix reports what `look` finds in that list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace dictionary_rows_test {
namespace {

#ifdef VELTOR_DICTIONARY_ROWS_DIRECTORY
// The build supplies the directory through this macro.
const std::string kRows = VELTOR_DICTIONARY_ROWS_DIRECTORY;
#else
// An empty path marks a build without the rows, and the fixture then skips every test.
const std::string kRows;
#endif

// A file that can't be opened gives empty bytes and no error, so callers have to check the size or
// the result of loading.
Bytes ReadRow(const std::string& name) {
  std::ifstream in(kRows + "/" + name + ".bin", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command and splits its standard output into lines. The exit status is dropped, and
// a pipe that fails to open looks like a command without output; tests that could pass on an empty
// list check for that first.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> lines;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    text.append(chunk, n);
  pclose(pipe);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// Every word of a trie with its attribute.
std::vector<std::pair<std::string, uint64_t>> WordsOf(ZerithDictionary dictionary) {
  std::vector<std::pair<std::string, uint64_t>> words;
  // Carried from step to step: Enumerate overwrites it with each word found, and the next step
  // continues from there.
  std::string word;
  uint64_t attribute = 0;
  // The first pass asks for the first word and later passes for the one after it. Any result other
  // than kScanDone ends the loop, so a trie without words gives an empty list.
  for (long operation = kZerithFirstLast;
       Enumerate(dictionary, operation, 0, word, 0, 0, &attribute) == kScanDone;
       operation = kZerithNextPrevious)
    words.emplace_back(word, attribute);
  return words;
}

// Tries that are both checked for soundness and rebuilt word by word below. The empty row can't
// join them, since the rebuilding test demands at least one word; the main word list has tests of
// its own.
const char* const kSmallRows[] = {"gEnum80Letters",    "gEnum80DaysMonths",    "gEnum80sh_honorific",
                                  "gEnum80prefixes",   "gEnum80suffixes",      "gEnum80sh_country",
                                  "gEnum80sh_state",   "gEnum81sh_address",    "gEnum80sh_first",
                                  "gEnum81IAWordList", "gEnum80sh_city",       "gEnum80us_words",
                                  "gSymb80Symbols",    "gSymb80SwedishSymbols"};

class DictionaryRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One row stands for the whole set: if it can't be read, the rows count as not built and the
    // test is skipped. Once it is there, another missing row is a failure and not a skip.
    if (kRows.empty() || ReadRow("gEnum80Empty").empty())
      GTEST_SKIP() << "the dictionary rows were not built";
  }
};

TEST_F(DictionaryRowsTest, EveryRowIsSoundDictionaryData) {
  for (const char* name : kSmallRows) {
    Bytes data = ReadRow(name);
    // Stops before data that is too short: a missing file reads as zero bytes, and the name in the
    // message tells which row it was.
    ASSERT_GE(data.size(), 2u) << name;
    EXPECT_TRUE(CheckDictionaryData(data.data(), data.size())) << name;
  }
  // The lexical rows, which are lists and not tries. They go through the same soundness check, but
  // their type is tested as well.
  for (const char* name : {"gLex8time",
                           "gLex8date",
                           "gLex8numbers",
                           "gLex8phone",
                           "gLex8postcode",
                           "gLex8money",
                           "gLex8FunnyPhone",
                           "gLex8WorldPhone",
                           "gLex8wordlike",
                           "gLex8IDNumbers",
                           "gLex8ssn",
                           "gLex8calcsheet",
                           "gLex8daymonth",
                           "gLex8moneyCFr",
                           "gLex8numbersCFr",
                           "localeCanadaFrenchTime",
                           "localeCanadaFrenchDate",
                           "localeDayFirstDate",
                           "gLex8symbolsPart1",
                           "gLex8symbolsPart2",
                           "gLex8endpunct",
                           "gLex8closequote",
                           "gLex8openquote",
                           "gLex8hyphen"}) {
    Bytes data = ReadRow(name);
    // Must come before the next check, which reads the second byte.
    ASSERT_GE(data.size(), 2u) << name;
    // The kind byte also carries flags, such as the modifiable bit, so the mask picks out the type
    // before the comparison.
    EXPECT_EQ(data[1] & kZerithTypeMask, kZerithList8) << name;
    EXPECT_TRUE(CheckDictionaryData(data.data(), data.size())) << name;
  }
  Bytes words = ReadRow("gEnum80sh_words");
  EXPECT_TRUE(CheckDictionaryData(words.data(), words.size()));
  // Compared byte for byte: a row without words consists of these two bytes and nothing more.
  EXPECT_EQ(ReadRow("gEnum80Empty"), (Bytes{0x61, 0x17}));
}

TEST_F(DictionaryRowsTest, TheLexicalRowsAcceptTheirPatternsOnly) {
  // One text tried against one row. A false value covers two outcomes, a text that leaves the
  // pattern, such as "noon" for a time, and one that only begins it, such as "9:".
  struct SCase {
    const char* row;
    const char* text;
    bool word;  // a whole word of the row (else not even a prefix or only a prefix)
  };
  // Near misses stand beside accepted texts to pin down where a pattern ends, and some texts are
  // tried on two rows: "1 234,50 $" fails gLex8money and passes gLex8moneyCFr. Bytes above 0x7F
  // are single characters as in Mac Roman, where \x8E is é. Literals such as "o\xD5" "clock" are
  // split because a hex escape swallows every hex digit after it, and the c would become part of
  // the number.
  const SCase cases[] = {
      {"gLex8time", "9:05 pm", true},
      {"gLex8time", "12:00am", true},
      {"gLex8time", "7:15:42", true},
      {"gLex8time", "12:30", true},
      {"gLex8time", " 9:05 pm", true},
      {"gLex8time", ", 9:05", true},
      {"gLex8time", "9:05 pm,", true},
      {"gLex8time", "9:", false},
      {"gLex8time", "9:05 ", false},
      {"gLex8time", "9:05 p", false},
      {"gLex8time", "noon", false},
      {"gLex8date", "12/25/2026", true},
      {"gLex8date", "3-7-1999", true},
      {"gLex8date", "December 25, 2026", true},
      {"gLex8date", "Dec. 25", true},
      {"gLex8date", "Sept 3", true},
      {"gLex8date", "December 25, 2026,", true},
      {"gLex8date", " Feb 3 2027", true},
      {"gLex8date", "December", true},
      {"gLex8date", "Monday, December 14, 2026", true},
      {"gLex8date", "Fri,", true},
      {"gLex8date", "Tues. 3/4", true},
      {"gLex8date", "tomorrow", true},
      {"gLex8date", "today", true},
      {"gLex8date", "tom", false},
      {"gLex8date", "Mo", false},
      {"gLex8date", "M", false},
      {"gLex8date", "Decem", false},
      {"gLex8date", "12/", false},
      {"gLex8date", "December ", false},
      {"gLex8date", "25 December", false},
      {"localeDayFirstDate", "14/12/2026", true},
      {"localeDayFirstDate", "14.12.2026", true},
      {"localeDayFirstDate", "14 December 2026", true},
      {"localeDayFirstDate", "3 Feb. 2027", true},
      {"localeDayFirstDate", "14 Dec", true},
      {"localeDayFirstDate", "December 14, 2026", true},
      {"localeDayFirstDate", " 14/12/2026,", true},
      {"localeDayFirstDate", "Monday 14 December 2026", true},
      {"localeDayFirstDate", "14 ", false},
      {"localeDayFirstDate", "14/", false},
      {"localeDayFirstDate", "14 Decem", false},
      {"gLex8numbers", "-1,234.5", true},
      {"gLex8numbers", "42", true},
      {"gLex8numbers", ".5", true},
      {"gLex8numbers", "1.2.3", false},
      {"gLex8numbers", "4a", false},
      {"gLex8phone", "555-1212", true},
      {"gLex8phone", "(408) 555-1212", true},
      {"gLex8phone", "(408)555-1212", true},
      {"gLex8phone", "(5557", false},
      {"gLex8phone", "(408)", true},
      {"gLex8phone", "(408 555-1212", false},
      {"gLex8phone", "()555-1212", false},
      {"gLex8phone", "555)1212", false},
      {"gLex8phone", "+1 (408) 555-1212", true},
      {"gLex8phone", "555 (1212", false},
      {"gLex8phone", "+1 408 555 1212", true},
      {"gLex8phone", "408.555.1212", true},
      {"gLex8phone", "555-", false},
      {"gLex8phone", "555--1212", false},
      {"gLex8phone", "555-CALL", false},
      {"gLex8postcode", "95014", true},
      {"gLex8postcode", "95014-1234", true},
      {"gLex8postcode", "9501", false},
      {"gLex8postcode", "95014-12", false},
      {"gLex8postcode", "950145", false},
      {"gLex8money", "$1,234.50", true},
      {"gLex8money", "$5", true},
      {"gLex8money", "12.99", true},
      {"gLex8money", "$", false},
      {"gLex8money", "$1.234", false},
      {"gLex8money", "1 234,50 $", false},
      {"gLex8symbolsPart1", "?!", true},
      {"gLex8symbolsPart1", "a", true},
      {"gLex8symbolsPart1", "a b", false},
      {"gLex8symbolsPart2", "\xA4", true},
      {"gLex8symbolsPart2", "a", false},
      {"gLex8endpunct", ".", true},
      {"gLex8endpunct", "..", false},
      {"gLex8openquote", "(", true},
      {"gLex8openquote", ")", false},
      {"gLex8closequote", ")", true},
      {"gLex8closequote", "(", false},
      {"gLex8hyphen", "-", true},
      {"gLex8hyphen", "--", false},
      {"gSymb80Symbols", "?", true},
      {"gSymb80Symbols", "$", true},
      {"gSymb80Symbols", "\xA4", false},
      {"gSymb80Symbols", "??", false},
      // The Swedish row: the same marks, and the quotation marks, guillemet, section sign and dash of
      // Swedish text.
      {"gSymb80SwedishSymbols", "?", true},
      {"gSymb80SwedishSymbols", "$", true},
      {"gSymb80SwedishSymbols", "\xD3", true},
      {"gSymb80SwedishSymbols", "\xD5", true},
      {"gSymb80SwedishSymbols", "\xC8", true},
      {"gSymb80SwedishSymbols", "\xA4", true},
      {"gSymb80SwedishSymbols", "\xD0", true},
      {"gSymb80SwedishSymbols", "\xC7", false},
      {"gSymb80SwedishSymbols", "a", false},
      {"gSymb80SwedishSymbols", "\xA4\xA4", false},
      {"gLex8FunnyPhone", "1-800-FLOWERS", true},
      {"gLex8FunnyPhone", "800-GO-FEDEX", true},
      {"gLex8FunnyPhone", "1-800-555", false},
      {"gLex8FunnyPhone", "FLOWERS", false},
      {"gLex8WorldPhone", "+44 (0)20 7946 0958", true},
      {"gLex8WorldPhone", "+1-212-555-0100", true},
      {"gLex8WorldPhone", "+33 1", true},
      {"gLex8WorldPhone", "212-555-0100", false},
      {"gLex8WorldPhone", "+44 ", false},
      {"gLex8wordlike", "o'clock", true},
      {"gLex8wordlike", "rock'n'roll", true},
      {"gLex8wordlike", "well-known", true},
      {"gLex8wordlike",
       "o\xD5"
       "clock",
       true},
      {"gLex8wordlike", "well-", false},
      {"gLex8wordlike", "'tis", false},
      {"gLex8IDNumbers", "A12", true},
      {"gLex8IDNumbers", "B2-4471", true},
      {"gLex8IDNumbers", "747-400", true},
      {"gLex8IDNumbers", "ABC", false},
      {"gLex8ssn", "123-45-6789", true},
      {"gLex8ssn", "123-45-678", false},
      {"gLex8ssn", "123456789", false},
      {"gLex8calcsheet", "12+3.5=15.5", true},
      {"gLex8calcsheet", "(2+3)*4", true},
      {"gLex8calcsheet", "-7/2", true},
      {"gLex8calcsheet", "15%", true},
      {"gLex8calcsheet", "3+", false},
      {"gLex8daymonth", "25 December", true},
      {"gLex8daymonth", "3 Feb", true},
      {"gLex8daymonth", "1 Sept.", true},
      {"gLex8daymonth", "25 Decem", false},
      {"gLex8daymonth", "December", false},
      {"gLex8moneyCFr", "1 234,50 $", true},
      {"gLex8moneyCFr", "12$", true},
      {"gLex8moneyCFr", "1 234,5", false},
      {"gLex8numbersCFr", "-1 234,5", true},
      {"gLex8numbersCFr", "42", true},
      {"gLex8numbersCFr", "1.5", false},
      {"localeCanadaFrenchTime", "14 h 05 min 00 s", true},
      {"localeCanadaFrenchTime", "10 h 30", true},
      {"localeCanadaFrenchTime", "10h30", true},
      {"localeCanadaFrenchTime", "10:30", false},
      {"localeCanadaFrenchDate", "2026-06-14", true},
      {"localeCanadaFrenchDate", "06/14/2026", false},
      {"localeCanadaFrenchDate", " 2026-06-14", true},
      {"localeCanadaFrenchDate", "1er ao\x9Et", true},
      {"localeCanadaFrenchDate", "14 f\x8Evrier 2026", true},
      {"localeCanadaFrenchDate",
       "14 D\x83"
       "CEMBRE",
       true},
      {"localeCanadaFrenchDate", "lundi 14 juin 2026", true},
      {"localeCanadaFrenchDate", "mar 3 mars", true},
      {"localeCanadaFrenchDate", "14 juil.", true},
      {"localeCanadaFrenchDate", "demain", true},
      {"localeCanadaFrenchDate", "14 ju", false},
      {"localeCanadaFrenchDate", "14-06-2026", false},
      {"localeCanadaFrenchTime", " 14 h 05", true},
  };
  for (const SCase& c : cases) {
    // The row is loaded anew for each case and disposed of at the end, so no case can affect the
    // next.
    Bytes data = ReadRow(c.row);
    ZerithDictionary row = FromBytes(data);
    ASSERT_NE(row, nullptr) << c.row;
    int64_t code = VerifyString(row, c.text, nullptr, nullptr, nullptr);
    // Both codes mean that the text is a complete entry; they differ in whether a longer entry
    // continues it. "12:30" has to pass although " pm" could follow.
    bool word = code == kZerithWordAndPrefix || code == kZerithWordOnly;
    // The code is printed too, so a failure shows whether the text was refused outright or taken
    // as a mere prefix.
    EXPECT_EQ(word, c.word) << c.row << " " << c.text << " " << code;
    DisposDictionary(&row);
  }
}

TEST_F(DictionaryRowsTest, TheWriterGivesTheBytesOfTheEngineAddingTheSameWords) {
  // A fixed seed makes a failing order come up again on the next run with the same standard
  // library.
  std::mt19937 random(154);
  for (const char* name : kSmallRows) {
    Bytes data = ReadRow(name);
    ZerithDictionary row = FromBytes(data);
    ASSERT_NE(row, nullptr) << name;
    // Words and attributes are copied out here, so the row can be disposed of before the second
    // trie is built.
    auto words = WordsOf(row);
    DisposDictionary(&row);
    // A row that enumerated as empty would leave nothing to rebuild, so it fails here with its
    // name.
    ASSERT_FALSE(words.empty()) << name;
    // Enumeration gives the words in order. Shuffling them makes the engine split and extend its
    // nodes along another path, and the bytes must come out the same all the same.
    std::shuffle(words.begin(), words.end(), random);
    // Created with the modifiable flag, which the rows on disk don't carry; that bit is cleared
    // again before the comparison.
    ZerithDictionary made = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    for (const auto& [word, attribute] : words)
      ASSERT_EQ(Add(made, word, attribute), kEditDone) << name << " " << word;
    // The data has to be taken before the dictionary is disposed of on the next line.
    Bytes bytes = DataOf(made);
    DisposDictionary(&made);
    // The same apart from the modifiable bit of the kind byte.
    bytes[1] &= static_cast<uint8_t>(~kZerithModifiable);
    EXPECT_EQ(bytes, data) << name;
  }
}

TEST_F(DictionaryRowsTest, TheMainWordListHoldsTheFilteredDebianList) {
  const char* source = "/usr/share/dict/american-english-small";
  // The list belongs to an optional Debian package, so its absence skips the test and doesn't fail
  // it.
  if (std::system((std::string("test -r ") + source).c_str()) != 0) GTEST_SKIP() << "no wamerican-small";
  // grep -x keeps lines made up wholly of ASCII letters, which drops entries such as "don't".
  // Small letters come before sort -u, so that "March" and "march" merge into one word.
  std::vector<std::string> expected =
      Lines(std::string("grep -x '[A-Za-z]*' ") + source + " | tr A-Z a-z | LC_ALL=C sort -u");
  ZerithDictionary row = FromBytes(ReadRow("gEnum80sh_words"));
  ASSERT_NE(row, nullptr);
  std::vector<std::string> words;
  for (const auto& [word, attribute] : WordsOf(row)) {
    // Kept in the order of enumeration, so the comparison after the loop checks the byte order of
    // the trie as well as its contents.
    words.push_back(word);
    // The low six bits must not be zero for any word. They are tested apart from the two bits
    // above them: an attribute of 0x85 would give 5 here and 0x80 under the mask 0xC0.
    EXPECT_NE(attribute & 0x3F, 0u) << word;
  }
  EXPECT_EQ(words, expected);
  // Capitals become attributes.
  EXPECT_EQ(Verify(row, "boston").attribute & 0xC0, 0x80u);
  // The counterpart of "boston": a word that the list writes in small letters has neither of the
  // two upper bits set.
  EXPECT_EQ(Verify(row, "dog").attribute & 0xC0, 0u);
  DisposDictionary(&row);
}

TEST_F(DictionaryRowsTest, TheCountryRowHoldsEveryCountryNameOfIsoCodes) {
  const std::string source = "/usr/share/iso-codes/json/iso_3166-1.json";
  const std::string small = "/usr/share/dict/american-english-small";
  // All three conditions are joined by &&, so a single missing file or program makes the status
  // nonzero and skips the test.
  if (std::system(("test -r " + source + " && test -r " + small + " && command -v jq > /dev/null").c_str()) !=
      0)
    GTEST_SKIP() << "no iso-codes, wamerican-small or jq";
  // The words of the countries' names, read by jq; the names among them are those that the small
  // word list does not write in small letters.
  const std::string words =
      "jq -r '.\"3166-1\"[] | (.common_name // .name)' " + source +
      " | tr ', ' '\\n\\n' | grep -x '[A-Za-z][A-Za-z]*' | tr A-Z a-z | LC_ALL=C sort -u";
  // jq takes common_name where there is one and name otherwise. Commas and spaces become line
  // feeds, so "Trinidad and Tobago" gives trinidad, and, tobago; grep then drops empty lines and
  // pieces with other characters than ASCII letters.
  std::vector<std::string> all = Lines(words);
  // Only lines already in small letters count as common words, so "and" is in this list, while a
  // word that appears only with a capital is not.
  std::vector<std::string> common = Lines("grep -x '[a-z][a-z]*' " + small + " | LC_ALL=C sort -u");
  std::vector<std::string> names;
  // set_difference needs both ranges sorted by the comparison it uses. The C locale sorts by byte
  // value, as std::string does, so the lists can go in as they are. Of the example above, "and"
  // drops out.
  std::set_difference(all.begin(), all.end(), common.begin(), common.end(), std::back_inserter(names));
  // A pipeline that broke would give few names or none, and the loop over them below would then
  // pass without testing anything.
  ASSERT_GT(names.size(), 200u);
  ZerithDictionary row = FromBytes(ReadRow("gEnum80sh_country"));
  ASSERT_NE(row, nullptr);
  // Filled in the order of enumeration, which must be ascending by bytes for the binary searches
  // below to be valid.
  std::vector<std::string> held;
  for (const auto& [word, attribute] : WordsOf(row))
    held.push_back(word);
  // Every name is held (the row's gap leaves out only common words), and nothing else.
  for (const std::string& name : names)
    EXPECT_TRUE(std::binary_search(held.begin(), held.end(), name)) << name;
  // The other direction: what the row holds must come from some country's name. Common words in
  // those names, such as "and", may be present or absent, so the row lies between the two lists
  // and need not equal either.
  for (const std::string& word : held)
    EXPECT_TRUE(std::binary_search(all.begin(), all.end(), word)) << word;
  // A country's name carries the same mark for its capital as "boston" does in the main list.
  EXPECT_EQ(Verify(row, "zimbabwe").attribute & 0xC0, 0x80u);
  DisposDictionary(&row);
}

// Callback for WalkDictionary. The last argument is the caller's vector, passed through untyped.
// The word is read up to its zero byte and copied into a string, so the pointer is not needed
// after the call.
long Collect(const uint8_t* word, uint64_t, uint8_t, long, void* reference) {
  static_cast<std::vector<std::string>*>(reference)->emplace_back(reinterpret_cast<const char*>(word));
  // The same value for each word: the walk is expected to run to its end, and the test compares
  // its count with the number of lines.
  return 1;
}

TEST_F(DictionaryRowsTest, WalksUnderRandomPrefixesAgreeWithLook) {
  const char* source = "/usr/share/dict/american-english-small";
  if (std::system((std::string("test -r ") + source + " && command -v look > /dev/null").c_str()) != 0)
    GTEST_SKIP() << "no wamerican-small or look";
  // A writable array, since mkdtemp puts the real name in place of the X's.
  char directory[] = "/tmp/dictionary-rows-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string sorted = std::string(directory) + "/sorted.txt";
  // The same filter as in the test of the main word list, so look searches the very words that the
  // row should hold. The status is that of sort, the last command of the pipeline.
  ASSERT_EQ(std::system((std::string("grep -x '[A-Za-z]*' ") + source +
                         " | tr A-Z a-z | LC_ALL=C sort -u > " + sorted)
                            .c_str()),
            0);
  std::vector<std::string> all = Lines("cat " + sorted);
  // The loop below takes a remainder by the size of this list, which must not be zero.
  ASSERT_FALSE(all.empty());
  ZerithDictionary row = FromBytes(ReadRow("gEnum80sh_words"));
  ASSERT_NE(row, nullptr);
  std::mt19937 random(154);
  for (int k = 0; k < 40; ++k) {
    const std::string& word = all[random() % all.size()];
    // Takes one to four letters, but never more than the word has: for "at" the remainder is by 2,
    // so the length is 1 or 2. Every prefix therefore has at least one completion.
    std::string prefix = word.substr(0, 1 + random() % std::min<size_t>(word.size(), 4));
    std::vector<std::string> walked;
    long count = WalkDictionary(row, reinterpret_cast<const uint8_t*>(prefix.c_str()), Collect, &walked);
    // The prefix holds only the letters a to z, so it can go into the command without quotes.
    std::vector<std::string> looked = Lines("LC_ALL=C look " + prefix + " " + sorted);
    // Vectors are compared, so the walk must also report the words in the sorted order of the
    // file, including the prefix itself where it is a word.
    EXPECT_EQ(walked, looked) << prefix;
    EXPECT_EQ(count, static_cast<long>(looked.size())) << prefix;
  }
  DisposDictionary(&row);
  std::system((std::string("rm -rf ") + directory).c_str());
}

}  // namespace
}  // namespace dictionary_rows_test
