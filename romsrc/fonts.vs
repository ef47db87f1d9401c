// Fonts: the shape that new font frames clone. The family is the system's first built-in family; a
// clone's size and face are always set over these.
canonicalfontspec := {family: 'vesk, face: 0, size: 9};
