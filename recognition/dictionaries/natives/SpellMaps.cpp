// The spell maps of the walker (SpellingGuesses.h): the wildcard map, which puts any letter where the
// word holds "?", and the substitution map of alternative English spellings. Both are built once from
// the tables below into rows of items with cost markers; the tables are in byte order of pattern, as
// the walker's row search demands.
#include <string>
#include <vector>

#include "recognition/dictionaries/natives/SpellingGuesses.h"

namespace spell_maps_cpp {
namespace {

// One row of the substitution map: its pattern and its items by cost (blank-separated; "~" is the
// empty replacement).
struct SSubstitutionRow {
  const char* pattern;
  const char* cost0;
  const char* cost2;
  const char* cost3;
  const char* cost4;
  const char* cost6;
};

// The pattern itself at 0, a small letter's capital at 2, doubled and undoubled forms mostly at 3,
// common alternative spellings of the same sound at 4 and rarer ones at 6.
constexpr SSubstitutionRow kSubstitutionRows[] = {
    {"$", "~", "", "", "", ""},
    {"'", "'", "", "", "", ""},
    {"@", "~", "", "e", "", ""},
    {"A", "A", "", "", "", ""},
    {"B", "B", "", "", "", ""},
    {"C", "C", "", "", "", ""},
    {"D", "D", "", "", "", ""},
    {"E", "E", "", "", "", ""},
    {"F", "F", "", "", "", ""},
    {"G", "G", "", "", "", ""},
    {"H", "H", "", "", "", ""},
    {"I", "I", "", "", "", ""},
    {"J", "J", "", "", "", ""},
    {"K", "K", "", "", "", ""},
    {"L", "L", "", "", "", ""},
    {"M", "M", "", "", "", ""},
    {"N", "N", "", "", "", ""},
    {"O", "O", "", "", "", ""},
    {"P", "P", "", "", "", ""},
    {"Q", "Q", "", "", "", ""},
    {"R", "R", "", "", "", ""},
    {"S", "S", "", "", "", ""},
    {"T", "T", "", "", "", ""},
    {"U", "U", "", "", "", ""},
    {"V", "V", "", "", "", ""},
    {"W", "W", "", "", "", ""},
    {"X", "X", "", "", "", ""},
    {"Y", "Y", "", "", "", ""},
    {"Z", "Z", "", "", "", ""},
    {"a", "a", "A", "ai", "ay ah aa aw",
     "ae au augh eig eigh ey al e ea ei i ia ie io o oa oe ou ow u ua ue ao"},
    {"aa", "aa", "", "a", "ah ar", ""},
    {"ae", "ae", "", "ai ay", "ea e", "a ei ee"},
    {"ah", "ah", "", "a", "aa ar", "au aw"},
    {"ai", "ai", "", "ay a", "ae ei ey", "e eigh"},
    {"ain", "ain", "", "", "ane ayn", "en in"},
    {"al", "al", "", "all ll", "el ol ul", "le"},
    {"all", "all", "", "al", "aul awl ol", ""},
    {"au", "au", "", "aw", "o ow ough", "a al"},
    {"aw", "aw", "", "au", "o", "a al ough"},
    {"awy", "awy", "", "", "away", "ay"},
    {"ay", "ay", "", "ai a", "ey ei ae", "eigh e"},
    {"b", "b", "B", "bb", "", "p"},
    {"bb", "bb", "", "b", "", ""},
    {"bh", "bh", "", "", "b", ""},
    {"bt", "bt", "", "", "t tt", ""},
    {"c", "c", "C", "ck cc k s", "kk", "ch ci cq cqu cu kh lk q qu que sc sch sh ss st ti ts tz"},
    {"cc", "cc", "", "c ck k", "x ks", ""},
    {"cch", "cch", "", "ch", "k", ""},
    {"ch", "ch", "", "tch", "sh c k", "cz t"},
    {"chm", "chm", "", "", "m", ""},
    {"cht", "cht", "", "", "t", ""},
    {"ci", "ci", "", "", "si sh ti", "ce cy"},
    {"ck", "ck", "", "k c cc", "kk q", ""},
    {"cks", "cks", "", "", "x ks", ""},
    {"cq", "cq", "", "q", "ck k c", ""},
    {"cqu", "cqu", "", "qu", "kw q", ""},
    {"cs", "cs", "", "", "x ks cks", ""},
    {"cu", "cu", "", "", "q qu kw", ""},
    {"cz", "cz", "", "", "ch", "ts"},
    {"d", "d", "D", "dd", "ed", "t"},
    {"dd", "dd", "", "d", "", ""},
    {"dg", "dg", "", "dge", "j g", ""},
    {"dge", "dge", "", "dg", "ge j", ""},
    {"dh", "dh", "", "", "d th", ""},
    {"dj", "dj", "", "", "j g", ""},
    {"e", "e", "E", "ee ea", "ie a ae ai au aw ay i y",
     "~ ei eo eu ia io o oa oe oi oo ou ow oy u ua ue ui w ye"},
    {"e@", "e", "", "~", "", ""},
    {"eau", "eau", "", "", "o oe ow", ""},
    {"ed", "ed", "", "d", "t", ""},
    {"ee", "ee", "", "e ea", "ie ei i y", "ey"},
    {"ei", "ei", "", "ie", "ee ea ay ai", "i y"},
    {"el", "el", "", "ell", "le al il ol ul", ""},
    {"en", "en", "", "enn", "an in on un", "ain"},
    {"eo", "eo", "", "", "e eu o", "io"},
    {"eu", "eu", "", "", "u ew oo", ""},
    {"ew", "ew", "", "u", "ue oo eu", ""},
    {"ey", "ey", "", "y ay", "ee ea i ie ei", ""},
    {"f", "f", "F", "ff", "ph gh", "lf v"},
    {"ff", "ff", "", "f", "ph gh", ""},
    {"g", "g", "G", "gg", "j gh", "dg dge gu"},
    {"gg", "gg", "", "g", "", ""},
    {"gh", "gh", "", "g", "f ff", "~"},
    {"ght", "ght", "", "", "t te", ""},
    {"gi", "gi", "", "", "ji jy dg", ""},
    {"gm", "gm", "", "", "m", ""},
    {"gn", "gn", "", "", "n", ""},
    {"gu", "gu", "", "", "g", "gw"},
    {"h", "h", "H", "", "", "~ wh"},
    {"hw", "hw", "", "", "wh w", ""},
    {"i", "i", "I", "ii ie", "e y ee ea igh", "a o u ai ei ey"},
    {"ia", "ia", "", "", "ya iya ea", ""},
    {"ie", "ie", "", "ei", "ee ea y i", "igh ye"},
    {"ieu", "ieu", "", "", "ew eu oo u", ""},
    {"il", "il", "", "ill", "le el al ol yl", ""},
    {"io", "io", "", "", "eo yo o", ""},
    {"j", "j", "J", "", "g dg dge gi", "y"},
    {"k", "k", "K", "kk c ck", "q ch cc", "qu cq"},
    {"kh", "kh", "", "", "k ch", ""},
    {"kk", "kk", "", "k ck", "", ""},
    {"kn", "kn", "", "", "n", ""},
    {"ks", "ks", "", "", "x cks cs", ""},
    {"kw", "kw", "", "", "qu cqu", ""},
    {"l", "l", "L", "ll", "", "le el"},
    {"ld", "ld", "", "", "d", ""},
    {"le", "le", "", "", "el al il ol ul", ""},
    {"lf", "lf", "", "", "f ff", ""},
    {"lh", "lh", "", "", "l", ""},
    {"lk", "lk", "", "", "k", ""},
    {"ll", "ll", "", "l", "", ""},
    {"lm", "lm", "", "", "m", ""},
    {"ln", "ln", "", "", "n", ""},
    {"m", "m", "M", "mm", "mb mn", "lm n"},
    {"mb", "mb", "", "m", "mm", ""},
    {"mh", "mh", "", "", "m", ""},
    {"mm", "mm", "", "m", "", ""},
    {"mn", "mn", "", "m", "n", ""},
    {"n", "n", "N", "nn", "n' kn", "gn mn ng on pn"},
    {"ng", "ng", "", "", "n ngue", "nk"},
    {"ngg", "ngg", "", "ng", "", ""},
    {"ngu", "ngu", "", "", "ng ngue", ""},
    {"ngue", "ngue", "", "", "ng", ""},
    {"nn", "nn", "", "n", "", ""},
    {"nt", "nt", "", "n't", "", ""},
    {"o", "o", "O", "oo oa oe", "ow ou oh au aw", "a u ough ew eau"},
    {"oa", "oa", "", "o", "oe ow ou", "ough"},
    {"oe", "oe", "", "o oa", "ow ough", ""},
    {"oh", "oh", "", "o", "ow oe", ""},
    {"oi", "oi", "", "oy", "oe", ""},
    {"on", "on", "", "onn", "an en un", "one"},
    {"oo", "oo", "", "o", "u ew ue ou", "ui eu"},
    {"ou", "ou", "", "ow", "o oo u ough", "au"},
    {"ow", "ow", "", "ou", "o oa oe ough", ""},
    {"oy", "oy", "", "oi", "", ""},
    {"p", "p", "P", "pp", "", "b ph"},
    {"ph", "ph", "", "", "f ff gh lf", "p pp"},
    {"pn", "pn", "", "", "n", ""},
    {"pp", "pp", "", "p", "", ""},
    {"ps", "ps", "", "", "s", "ss"},
    {"q", "q", "Q", "", "qu", "c cc ck cq cqu cu k kh kk lk ch que"},
    {"qu", "qu", "", "", "kw", "c cc ch ck cq cqu cu k kh kk lk q que"},
    {"r", "r", "R", "rr", "wr rh", ""},
    {"rh", "rh", "", "r", "", ""},
    {"rr", "rr", "", "r", "rh", ""},
    {"rrh", "rrh", "", "rh", "r rr", ""},
    {"s", "s", "S", "ss", "'s s' es", "c cc ci ps sc st ti ts tz z"},
    {"sc", "sc", "", "s", "sk c ss", "sch sh"},
    {"sch", "sch", "", "", "sk sh", "sc"},
    {"sh", "sh", "", "", "ch ti ci s", "sch ss"},
    {"si", "si", "", "", "ci ti sh zi", ""},
    {"sk", "sk", "", "", "sc sch", ""},
    {"ss", "ss", "", "s", "sc c", "z"},
    {"st", "st", "", "", "s", "ss"},
    {"sth", "sth", "", "", "s st", ""},
    {"t", "t", "T", "tt", "ed", "bt ght th d"},
    {"tch", "tch", "", "ch", "", ""},
    {"te", "te", "", "", "", "tt t ght bt ct th ed tw"},
    {"th", "th", "", "t", "the", ""},
    {"the", "the", "", "th", "", ""},
    {"ti", "ti", "", "", "sh ci si", ""},
    {"ts", "ts", "", "", "s tz z", ""},
    {"tt", "tt", "", "t", "", ""},
    {"tu", "tu", "", "", "chu", ""},
    {"tz", "tz", "", "", "ts z", ""},
    {"u", "u", "U", "uu", "oo o ou ew ue", "a e i eu"},
    {"ua", "ua", "", "", "wa a", ""},
    {"ub", "ub", "", "", "b", ""},
    {"ue", "ue", "", "u", "ew oo", ""},
    {"ui", "ui", "", "", "oo u ew", ""},
    {"ul", "ul", "", "ull", "le el ol", ""},
    {"v", "v", "V", "vv", "", "f"},
    {"vv", "vv", "", "v", "", ""},
    {"w", "w", "W", "", "wh u", "o"},
    {"wh", "wh", "", "w", "h", ""},
    {"wr", "wr", "", "r", "", ""},
    {"x", "x", "X", "", "ks cks cs", "z gz"},
    {"y", "y", "Y", "", "i ie ee ey", "e igh"},
    {"ye", "ye", "", "", "ie y i", ""},
    {"yl", "yl", "", "", "il le", ""},
    {"ys@", "ys", "", "", "ies", ""},
    {"z", "z", "Z", "zz", "s", "ts tz x"},
    {"zz", "zz", "", "z", "s ss", ""},
};
static_assert(std::size(kSubstitutionRows) == 181);

// A built map: the rows' strings and items live as long as the process.
struct SBuiltMap {
  std::vector<std::string> strings;  // reserved up front: items point into it
  std::vector<std::vector<SpellMapItem>> items;
  std::vector<SpellMapEntry> rows;
};

// A row of (cost, blank-separated replacements) tiers.
struct STier {
  int64_t cost;
  std::string replacements;
};

void AddRow(SBuiltMap& map, const std::string& pattern, const std::vector<STier>& tiers) {
  map.strings.push_back(pattern);
  const char* patternText = map.strings.back().c_str();
  std::vector<SpellMapItem> items;
  for (const STier& tier : tiers) {
    if (tier.replacements.empty()) continue;
    items.push_back({nullptr, tier.cost});
    size_t start = 0;
    while (start < tier.replacements.size()) {
      size_t end = tier.replacements.find(' ', start);
      if (end == std::string::npos) end = tier.replacements.size();
      std::string item = tier.replacements.substr(start, end - start);
      if (item == "~") item.clear();
      map.strings.push_back(item);
      items.push_back({map.strings.back().c_str(), tier.cost});
      start = end + 1;
    }
  }
  items.push_back({nullptr, kSpellMapEndOfRow});
  map.items.push_back(std::move(items));
  map.rows.push_back({patternText, nullptr});
}

void Finish(SBuiltMap& map) {
  for (size_t k = 0; k < map.rows.size(); ++k)
    map.rows[k].items = map.items[k].data();
  map.rows.push_back({nullptr, nullptr});
}

SBuiltMap BuildWildcardMap() {
  SBuiltMap map;
  map.strings.reserve(512);
  AddRow(map, "$", {{0, "~"}});
  AddRow(map, "'", {{0, "'"}});
  AddRow(map, "?", {{7, "' e t a i o n s h r d l u b c p g f j k m q v w x y z"}});
  AddRow(map, "@", {{0, "~"}});
  for (char c = 'A'; c <= 'Z'; ++c)
    AddRow(map, std::string(1, c), {{0, std::string(1, c)}, {2, std::string(1, char(c - 'A' + 'a'))}});
  for (char c = 'a'; c <= 'z'; ++c)
    AddRow(map, std::string(1, c), {{0, std::string(1, c)}, {2, std::string(1, char(c - 'a' + 'A'))}});
  Finish(map);
  return map;
}

SBuiltMap BuildSubstitutionMap() {
  SBuiltMap map;
  map.strings.reserve(2048);
  for (const SSubstitutionRow& row : kSubstitutionRows)
    AddRow(map, row.pattern,
           {{0, row.cost0}, {2, row.cost2}, {3, row.cost3}, {4, row.cost4}, {6, row.cost6}});
  Finish(map);
  return map;
}

}  // namespace
}  // namespace spell_maps_cpp

using namespace spell_maps_cpp;

const SpellMapEntry* WildcardMap() {
  static const SBuiltMap map = BuildWildcardMap();
  return map.rows.data();
}

const SpellMapEntry* SubstitutionMap() {
  static const SBuiltMap map = BuildSubstitutionMap();
  return map.rows.data();
}

long SpellMapRowCount(const SpellMapEntry* map) {
  long count = 0;
  while (map[count].pattern != nullptr)
    ++count;
  return count;
}
