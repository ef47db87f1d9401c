// The registration of the string natives and the sort-table natives with the native table. The host
// functions live with the script objects (objects/StringNatives.h, objects/RichStrings.h); the
// interpreter's registration of the built-in functions calls these.
#pragma once

// Binds the string natives by their host names, in the native table's order.
void RegisterStringNatives();
// Binds `FGetSortID` and `FSetSortID`.
void RegisterSortTableNatives();
