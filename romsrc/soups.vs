// The soups that every store holds from its first start, by the index descriptions they are made with.

// The names soup of the card file: its entries sorted by the text of their `sorton` slot.
namessoupindexes := [{structure: 'slot, path: 'sorton, type: 'string}];

// The native methods of the stores', plain soups' and cursors' prototypes, as the program's own tables
// make them when the ROM is built: a start then copies these frames instead of making each method.
storemethods := ROMConstant('storemethods);
plainsoupmethods := ROMConstant('plainsoupmethods);
cursormethods := ROMConstant('cursormethods);
