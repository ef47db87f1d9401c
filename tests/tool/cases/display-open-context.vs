// A context frame made with BuildContext and opened is the opened view's own frame: Visible sees it
// open, and :Close() and :Toggle() close it and open it again, with no other view left on the root.
t := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(10, 10, 40, 30)};
c := BuildContext(t);
c:Open();
Print([Visible(c) <> nil, c:Close(), Visible(c), Length(GetRoot():ChildViewFrames())]);
c:Toggle();
Print([Visible(c) <> nil, Length(GetRoot():ChildViewFrames())]);
c:Toggle();
Print([Visible(c), Length(GetRoot():ChildViewFrames())]);
