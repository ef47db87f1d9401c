// The peer of the text layout benchmarks: Pango's word-wrapped layout of a text in the bitmap Terminus
// font (12 pixels) through fontconfig, timed over a number of passes, with one character inserted at the
// middle before each pass when asked. Returns the processor seconds; asserts nothing.
#pragma once

#include <pango/pangoft2.h>

#include <string>

#include "bench/ProcessTime.h"

// attributes (may be null) style the text, as runs of the document being compared.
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
