# Writes the network printers panel's VeltorScript source into a C++ source as a raw string literal (run
# with cmake -P; SOURCE names the panel's source and OUTPUT the source to write).
file(READ "${SOURCE}" _panel)
file(WRITE "${OUTPUT}.new"
     "// Generated from printing/network/NetworkPrintersPanel.vs by embed-panel.cmake; do not edit.\n"
     "#include \"printing/network/PrinterInstallation.h\"\n\n"
     "const char kNetworkPrintersPanelSource[] = R\"PANELSOURCE(${_panel})PANELSOURCE\";\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
