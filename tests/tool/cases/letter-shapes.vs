// The letter-shapes display of the cursive recognizer's letter images: a view of the letter K draws
// its forms (one group of four) and, on the next line under a separator, those of k; a tap on a form
// of k selects k's group (the frame moves there, the snapshot after this file shows it), a second tap
// in the group animates the tapped form, and the group's weight cannot be lowered, since it is the
// letter's only group of full weight. A string is drawn with one form of each letter, seeded.
vars.hits := [];
vars.v := {_proto: @3984, viewBounds: {left: 10, top: 10, right: 310, bottom: 120}, origin: $K,
           viewFont: {family: 'espy, face: 0, size: 10}, _parent: GetRoot(),
           viewClickScript: func(unit) begin AddArraySlot(vars.hits, :ClickLetterShapes(unit)); true end};
vars.v:Open();
RefreshViews();
Print(["variants", vars.v:CountLetterShapes(), "first of k", vars.v:GetLetterIndex($k),
       "letters", vars.v:GetIndexChar(0), vars.v:GetIndexChar(vars.v:GetLetterIndex($k)),
       "past the end", vars.v:GetIndexChar(vars.v:CountLetterShapes())]);
Print(["selected", vars.v:GetHiliteIndex(), "weight", vars.v:GetHiliteWeight()]);
// The second line's second box: k's group starts at display index 4.
PenDown(10 + 20 + 35 + 15, 10 + 35 + 15);
PenUp();
IdleStrokes();
FinishRecognizing();
Print(["tapped", vars.hits, "selected", vars.v:GetHiliteIndex(), "weight", vars.v:GetHiliteWeight()]);
// A tap on another form of the selected group draws that form again slowly; the selection stays.
vars.before := Ticks();
PenDown(10 + 20 + 15, 10 + 35 + 15);
PenUp();
IdleStrokes();
FinishRecognizing();
Print(["tapped again", vars.hits, "selected", vars.v:GetHiliteIndex(), "waited", Ticks() - vars.before >= 16]);
Print(["lowering refused", vars.v:SetHiliteWeight(1), "weight", vars.v:GetHiliteWeight()]);
vars.v:SetHiliteIndex(0);
Print(["back to K", vars.v:GetHiliteIndex()]);
vars.v:SetHiliteIndex(4);
SetRandomSeed(7);
vars.v:DrawStringShapes("cat", 200);
