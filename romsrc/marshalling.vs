// Marshalling: the type codes of the type specs by name, so that a spec may name a code by a symbol
// ('long for 1). A structure is [10, field specs...], an array [11, element spec, count] and an 8-bit
// string [14, encoding].
marshaltypes := {long: 1, ulong: 2, short: 3, byte: 4, boolean: 5, scriptInteger: 6, hexLong: 7, struct: 10,
                 array: 11, char: 13, string: 14, unicodeChar: 15, unicodeString: 16, real: 18};
