// What the text layout benchmarks share: their text (words of 1 to 9 letters with single spaces and a
// return every 40 words or so), and their peer, Pango's word-wrapped layout of a text in the bitmap
// Terminus font (12 pixels) through fontconfig, timed over a number of passes, with one character
// inserted at the middle before each pass when asked.
#pragma once

#include <pango/pangoft2.h>

#include <string>

#include "bench/ProcessTime.h"

// A text of length characters from the seed.
inline std::string BenchWords(long length, unsigned seed) {
  std::string text;
  while (static_cast<long>(text.size()) < length) {
    seed = seed * 1103515245 + 12345;
    long n = 1 + static_cast<long>((seed >> 16) % 9);
    for (long i = 0; i < n; ++i)
      text += static_cast<char>('a' + (seed >> (i + 3)) % 26);
    text += ((seed >> 24) % 40 == 0) ? '\r' : ' ';
  }
  text.resize(static_cast<size_t>(length));
  return text;
}

// The processor seconds of the passes; attributes (may be null) style the text, as runs of the document being
// compared.
inline double PangoLayoutSeconds(PangoContext* context, std::string text, long width, long passes,
                                 bool insert, PangoAttrList* attributes = nullptr) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("Terminus 12px");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  if (attributes != nullptr) pango_layout_set_attributes(layout, attributes);
  for (char& c : text)
    if (c == '\r') c = '\n';
  double start = ProcessSeconds();
  for (long pass = 0; pass < passes; ++pass) {
    if (insert) text.insert(text.size() / 2, 1, 'x');
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);  // lays the text out
  }
  double seconds = ProcessSeconds() - start;
  pango_font_description_free(font);
  g_object_unref(layout);
  return seconds;
}
