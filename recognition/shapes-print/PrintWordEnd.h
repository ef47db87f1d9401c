// The end of a printed word: its line measures for the framework, then (when reading) its strokes
// put in order, segmented, each segment classified by the network in the context of the word, and the
// word searched against grammar and dictionaries, the choices going out through WordRecogEndWord.
// In the segmentation-only modes the word is reported without being read.
#pragma once

#include "base/FixedMath.h"

struct BPNet;
struct NetPattern;
struct TesStrokeList;
struct WordRecog;

// The marker word of a word reported in a segmentation-only mode.
inline constexpr const char* kTesSegOnlyWord = "gTESsegOnly";

// Ends the word held (nothing without strokes); breakMode nonzero keeps the strokes' writing order.
void WordRecogWordEnd(WordRecog* wr, long breakMode);
void WordRecogAnalyzeWord(WordRecog* wr);
// The nine metrics in the order of the patterns' strokes_to_pattern; out gets 256 scores.
void WordRecogNetEvaluate(WordRecog* wr, BPNet* net, TesStrokeList* strokes, const Fixed* metrics, int* out);
void WordRecogNetSetInputs(NetPattern* pattern, BPNet* net, TesStrokeList* strokes, const Fixed* metrics);
