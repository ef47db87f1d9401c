// A frame flattened by Translate into a binary of class binary, whose first byte is the streamed
// format's version 2, and read back into an equal frame: shared parts stay shared, symbols, strings,
// reals, characters and nested frames come back as they were.
shared := [1, 2, 3];
f := {name: "sample", list: shared, again: shared, n: -12345, r: 2.5, c: $x, s: 'someSymbol,
      inner: {deep: {deeper: "yes"}}, empty: [], none: nil};
b := Translate(f, 'flattener, nil, nil);
Print(ClassOf(b));
Print(ExtractByte(b, 0));
Print(Length(b) > 20);
g := Translate(b, 'unflattener, nil, nil);
Print(g);
Print(g.list = g.again);
Print(g.r = f.r);
Print(g.inner.deep.deeper);
// Reading it again gives another copy.
h := Translate(b, 'unflattener, nil, nil);
Print(h = g);
Print(h.name);
