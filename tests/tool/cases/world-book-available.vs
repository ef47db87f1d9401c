// A book made available by script in the booted world: its library slot, the extras drawer's icon and
// the reader's place among Find's applications, and its assistant task template, whose word the
// assistant's lexicon then knows and whose task the assistant then parses a request into; made
// unavailable again, all of it goes.
SetGlobal('tGizmo, {isa: 'user_obj, Lexicon: ["gizmo"]});
Print(["before", FastStrLookup("gizmo"), ParseUtter("gizmo")]);
template := {value: "Gizmo", isa: 'task_template, primary_act: nil, preconditions: ['what], taskSlip: nil,
             postParse: func() begin vars.gizmoParse := self; nil end, score: 0, signature: ['tGizmo]};
book := {isbn: "1-55555-800-8", title: "Gizmos", version: 2, contents: [], rendering: [{pages: [], contents: []}],
         assist: [template]};
record := BookAvailable({Book: book}, 3);
Print(["library", Length(GetRoot().ferrowick.library), "icons", Length(GetRoot().ExtrasDrawer.icons),
       "find", vars.findApps]);
Print(["after", Length(FastStrLookup("gizmo"))]);
parse := ParseUtter("gizmo");
Print(["parsed", parse.value, parse.phrases, foreach c in parse.input collect c.isa, parse.score,
       Length(parse.what), vars.gizmoParse = parse]);
Print(["removed", BookRemoved(record)]);
Print(["gone", FastStrLookup("gizmo"), "icons", Length(GetRoot().ExtrasDrawer.icons), "find", vars.findApps,
       "parsed", ParseUtter("gizmo")]);
