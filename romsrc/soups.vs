// The soups that every store holds from its first start, by the index descriptions they are made with.

// The names soup of the card file: its entries sorted by the text of their `sorton` slot.
namessoupindexes := [{structure: 'slot, path: 'sorton, type: 'string}];
