// Translate flattens only frames and reads only binaries: every other pairing of data and translator
// throws evt.ex.comm with -54001, and a binary that holds no flattened object gives the reader's error.
b := Translate({a: 1}, 'flattener, nil, nil);
foreach pair in [[[1, 2], 'flattener], [{a: 1}, 'unflattener], [{a: 1}, 'unflattennocode],
                 [b, 'flattener], [b, 'other], [42, 'unflattener], [{a: 1}, nil], ["abc", "flattener"]] do
  try Translate(pair[0], pair[1], nil, nil)
    onexception |evt.ex.comm| do Print(CurrentException());
try Translate("not flattened", 'unflattener, nil, nil)
  onexception |evt.ex.fr| do Print(CurrentException());
// The fourth argument is not read.
Print(Translate(Translate({x: 7}, 'flattener, nil, 'anything), 'unflattener, nil, [1, 2, 3]));
