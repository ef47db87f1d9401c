// The spell maps of the walker (SpellingGuesses.h): the wildcard map, which puts any letter where the
// word holds "?", and the substitution map of alternative English spellings. Both are built once from
// the tables below into rows of items with cost markers; the tables are in byte order of pattern, as
// the walker's row search demands.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/dictionaries/natives/SpellingGuesses.h"

namespace spell_maps_cpp {
namespace {

// The substitution map's rows, one a line: the pattern and its items by cost, each field ended by '|'
// but the last (blank-separated items; "~" is the empty replacement). One string rather than rows of
// pointers, which the loader would have to write in a position-independent program. The pattern
// itself at 0, a small letter's capital at 2, doubled and undoubled forms mostly at 3,
// common alternative spellings of the same sound at 4 and rarer ones at 6.
constexpr char kSubstitutionTable[] =
    "$|~||||\n"
    "'|'||||\n"
    "@|~||e||\n"
    "A|A||||\n"
    "B|B||||\n"
    "C|C||||\n"
    "D|D||||\n"
    "E|E||||\n"
    "F|F||||\n"
    "G|G||||\n"
    "H|H||||\n"
    "I|I||||\n"
    "J|J||||\n"
    "K|K||||\n"
    "L|L||||\n"
    "M|M||||\n"
    "N|N||||\n"
    "O|O||||\n"
    "P|P||||\n"
    "Q|Q||||\n"
    "R|R||||\n"
    "S|S||||\n"
    "T|T||||\n"
    "U|U||||\n"
    "V|V||||\n"
    "W|W||||\n"
    "X|X||||\n"
    "Y|Y||||\n"
    "Z|Z||||\n"
    "a|a|A|ai|ay ah aa aw|ae au augh eig eigh ey al e ea ei i ia ie io o oa oe ou ow u ua ue ao\n"
    "aa|aa||a|ah ar|\n"
    "ae|ae||ai ay|ea e|a ei ee\n"
    "ah|ah||a|aa ar|au aw\n"
    "ai|ai||ay a|ae ei ey|e eigh\n"
    "ain|ain|||ane ayn|en in\n"
    "al|al||all ll|el ol ul|le\n"
    "all|all||al|aul awl ol|\n"
    "au|au||aw|o ow ough|a al\n"
    "aw|aw||au|o|a al ough\n"
    "awy|awy|||away|ay\n"
    "ay|ay||ai a|ey ei ae|eigh e\n"
    "b|b|B|bb||p\n"
    "bb|bb||b||\n"
    "bh|bh|||b|\n"
    "bt|bt|||t tt|\n"
    "c|c|C|ck cc k s|kk|ch ci cq cqu cu kh lk q qu que sc sch sh ss st ti ts tz\n"
    "cc|cc||c ck k|x ks|\n"
    "cch|cch||ch|k|\n"
    "ch|ch||tch|sh c k|cz t\n"
    "chm|chm|||m|\n"
    "cht|cht|||t|\n"
    "ci|ci|||si sh ti|ce cy\n"
    "ck|ck||k c cc|kk q|\n"
    "cks|cks|||x ks|\n"
    "cq|cq||q|ck k c|\n"
    "cqu|cqu||qu|kw q|\n"
    "cs|cs|||x ks cks|\n"
    "cu|cu|||q qu kw|\n"
    "cz|cz|||ch|ts\n"
    "d|d|D|dd|ed|t\n"
    "dd|dd||d||\n"
    "dg|dg||dge|j g|\n"
    "dge|dge||dg|ge j|\n"
    "dh|dh|||d th|\n"
    "dj|dj|||j g|\n"
    "e|e|E|ee ea|ie a ae ai au aw ay i y|~ ei eo eu ia io o oa oe oi oo ou ow oy u ua ue ui w ye\n"
    "e@|e||~||\n"
    "eau|eau|||o oe ow|\n"
    "ed|ed||d|t|\n"
    "ee|ee||e ea|ie ei i y|ey\n"
    "ei|ei||ie|ee ea ay ai|i y\n"
    "el|el||ell|le al il ol ul|\n"
    "en|en||enn|an in on un|ain\n"
    "eo|eo|||e eu o|io\n"
    "eu|eu|||u ew oo|\n"
    "ew|ew||u|ue oo eu|\n"
    "ey|ey||y ay|ee ea i ie ei|\n"
    "f|f|F|ff|ph gh|lf v\n"
    "ff|ff||f|ph gh|\n"
    "g|g|G|gg|j gh|dg dge gu\n"
    "gg|gg||g||\n"
    "gh|gh||g|f ff|~\n"
    "ght|ght|||t te|\n"
    "gi|gi|||ji jy dg|\n"
    "gm|gm|||m|\n"
    "gn|gn|||n|\n"
    "gu|gu|||g|gw\n"
    "h|h|H|||~ wh\n"
    "hw|hw|||wh w|\n"
    "i|i|I|ii ie|e y ee ea igh|a o u ai ei ey\n"
    "ia|ia|||ya iya ea|\n"
    "ie|ie||ei|ee ea y i|igh ye\n"
    "ieu|ieu|||ew eu oo u|\n"
    "il|il||ill|le el al ol yl|\n"
    "io|io|||eo yo o|\n"
    "j|j|J||g dg dge gi|y\n"
    "k|k|K|kk c ck|q ch cc|qu cq\n"
    "kh|kh|||k ch|\n"
    "kk|kk||k ck||\n"
    "kn|kn|||n|\n"
    "ks|ks|||x cks cs|\n"
    "kw|kw|||qu cqu|\n"
    "l|l|L|ll||le el\n"
    "ld|ld|||d|\n"
    "le|le|||el al il ol ul|\n"
    "lf|lf|||f ff|\n"
    "lh|lh|||l|\n"
    "lk|lk|||k|\n"
    "ll|ll||l||\n"
    "lm|lm|||m|\n"
    "ln|ln|||n|\n"
    "m|m|M|mm|mb mn|lm n\n"
    "mb|mb||m|mm|\n"
    "mh|mh|||m|\n"
    "mm|mm||m||\n"
    "mn|mn||m|n|\n"
    "n|n|N|nn|n' kn|gn mn ng on pn\n"
    "ng|ng|||n ngue|nk\n"
    "ngg|ngg||ng||\n"
    "ngu|ngu|||ng ngue|\n"
    "ngue|ngue|||ng|\n"
    "nn|nn||n||\n"
    "nt|nt||n't||\n"
    "o|o|O|oo oa oe|ow ou oh au aw|a u ough ew eau\n"
    "oa|oa||o|oe ow ou|ough\n"
    "oe|oe||o oa|ow ough|\n"
    "oh|oh||o|ow oe|\n"
    "oi|oi||oy|oe|\n"
    "on|on||onn|an en un|one\n"
    "oo|oo||o|u ew ue ou|ui eu\n"
    "ou|ou||ow|o oo u ough|au\n"
    "ow|ow||ou|o oa oe ough|\n"
    "oy|oy||oi||\n"
    "p|p|P|pp||b ph\n"
    "ph|ph|||f ff gh lf|p pp\n"
    "pn|pn|||n|\n"
    "pp|pp||p||\n"
    "ps|ps|||s|ss\n"
    "q|q|Q||qu|c cc ck cq cqu cu k kh kk lk ch que\n"
    "qu|qu|||kw|c cc ch ck cq cqu cu k kh kk lk q que\n"
    "r|r|R|rr|wr rh|\n"
    "rh|rh||r||\n"
    "rr|rr||r|rh|\n"
    "rrh|rrh||rh|r rr|\n"
    "s|s|S|ss|'s s' es|c cc ci ps sc st ti ts tz z\n"
    "sc|sc||s|sk c ss|sch sh\n"
    "sch|sch|||sk sh|sc\n"
    "sh|sh|||ch ti ci s|sch ss\n"
    "si|si|||ci ti sh zi|\n"
    "sk|sk|||sc sch|\n"
    "ss|ss||s|sc c|z\n"
    "st|st|||s|ss\n"
    "sth|sth|||s st|\n"
    "t|t|T|tt|ed|bt ght th d\n"
    "tch|tch||ch||\n"
    "te|te||||tt t ght bt ct th ed tw\n"
    "th|th||t|the|\n"
    "the|the||th||\n"
    "ti|ti|||sh ci si|\n"
    "ts|ts|||s tz z|\n"
    "tt|tt||t||\n"
    "tu|tu|||chu|\n"
    "tz|tz|||ts z|\n"
    "u|u|U|uu|oo o ou ew ue|a e i eu\n"
    "ua|ua|||wa a|\n"
    "ub|ub|||b|\n"
    "ue|ue||u|ew oo|\n"
    "ui|ui|||oo u ew|\n"
    "ul|ul||ull|le el ol|\n"
    "v|v|V|vv||f\n"
    "vv|vv||v||\n"
    "w|w|W||wh u|o\n"
    "wh|wh||w|h|\n"
    "wr|wr||r||\n"
    "x|x|X||ks cks cs|z gz\n"
    "y|y|Y||i ie ee ey|e igh\n"
    "ye|ye|||ie y i|\n"
    "yl|yl|||il le|\n"
    "ys@|ys|||ies|\n"
    "z|z|Z|zz|s|ts tz x\n"
    "zz|zz||z|s ss|\n";
static_assert(std::count(std::begin(kSubstitutionTable), std::end(kSubstitutionTable), '\n') == 181);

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
  std::string_view table(kSubstitutionTable, sizeof kSubstitutionTable - 1);
  while (!table.empty()) {
    std::string_view row = table.substr(0, table.find('\n'));
    table.remove_prefix(row.size() + 1);
    std::string fields[6];
    for (std::string& field : fields) {
      size_t end = std::min(row.find('|'), row.size());
      field = row.substr(0, end);
      row.remove_prefix(std::min(end + 1, row.size()));
    }
    AddRow(map, fields[0], {{0, fields[1]}, {2, fields[2]}, {3, fields[3]}, {4, fields[4]}, {6, fields[5]}});
  }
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
