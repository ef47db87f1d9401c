// Answers from a column graph (kind 2): per letter position a group of alternatives of one or two
// symbols. The best answer takes every column's best alternative; each further answer is an existing
// answer's cheapest single change that has not been produced yet, up to ten. Two answer lists merge
// into one, best first, each string once.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/WordGraphRecords.h"

constexpr int kColumnGraphColumns = 24;
using SColumnPaths = uint8_t[kRecWordsInList][kColumnGraphColumns];

// Fills answers from the nodes (read from node 1 on); nothing without answers or paths.
void MakeRecWordsFromGraph(RWS_type* nodes, unsigned short count, rec_w_type answers[kRecWordsInList],
                           SColumnPaths paths, void* unused);
// One letter of one answer from one node.
void FillRecWordsElement(rec_w_type* answers, const RWS_type* nodes, long answer, long letter, long node);
// Merges b into a: best first, each string once, at most ten.
void MergeTwoRecWordsSets(rec_w_type a[kRecWordsInList], const rec_w_type b[kRecWordsInList]);
