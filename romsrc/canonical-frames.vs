// Canonical frames: the shapes that host code clones or names instead of building them slot by slot.

// The context that an assignment gives a function that has none: its three bookkeeping slots.
canonicalfakecontext := {_nextArgFrame: nil, _parent: nil, _implementor: nil};

// The prototype of frame-form code blocks, and the same with room for the debugger's information.
codeblockprototype := {class: 'CodeBlock, instructions: nil, literals: nil, argFrame: nil,
                       numArgs: nil};
debugcodeblockprototype := {class: 'CodeBlock, instructions: nil, literals: nil, argFrame: nil,
                            numArgs: nil, DebuggerInfo: nil};

// The shape of a bounds frame: the four coordinates in the order top, left, bottom, right.
canonicalrect := {top: 0, left: 0, bottom: 0, right: 0};

// The shape of a plain native function's frame form: its class and the slots of its entry and its
// argument count.
cfunctionprototype := {class: 'CFunction, funcPtr: nil, numArgs: nil};

// The date frame handed to scripts: date natives fill in clones of it.
canonicaldate := {year: nil, month: nil, Date: nil, dayOfWeek: nil, hour: nil, minute: nil, second: nil,
                  daysInMonth: nil};
