// A styled-text view (class 108) driven through its methods: a document loaded from an external form,
// words, lines and paragraphs, finding, restyling and rulers with and without undo, points and
// offsets, the ruler bar, saving the form again, the checks of offsets and ranges, and the finder on a
// form without a view. The screen is then taken with the ruler bar shown.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 1,
                        viewBounds: {left: 10, top: 10, right: 230, bottom: 150}});
vars.v:Open();
t("empty", func() vars.v:GetCountCharacters());
vars.form := {text: "The quick brown fox jumps over the lazy dog.\nA second paragraph, centred.\nThe end.",
              styles: [4, {family: 'vesk, face: 0, size: 10}, 6, {family: 'vesk, face: 1, size: 12},
                       72, {family: 'vesk, face: 0, size: 10}]};
t("Internalize", func() vars.v:Internalize(vars.form));
t("count", func() vars.v:GetCountCharacters());
t("modified after loading", func() vars.v:IsModified());
t("word at 6", func() vars.v:GetWordRange(6));
t("line at 50", func() vars.v:GetLineRange(50));
t("paragraph at 50", func() vars.v:GetParagraphRange(50));
t("find \"THE\" from 1", func() vars.v:ViewFindString("THE", 1, nil));
t("find \"cat\"", func() vars.v:ViewFindString("cat", 0, nil));
t("select 4-9", func() begin vars.v:SetHiliteRange({first: 4, last: 9}, true, nil); vars.v:GetHiliteRange() end);
t("run of the selection", func() vars.v:GetContinuousRun());
t("italic, undoable", func() vars.v:ChangeRangeRuns({first: 10, last: 15}, {family: 'vesk, face: 2, size: 12}, nil, true));
t("styles after", func() vars.v:GetRangeData({first: 0, last: 20}, 'styles));
t("centre the second paragraph", func() vars.v:ChangeRangeRulers({first: 50, last: 50}, {justification: 'center}, nil));
t("rulers", func() vars.v:GetRangeData({first: 45, last: 73}, 'rulers));
t("point of 45", func() vars.v:CharToPoint(45));
t("char at the point", func() vars.v:PointToChar({x: 12, y: 32}));
t("ruler shown", func() begin vars.v:ShowRuler(nil); vars.v:IsRulerShown() end);
t("text area", func() vars.v:GetTextViewRect());
t("saved again", func() begin local f := vars.v:Externalize(); [f.text = vars.form.text, Length(f.styles), Length(f.rulers)] end);
t("offset past the end", func() vars.v:GetWordRange(83));
t("range turned round", func() vars.v:SetHiliteRange({first: 9, last: 4}, nil, nil));
t("margins no rectangle", func() vars.v:SetGeometry(nil, 200, -1, 5));
t("selection unchanged", func() vars.v:GetHiliteRange());
vars.finder := {_proto: @3202};
t("finder", func() vars.finder:FinderFindString(vars.form, "second", 0, nil));
t("finder text", func() vars.finder:FinderGetRangeText({first: 47, last: 53}));
t("finder count", func() vars.finder:FinderGetCountCharacters());
t("not a styled-text view", func() begin
  local w := BuildContext({_proto: @3202, viewClass: 74, viewFlags: 1,
                           viewBounds: {left: 0, top: 0, right: 5, bottom: 5}});
  w:Open();
  w:GetCountCharacters()
end);
RefreshViews();
