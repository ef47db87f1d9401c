// A book made available by script in the booted world: its library slot, the extras drawer's icon and
// the reader's place among Find's applications, and its assistant task template, whose word the
// assistant's lexicon then knows; made unavailable again, all of it goes.
SetGlobal('tGizmo, {isa: 'user_obj, Lexicon: ["gizmo"]});
Print(["before", FastStrLookup("gizmo")]);
template := {value: nil, isa: nil, primary_act: nil, preconditions: nil, taskSlip: nil, postParse: nil,
             score: nil, signature: ['tGizmo]};
book := {isbn: "1-55555-800-8", title: "Gizmos", version: 2, contents: [], rendering: [{pages: [], contents: []}],
         assist: [template]};
record := BookAvailable({Book: book}, 3);
Print(["library", Length(GetRoot().ferrowick.library), "icons", Length(GetRoot().ExtrasDrawer.icons),
       "find", vars.findApps]);
Print(["after", Length(FastStrLookup("gizmo"))]);
Print(["removed", BookRemoved(record)]);
Print(["gone", FastStrLookup("gizmo"), "icons", Length(GetRoot().ExtrasDrawer.icons), "find", vars.findApps]);
