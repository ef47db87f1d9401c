// The compiled-in grammars of the print word search, as source tables: per grammar its kind, slice
// classes and quotas, and per slice its dictionary id, costs, flags, case costs, class and transitions
// (target slice by name, cost) in their stored order. `ROMGrammar` builds the linked grammars from them.
#include "recognition/shapes-print/PrintGrammars.h"

namespace {

// General
constexpr BiGTransitionSource kGeneral0Transitions[] = {{"endpunct", 255},
                                                        {"closequote", 601},
                                                        {"hyphen", 693},
                                                        {"Suffixes", 804},
                                                        {"SharedAttrCommon", 1039},
                                                        {"SharedCommons", 1039},
                                                        {"SpellCheckIgnore", 1151},
                                                        {"~user", 1151},
                                                        {"~null1", 1295},
                                                        {"~null2", 1295},
                                                        {"~null3", 1295},
                                                        {"~null4", 1295},
                                                        {"~null5", 1295},
                                                        {"numbers", 1497}};
// The number in each kGeneralNTransitions name is a row of kGeneralSlices counted from 0, so this
// list belongs to row 1, endpunct. The builder does not check the pairing: after inserting or
// moving a row, make sure each row still points at its own list. Because endpunct is among its own
// targets, closing marks can chain, at 346 a step.
constexpr BiGTransitionSource kGeneral1Transitions[] = {{"closequote", 346}, {"endpunct", 346}};
// Together with the list above this forms a closed pair: from endpunct or closequote a path can
// only move between these two or end, so no word slice can be reached again after a closing mark.
constexpr BiGTransitionSource kGeneral2Transitions[] = {{"closequote", 346}, {"endpunct", 346}};
// Leads from hyphen back into words, numbers and money. Hyphen itself is absent, so two hyphens
// cannot follow each other directly, and so are Suffixes, endpunct and closequote, so none of
// those can come straight after a hyphen.
constexpr BiGTransitionSource kGeneral3Transitions[] = {{"SharedAttrCommon", 458},
                                                        {"SharedCommons", 524},
                                                        {"SpellCheckIgnore", 804},
                                                        {"Prefixes", 601},
                                                        {"~user", 458},
                                                        {"~null1", 601},
                                                        {"~null2", 601},
                                                        {"~null3", 601},
                                                        {"~null4", 601},
                                                        {"~null5", 601},
                                                        {"wordlike", 948},
                                                        {"numbers", 693},
                                                        {"money", 804},
                                                        {"IDNumbers", 1151}};
// After a suffix only closing marks can follow. With no hyphen here, a word that took a suffix
// cannot go on into a hyphenated compound. Suffixes has start cost 32766, so it is reached only
// from the word slices and Prefixes, whose lists name it.
constexpr BiGTransitionSource kGeneral4Transitions[] = {
    {"Suffixes", 804}, {"closequote", 601}, {"endpunct", 601}};
// Same targets in the same order as kGeneral0Transitions; only Suffixes is cheaper, 693 against
// 804. The word slices are listed as well as hyphen, so a second word may follow with nothing
// between, at 1039 to 1295 instead of the 693 for a hyphen.
constexpr BiGTransitionSource kGeneral5Transitions[] = {{"endpunct", 255},
                                                        {"closequote", 601},
                                                        {"hyphen", 693},
                                                        {"Suffixes", 693},
                                                        {"SharedAttrCommon", 1039},
                                                        {"SharedCommons", 1039},
                                                        {"SpellCheckIgnore", 1151},
                                                        {"~user", 1151},
                                                        {"~null1", 1295},
                                                        {"~null2", 1295},
                                                        {"~null3", 1295},
                                                        {"~null4", 1295},
                                                        {"~null5", 1295},
                                                        {"numbers", 1497}};
// Equal to the SharedCommons list entry for entry. The two slices differ in their rows instead:
// this one starts at 178, SharedCommons at 81.
constexpr BiGTransitionSource kGeneral6Transitions[] = {{"endpunct", 255},
                                                        {"closequote", 601},
                                                        {"hyphen", 693},
                                                        {"Suffixes", 693},
                                                        {"SharedAttrCommon", 1039},
                                                        {"SharedCommons", 1039},
                                                        {"SpellCheckIgnore", 1151},
                                                        {"~user", 1151},
                                                        {"~null1", 1295},
                                                        {"~null2", 1295},
                                                        {"~null3", 1295},
                                                        {"~null4", 1295},
                                                        {"~null5", 1295},
                                                        {"numbers", 1497}};
// Equal to kGeneral0Transitions. The ~user row and the five ~null rows all carry dictionary id 0,
// so the name alone tells them apart in `BiGrammarAddSlice`. Giving two of them the same name
// would merge them into one slice and shift the row positions that the linking pass relies on.
constexpr BiGTransitionSource kGeneral7Transitions[] = {{"endpunct", 255},
                                                        {"closequote", 601},
                                                        {"hyphen", 693},
                                                        {"Suffixes", 804},
                                                        {"SharedAttrCommon", 1039},
                                                        {"SharedCommons", 1039},
                                                        {"SpellCheckIgnore", 1151},
                                                        {"~user", 1151},
                                                        {"~null1", 1295},
                                                        {"~null2", 1295},
                                                        {"~null3", 1295},
                                                        {"~null4", 1295},
                                                        {"~null5", 1295},
                                                        {"numbers", 1497}};
// The five ~null slices are interchangeable: their rows are equal but for the name, their own
// lists are equal, and each list that leads to them gives all five the same cost. A change to one
// has to be repeated in the other four to keep that.
constexpr BiGTransitionSource kGeneral8Transitions[] = {{"endpunct", 255},
                                                        {"closequote", 601},
                                                        {"hyphen", 693},
                                                        {"Suffixes", 804},
                                                        {"SharedAttrCommon", 1039},
                                                        {"SharedCommons", 1039},
                                                        {"SpellCheckIgnore", 1151},
                                                        {"~user", 1151},
                                                        {"~null1", 1295},
                                                        {"~null2", 1295},
                                                        {"~null3", 1295},
                                                        {"~null4", 1295},
                                                        {"~null5", 1295},
                                                        {"numbers", 1497}};
// The slice is among its own targets at 1295, the same as for the other ~null slices, so staying
// in this slice for a second word is no cheaper than moving to a sibling.
constexpr BiGTransitionSource kGeneral9Transitions[] = {{"endpunct", 255},
                                                        {"closequote", 601},
                                                        {"hyphen", 693},
                                                        {"Suffixes", 804},
                                                        {"SharedAttrCommon", 1039},
                                                        {"SharedCommons", 1039},
                                                        {"SpellCheckIgnore", 1151},
                                                        {"~user", 1151},
                                                        {"~null1", 1295},
                                                        {"~null2", 1295},
                                                        {"~null3", 1295},
                                                        {"~null4", 1295},
                                                        {"~null5", 1295},
                                                        {"numbers", 1497}};
// The length is written by hand in the slice row, not taken from the array. A count of 13 would
// silently drop numbers, the last entry; a count of 15 would make the builder read past the end.
constexpr BiGTransitionSource kGeneral10Transitions[] = {{"endpunct", 255},
                                                         {"closequote", 601},
                                                         {"hyphen", 693},
                                                         {"Suffixes", 804},
                                                         {"SharedAttrCommon", 1039},
                                                         {"SharedCommons", 1039},
                                                         {"SpellCheckIgnore", 1151},
                                                         {"~user", 1151},
                                                         {"~null1", 1295},
                                                         {"~null2", 1295},
                                                         {"~null3", 1295},
                                                         {"~null4", 1295},
                                                         {"~null5", 1295},
                                                         {"numbers", 1497}};
// The builder keeps this order in the linked slice and sorts nothing. Costs happen to rise down
// this list, but the hyphen list does not do so, so code must not count on the cheapest target
// coming first.
constexpr BiGTransitionSource kGeneral11Transitions[] = {{"endpunct", 255},
                                                         {"closequote", 601},
                                                         {"hyphen", 693},
                                                         {"Suffixes", 804},
                                                         {"SharedAttrCommon", 1039},
                                                         {"SharedCommons", 1039},
                                                         {"SpellCheckIgnore", 1151},
                                                         {"~user", 1151},
                                                         {"~null1", 1295},
                                                         {"~null2", 1295},
                                                         {"~null3", 1295},
                                                         {"~null4", 1295},
                                                         {"~null5", 1295},
                                                         {"numbers", 1497}};
// Last of the nine word lists (0 and 5 to 12), which name the same fourteen targets in the same
// order. A new word slice that should follow words needs an entry in each of them, with their
// counts raised to 15, and also in the hyphen, numbers, Prefixes and openquote lists if it should
// follow those.
constexpr BiGTransitionSource kGeneral12Transitions[] = {{"endpunct", 255},
                                                         {"closequote", 601},
                                                         {"hyphen", 693},
                                                         {"Suffixes", 804},
                                                         {"SharedAttrCommon", 1039},
                                                         {"SharedCommons", 1039},
                                                         {"SpellCheckIgnore", 1151},
                                                         {"~user", 1151},
                                                         {"~null1", 1295},
                                                         {"~null2", 1295},
                                                         {"~null3", 1295},
                                                         {"~null4", 1295},
                                                         {"~null5", 1295},
                                                         {"numbers", 1497}};
// Words may follow a number directly, all at the same 1295. Neither numbers nor Suffixes is
// listed, so a second number is reached most directly through a hyphen: 804 to hyphen and 693 from
// hyphen to numbers, 1497 together.
constexpr BiGTransitionSource kGeneral13Transitions[] = {
    {"SharedAttrCommon", 1295}, {"SharedCommons", 1295}, {"SpellCheckIgnore", 1295}, {"~user", 1295},
    {"~null1", 1295},           {"~null2", 1295},        {"~null3", 1295},           {"~null4", 1295},
    {"~null5", 1295},           {"endpunct", 458},       {"closequote", 601},        {"hyphen", 804}};
// Prefixes may stack, since the slice names itself at 948. The closing marks are absent and the
// row's end cost is 1497, so a prefix standing alone is possible but dear; the cheapest way on is
// ~user at 601.
constexpr BiGTransitionSource kGeneral14Transitions[] = {{"hyphen", 693},
                                                         {"Suffixes", 1151},
                                                         {"SharedAttrCommon", 948},
                                                         {"SharedCommons", 745},
                                                         {"SpellCheckIgnore", 1151},
                                                         {"Prefixes", 948},
                                                         {"~user", 601},
                                                         {"~null1", 745},
                                                         {"~null2", 745},
                                                         {"~null3", 745},
                                                         {"~null4", 745},
                                                         {"~null5", 745},
                                                         {"numbers", 1497}};
// Hyphen makes a range of two amounts possible: 804 to hyphen and 804 back from hyphen to money,
// 1608 in transitions.
constexpr BiGTransitionSource kGeneral15Transitions[] = {
    {"endpunct", 601}, {"closequote", 601}, {"hyphen", 804}};
// Unlike money, a time cannot go on through a hyphen; only closing marks follow. Of the lists in
// this grammar only openquote's leads here, so a path otherwise has to begin with this slice at
// its start cost of 215.
constexpr BiGTransitionSource kGeneral16Transitions[] = {{"endpunct", 601}, {"closequote", 601}};
// The date slice here may also be closed by a quote, which the separate Date grammar does not
// offer: its list for the same dictionary 7 names only endpunct.
constexpr BiGTransitionSource kGeneral17Transitions[] = {{"endpunct", 601}, {"closequote", 601}};
// No hyphen here, although the Phone grammar links the same dictionary 15 to one. In General a
// phone number joined by that hyphen slice to a second one is therefore not a path.
constexpr BiGTransitionSource kGeneral18Transitions[] = {{"endpunct", 601}, {"closequote", 601}};
// The row for this slice charges 178 per character in General, while the PostalCode grammar
// charges 0 for the same dictionary 107. The start cost, 346, is the same in both.
constexpr BiGTransitionSource kGeneral19Transitions[] = {{"endpunct", 601}, {"closequote", 601}};
// Hyphen costs no more than a closing mark here, and the hyphen list names IDNumbers, so groups
// can be chained: 601 to hyphen and 1151 back, 1752 for each further group.
constexpr BiGTransitionSource kGeneral20Transitions[] = {
    {"hyphen", 601}, {"endpunct", 601}, {"closequote", 601}};
// Holds the hyphen list's fourteen targets at the same costs and adds time, date, phone, postal
// code and openquote itself, so opening quotes can nest. No closing mark is listed, so an empty
// quotation is not a path. Nothing pairs the quotes: closequote can follow a word that had no
// openquote before it.
constexpr BiGTransitionSource kGeneral21Transitions[] = {{"SharedAttrCommon", 458},
                                                         {"SharedCommons", 524},
                                                         {"SpellCheckIgnore", 804},
                                                         {"Prefixes", 601},
                                                         {"~user", 458},
                                                         {"~null1", 601},
                                                         {"~null2", 601},
                                                         {"~null3", 601},
                                                         {"~null4", 601},
                                                         {"~null5", 601},
                                                         {"wordlike", 948},
                                                         {"numbers", 693},
                                                         {"money", 804},
                                                         {"TimeR_US_B_C_X", 804},
                                                         {"DateR_US", 804},
                                                         {"PhoneR_US_C", 804},
                                                         {"PostalCode", 1151},
                                                         {"IDNumbers", 1151},
                                                         {"openquote", 1295}};
// A wordlike run reaches another word only through hyphen, at 948 instead of the 693 that the
// dictionary words pay. It is entered from hyphen, from openquote or at its own start cost of 255.
constexpr BiGTransitionSource kGeneral22Transitions[] = {
    {"endpunct", 255}, {"closequote", 601}, {"hyphen", 948}};
// The two symbol slices lead only to each other, and no other list names them. A path that starts
// in one, at 433, therefore stays in the pair to its end.
constexpr BiGTransitionSource kGeneral23Transitions[] = {{"LexicalSymbols2", 298}};
// Closes the loop with the list above, so symbols come in turn from dictionaries 119 and 128.
// Three in a row, first slice, second, first, cost 298 + 298 = 596 in transitions.
constexpr BiGTransitionSource kGeneral24Transitions[] = {{"LexicalSymbols1", 298}};
// Row order is name, dictionary id, start, end and character cost, flags, four case costs, class,
// transition list and its length. A start cost of 32766 is the impossible cost: endpunct,
// closequote and Suffixes can only be entered by a transition. Class -1 means no class; wordlike
// uses class 1 and the two symbol slices class 0, both below the class total of 2 given for this
// grammar.
constexpr BiGSliceSource kGeneralSlices[] = {
    {"SharedAttrCommon", 19, 0, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral0Transitions, 14},
    {"endpunct", 112, 32766, 0, 0, 5, 0, 0, 0, 0, -1, kGeneral1Transitions, 2},
    {"closequote", 110, 32766, 0, 0, 0, 0, 0, 0, 0, -1, kGeneral2Transitions, 2},
    {"hyphen", 113, 1497, 1497, 0, 0, 0, 0, 0, 0, -1, kGeneral3Transitions, 14},
    {"Suffixes", 122, 32766, 0, 0, 5, 111, 0, 0, 0, -1, kGeneral4Transitions, 3},
    {"SharedCommons", 17, 81, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral5Transitions, 14},
    {"SpellCheckIgnore", 127, 178, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral6Transitions, 14},
    {"~user", 0, 0, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral7Transitions, 14},
    {"~null1", 0, 81, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral8Transitions, 14},
    {"~null2", 0, 81, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral9Transitions, 14},
    {"~null3", 0, 81, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral10Transitions, 14},
    {"~null4", 0, 81, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral11Transitions, 14},
    {"~null5", 0, 81, 0, 0, 47, 52, 0, 0, 346, -1, kGeneral12Transitions, 14},
    {"numbers", 116, 111, 0, 0, 0, 0, 0, 0, 0, -1, kGeneral13Transitions, 12},
    {"Prefixes", 123, 143, 1497, 0, 47, 52, 0, 0, 346, -1, kGeneral14Transitions, 13},
    {"money", 115, 215, 0, 0, 0, 0, 0, 0, 0, -1, kGeneral15Transitions, 3},
    {"TimeR_US_B_C_X", 16, 215, 0, 0, 0, 0, 0, 0, 0, -1, kGeneral16Transitions, 2},
    {"DateR_US", 7, 215, 0, 0, 0, 0, 0, 0, 0, -1, kGeneral17Transitions, 2},
    {"PhoneR_US_C", 15, 215, 0, 0, 0, 0, 0, 0, 0, -1, kGeneral18Transitions, 2},
    {"PostalCode", 107, 346, 0, 178, 0, 0, 0, 0, 0, -1, kGeneral19Transitions, 2},
    {"IDNumbers", 114, 399, 0, 192, 4, 0, 111, 0, 111, -1, kGeneral20Transitions, 3},
    {"openquote", 117, 0, 1151, 0, 0, 0, 0, 0, 0, -1, kGeneral21Transitions, 19},
    {"wordlike", 108, 255, 0, 215, 21, 0, 0, 0, 0, 1, kGeneral22Transitions, 3},
    {"LexicalSymbols1", 119, 433, 0, 298, 16, 0, 0, 0, 0, 0, kGeneral23Transitions, 1},
    {"LexicalSymbols2", 128, 433, 0, 298, 16, 0, 0, 0, 0, 0, kGeneral24Transitions, 1},
};

// Date
constexpr BiGTransitionSource kDate0Transitions[] = {{"endpunct", 601}};
// The digit in these names is again the row, so this belongs to daymonth. Rows 1 and 3 have no
// transitions and therefore no array. A closing mark after daymonth costs 255, against 601 after
// DateR_US.
constexpr BiGTransitionSource kDate2Transitions[] = {{"endpunct", 255}};
// A null list with length 0 ends the path: the linking loop never runs for such a row, so the null
// is not read. Here endpunct cannot start a path and leads nowhere, so at most one closing mark
// slice follows a date.
constexpr BiGSliceSource kDateSlices[] = {
    {"DateR_US", 7, 0, 0, 0, 0, 0, 0, 0, 0, -1, kDate0Transitions, 1},
    {"endpunct", 112, 32766, 0, 0, 5, 0, 0, 0, 0, -1, nullptr, 0},
    {"daymonth", 111, 0, 0, 0, 15, 0, 255, 0, 255, -1, kDate2Transitions, 1},
    {"LexicalSymbols", 119, 1497, 0, 399, 16, 0, 0, 0, 0, 0, nullptr, 0},
};

// Numbers&Money

constexpr BiGSliceSource kNumbersMoneySlices[] = {
    {"numbers", 116, 0, 0, 0, 0, 0, 0, 0, 0, -1, nullptr, 0},
    {"money", 115, 0, 0, 0, 0, 0, 0, 0, 0, -1, nullptr, 0},
    {"LexicalSymbols", 119, 1497, 0, 399, 16, 0, 0, 0, 0, 0, nullptr, 0},
};

// Numbers

constexpr BiGSliceSource kNumbersSlices[] = {
    {"numbers", 116, 0, 0, 0, 0, 0, 0, 0, 0, -1, nullptr, 0},
    {"LexicalSymbols", 119, 1497, 0, 399, 16, 0, 0, 0, 0, 0, nullptr, 0},
};

// Phone
constexpr BiGTransitionSource kPhone0Transitions[] = {{"hyphen", 458}};
// Any of the three phone forms may follow a hyphen, at the same costs they have for starting: 0,
// 458 and 804. Hyphen is not among its own targets, so hyphens and number groups have to
// alternate.
constexpr BiGTransitionSource kPhone1Transitions[] = {
    {"PhoneR_US_C", 0}, {"WorldPhone", 458}, {"FunnyPhone", 804}};
// Returns to hyphen, so forms can be mixed: WorldPhone, hyphen, PhoneR_US_C costs 458 + 0 in
// transitions.
constexpr BiGTransitionSource kPhone2Transitions[] = {{"hyphen", 458}};
// Same exit as the other two forms. The extra price of FunnyPhone lies in its start cost and in
// the transition into it, 804 each, not in leaving it.
constexpr BiGTransitionSource kPhone3Transitions[] = {{"hyphen", 458}};
// The phone forms pay 25 to end, hyphen 1151, so a trailing hyphen is possible but dear. Starting
// with a hyphen costs 1151 too. LexicalSymbols is priced higher than in the Date or Time grammars,
// 2302 to start and 1151 to end against 1497 and 0, and no transition leads to it.
constexpr BiGSliceSource kPhoneSlices[] = {
    {"PhoneR_US_C", 15, 0, 25, 0, 0, 0, 0, 0, 0, -1, kPhone0Transitions, 1},
    {"hyphen", 113, 1151, 1151, 0, 0, 0, 0, 0, 0, -1, kPhone1Transitions, 3},
    {"WorldPhone", 106, 458, 25, 0, 0, 0, 0, 0, 0, -1, kPhone2Transitions, 1},
    {"FunnyPhone", 105, 804, 25, 0, 4, 0, 0, 0, 0, -1, kPhone3Transitions, 1},
    {"LexicalSymbols", 119, 2302, 1151, 399, 16, 0, 0, 0, 0, 0, nullptr, 0},
};

// Time

constexpr BiGSliceSource kTimeSlices[] = {
    {"TimeR_US_B_C_X", 16, 0, 0, 0, 0, 0, 0, 0, 0, -1, nullptr, 0},
    {"LexicalSymbols", 119, 1497, 0, 399, 16, 0, 0, 0, 0, 0, nullptr, 0},
};

// Money

constexpr BiGSliceSource kMoneySlices[] = {
    {"money", 115, 0, 0, 0, 0, 0, 0, 0, 0, -1, nullptr, 0},
    {"LexicalSymbols", 119, 1497, 0, 399, 16, 0, 0, 0, 0, 0, nullptr, 0},
};

// PostalCode

constexpr BiGSliceSource kPostalCodeSlices[] = {
    {"numbers", 116, 111, 0, 0, 0, 0, 0, 0, 0, -1, nullptr, 0},
    {"PostalCode", 107, 346, 0, 0, 0, 0, 0, 0, 0, -1, nullptr, 0},
    {"LexicalSymbols", 119, 2302, 1151, 399, 16, 0, 0, 0, 0, 0, nullptr, 0},
};

}  // namespace

// `constinit` makes the compiler prove that the table needs no code run at startup, so
// `ROMGrammar` may be called from another file's static initialiser. The last number of each entry
// is the row count of its slice table and must be kept equal to it by hand. Grammars with a class
// total of 1 give one quota; remaining quota elements are zero. The order here is the order of the
// built list.
constinit const BiGrammarSource kROMGrammarSources[kROMGrammarCount] = {
    {"General", kGrammarKindGeneral, 2, {2, 2}, kGeneralSlices, 25},
    {"Date", kGrammarKindOther, 1, {2}, kDateSlices, 4},
    {"Numbers&Money", kGrammarKindOther, 1, {2}, kNumbersMoneySlices, 3},
    {"Numbers", kGrammarKindOther, 1, {2}, kNumbersSlices, 2},
    {"Phone", kGrammarKindOther, 1, {2}, kPhoneSlices, 5},
    {"Time", kGrammarKindOther, 1, {2}, kTimeSlices, 2},
    {"Money", kGrammarKindOther, 1, {2}, kMoneySlices, 2},
    {"PostalCode", kGrammarKindOther, 1, {2}, kPostalCodeSlices, 3},
};
