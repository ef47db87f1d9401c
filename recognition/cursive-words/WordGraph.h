// Word graphs and answer lists: the list graph built from the search's answers with the alias list of
// every symbol node, the compare-word graph, letter variants and ranges of a graph of symbols, answers
// read from a graph, reordering a graph, and the final sorted and cut answer list.
#pragma once

#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/cursive-words/WordGraphRecords.h"

struct rc_type;
struct xrlv_data_type;

int XrlvCreateRWG(RWG_type* rwg, xrlv_data_type* xrlv);
// The alias list (and variant) of one symbol node of a list graph: copied from an earlier node of the
// same symbol over the same xrs, else counted alone; empty for a node of no xrs. 0, or 1 when the
// symbol cannot be laid out (its list stays empty).
int XrlvGetRwgSymAliases(long node, RWG_type* rwg, xrlv_data_type* xrlv);
// One symbol counted alone over the xrs first_xr - 1 to end_xr: its alias list, and its variant when
// *variant is 15 (any). 0, or 1 when the symbol cannot be laid out.
int XrlvGetSymAliases(int symbol, int* variant, long first_xr, long end_xr, RWGAliasList* list,
                      const xrdata_type* xrd, rc_type* rc);
// The alias list of a letter's layout, columns turned into xrs by adding offset.
void AliasesFromLayout(const SXrcmLayoutLetter* letter, long offset, RWGAliasList* list);

int GetCMPAliases(const xrdata_type* xrd, RWG_type* rwg, const char* word, rc_type* rc);
int create_rwg_ppd(xrcm_type* xrcm, rc_type* rc, const xrdata_type* xrd, RWG_type* rwg);

int MakeRecWordsFromWordGraph(const RWG_type* rwg, rec_w_type* answers, long norm);
int fill_RW_aliases(rec_w_type* answers, const RWG_type* rwg);
int SortGraph(const int order[kRecWordsInList], RWG_type* rwg);
int MakeAndCombRecWordsFromWordGraph(RWG_type* rwg, rc_type* rc, const xrdata_type* xrd, rec_w_type* answers);
