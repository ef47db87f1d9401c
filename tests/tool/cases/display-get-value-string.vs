// GetValue of a view's slot asked as 'string gives the value's printed text; a string stays itself.
v := AddStepView(GetRoot(), {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(1, 2, 3, 4), label: "abc",
                             n: 12, r: 2.5, s: 'sym});
Print([GetValue(v, 'n, 'string), GetValue(v, 'r, 'string), GetValue(v, 's, 'string),
       GetValue(v, 'label, 'string), GetValue(v, 'n, nil)]);
