// What an expando view looks like: the labels and values of its lines, its split line left out and
// "-" for an empty value.
root := GetRoot();
AddView(root, {viewClass: 74, viewFlags: 1, viewBounds: {left: 64, top: 4, right: 124, bottom: 90},
               lineIndent: 10, numLines: 3, split: 1, indent: 24, lineHeight: 14, insertHeight: 8,
               empty: "-", target: {name: "Ann"}, labelStyle: 9216, textStyle: 9216,
               lines: [{setup1: func(t) "Nm", setup2: func(t) t.name},
                       {setup1: func(t) "No", setup2: func(t) "no"},
                       {setup1: func(t) "Ph", setup2: func(t) nil}],
               viewDrawScript: func() DrawExpando()});
foreach v in root:ChildViewFrames() do v:Dirty();
RefreshViews();
