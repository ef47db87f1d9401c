// The soups that every store holds from its first start, by the index descriptions they are made with.

// The names soup of the card file: its entries sorted by the text of their `sorton` slot.
namessoupindexes := [{structure: 'slot, path: 'sorton, type: 'string}];

// The native methods of the stores', plain soups' and cursors' prototypes, as the program's own tables
// make them when the ROM is built: a start then copies these frames instead of making each method.
storemethods := ROMConstant('storemethods);
plainsoupmethods := ROMConstant('plainsoupmethods);
cursormethods := ROMConstant('cursormethods);

// The frames that stores, soups and their indexes are made from, slot for slot as the program makes
// them without ROM objects: a store's root frame, a store frame, a soup's stored frame, a soup frame and
// an index description (the unique ids' index). A start takes these instead of making each frame; the
// two prototypes are copied, each with its own copy of the methods frame.
storepersistent := {nameIndex: nil, name: nil, signature: nil, ephemerals: nil};
storeprototype := {_parent: @storemethods, _proto: nil, store: nil, soups: nil, version: nil};
plainsouppersistent := {class: 'DiskSoup, lastUID: nil, signature: nil, indexes: nil, flags: nil,
                        indexesModTime: nil, infoModTime: nil};
plainsoupprototype := {_parent: @plainsoupmethods, _proto: nil, class: 'PlainSoup, tstore: nil,
                       storeObj: nil, theName: nil, cache: nil, indexObjects: nil, indexNextUID: nil,
                       cursors: nil};
indexdescprototype := {structure: 'slot, path: '_uniqueID, type: 'int, index: nil};
