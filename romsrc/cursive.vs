// The cursive recognizer's data: the letter-prototype header and table, the triads, the
// post-processing rules and the letter images, each a binary made at build time by
// tools/cursive/cursive_resources.py. Scripts may replace the prototypes, rules and triads in RAM; the
// recognizer then prefers those.
charsetinforesources := {
  DTEHeader: @product("cursive/dte-header.bin", 'cursiveData),
  DTEMain: @product("cursive/dte-main.bin", 'cursiveData),
  DTETrigrams: @product("cursive/dte-trigrams.bin", 'cursiveData),
  PPDMain: @product("cursive/ppd-main.bin", 'cursiveData),
  letterimages: @product("cursive/letter-images.bin", 'cursiveData)};
