// Synthetic pen writing for the print network: characters drawn from the single-stroke Hershey fonts
// of hershey-fonts-data by seeded writers, and their network inputs computed by the recognizer's own
// patterns with the metrics a character cell gives. Everything here is deterministic for a seed: the
// random numbers come from std::mt19937 through our own conversions, never the library's
// distributions, whose results differ between implementations.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recognition/shapes-print/PrintNet.h"

namespace print_corpus {

struct Point {
  double x;
  double y;
};
using Stroke = std::vector<Point>;
using Glyph = std::vector<Stroke>;

// A Hershey font: the glyphs of ASCII 32..126 in Hershey units (y grows downward, baseline 9).
struct Font {
  std::string name;
  std::vector<Glyph> glyphs;
  std::vector<Point> margins;  // each glyph's left and right advance edges (x, y used as left, right)
};

// Reads a .jhf file; false when it cannot be read or holds fewer than 95 glyphs.
bool ReadHersheyFont(const std::string& path, Font* font);

// The strokes of a code of the system's character set in Hershey units: the font's own glyph, or a
// recipe of base glyphs and marks; empty when the code has no recipe.
Glyph CharacterGlyph(const Font& font, unsigned code);

// A writer's habits, drawn from its seed.
struct Writer {
  uint32_t seed;
  double slant;       // x shift per unit of height above the baseline
  double width;       // horizontal factor
  double size;        // pixels per Hershey unit
  double speed;       // pixels per second
  double reverse;     // chance that a character's stroke is drawn backwards (fixed per character)
  double reorder;     // chance that a character's strokes come in another order (fixed per character)
  double wobble;      // elastic distortion amplitude, in Hershey units
  double noise;       // point noise, pixels
  double letter_gap;  // ink gap between the letters of a word, in Hershey units
  double word_gap;    // ink gap between words, in Hershey units
  double ligature;    // chance that a small letter is joined to the small letter before it
};
// A writer who lifts the pen between letters (no ligatures).
Writer MakeWriter(uint32_t seed);
// A writer of the same habits who often joins small letters: the pen runs on from the end of a letter
// to the start of the next when the one ends in its right half and the other starts in its left.
Writer MakeLigatureWriter(uint32_t seed);

// One drawn sample: strokes in pixels as 16.16 points, sampled at 80 Hz and quantized to 1/8 pixel,
// and the character cell it was written in.
struct Sample {
  std::vector<std::vector<int32_t>> strokes;  // x, y pairs (16.16)
  int32_t cell_left;
  int32_t cell_top;
  int32_t cell_right;
  int32_t cell_bottom;
  double baseline;  // pixels
  double unit;      // pixels per Hershey unit
  double shift;     // pixels added to x after drawing
};
Sample DrawSample(const Glyph& glyph, const Writer& writer, unsigned code, uint32_t sampleSeed);

// The sample as a writer puts a letter into a comb box: its strokes moved, by the least shift across
// and the least shift down or up (whole eighths of a pixel), until every stroke's centre, the mean of
// its points as the boxed-character path takes it, lies inside the cell at least a twentieth of the
// cell's width and height from its edges. Accents, descenders and bars may still reach past the edges;
// the letter's size and the cell stay as drawn, except for a letter whose stroke centres spread wider
// or taller than that room (a bracket's bars), which is first written smaller until they fit.
void PlaceStrokesInCell(Sample* sample);

// A word or a line of words as the writer writes it: every character drawn by `DrawSample`, its ink
// starting the writer's letter gap (a little jittered) after the ink before it, and a space leaving the
// writer's word gap instead. Strokes are in pixels as 16.16 x, y pairs, in writing order; `owner` gives
// each stroke's character index in the text (its first character's, for a stroke that a ligature runs
// on into the next letter) and `point_owner` each point's (the ligature's own points are the first
// letter's).
struct Written {
  std::vector<std::vector<int32_t>> strokes;
  std::vector<size_t> owner;
  std::vector<std::vector<size_t>> point_owner;
  double right;  // the ink's right edge, pixels
};
Written DrawText(const Font& font, const Writer& writer, const std::string& text, uint32_t seed, double x,
                 double baseline);

// The 384 network inputs of a sample written in its cell, as the boxed-character path computes them.
std::vector<uint8_t> SampleInputs(const Sample& sample);

// The network's reading of a sample in its cell: its inputs evaluated and every code scored into
// `scores` (256 entries); the best-scored code, the lowest of equals.
unsigned ReadSample(BPNet* net, const Sample& sample, Fixed* scores);

// A code's advance edges (left, right) in Hershey units: the font's margins, or the glyph's box
// widened by 3 units for a recipe.
Point CharacterMargins(const Font& font, unsigned code);

// The legal codes of the recognizer's output tables, ascending.
std::vector<unsigned> LegalCodes();

// The outputs a code lights (one, or two for a compound); 255 for none.
void CodeOutputs(unsigned code, uint8_t* first, uint8_t* second);

// Whether two codes light the same outputs (the same code, o and the degree sign, the two double
// quotes): no reading of the network can tell them apart.
bool SameOutputs(unsigned a, unsigned b);

// Whether two codes are drawn alike once the image is centred and scaled ({l, I, |}, {',', '''},
// {'-', '_'}), or light the same outputs: either is a right reading of the other.
bool DrawnAlike(unsigned a, unsigned b);

}  // namespace print_corpus
