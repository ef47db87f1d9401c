# Writes the two prologs' PostScript text into a C++ source as raw string literals (run with cmake -P;
# the variables SOURCE_DIR and OUTPUT name the prologs' folder and the source to write).
file(READ "${SOURCE_DIR}/PSProlog1.ps" _first)
file(READ "${SOURCE_DIR}/PSProlog2.ps" _second)
file(WRITE "${OUTPUT}.new"
     "// Generated from printing/prologs/ by embed-prologs.cmake; do not edit.\n"
     "#include \"printing/PSPrinter.h\"\n\n"
     "const char kPSProlog1[] = R\"PSPROLOG(${_first})PSPROLOG\";\n"
     "const char kPSProlog2[] = R\"PSPROLOG(${_second})PSPROLOG\";\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
