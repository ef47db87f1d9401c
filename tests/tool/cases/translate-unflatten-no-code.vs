// A frame holding a function flattens; unflattener reads it back with the function, which still runs,
// while unflattennocode refuses it with the reader's error (functions not allowed), thrown as it is.
f := {name: "code", fn: func(x) x + 1};
b := Translate(f, 'flattener, nil, nil);
g := Translate(b, 'unflattener, nil, nil);
Print(call g.fn with (41));
try Translate(b, 'unflattennocode, nil, nil)
  onexception |evt.ex.fr| do Print(CurrentException());
// Without a function unflattennocode reads as unflattener does.
plain := Translate({a: 1, b: "two"}, 'flattener, nil, nil);
Print(Translate(plain, 'unflattennocode, nil, nil));
