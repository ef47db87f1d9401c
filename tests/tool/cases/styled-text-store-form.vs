// The first run of the styled-text store case: a styled-text view (class 108) opened from a template,
// its text, styles and rulers set through its methods, and its external form saved in an entry of a
// soup on the internal store, which the command keeps in the store file it names. The entry also holds
// what the view answered, for the second run to compare with.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 1,
                        viewBounds: {left: 10, top: 10, right: 310, bottom: 200}});
vars.v:Open();
t("set the text", func() vars.v:Internalize({text: "Kept on the store.\nA second paragraph, centred and bold.\nThe end."}));
t("bold", func() vars.v:ChangeRangeRuns({first: 19, last: 55}, {family: 'vesk, face: 1, size: 12}, nil, nil));
t("italic", func() vars.v:ChangeRangeRuns({first: 8, last: 17}, {family: 'vesk, face: 2, size: 10}, nil, nil));
t("centre the second paragraph", func() vars.v:ChangeRangeRulers({first: 20, last: 20}, {justification: 'center}, nil));
t("indent the last", func() vars.v:ChangeRangeRulers({first: 58, last: 58}, {indent: 20, leftMargin: 10}, nil));
vars.whole := {first: 0, last: vars.v:GetCountCharacters()};
t("styles", func() vars.v:GetRangeData(vars.whole, 'styles));
t("rulers", func() vars.v:GetRangeData(vars.whole, 'rulers));
t("save in the soup", func() begin
  local store := GetStores()[0];
  local soup := store:CreateSoup("Styled forms", []);
  soup:Add({form: vars.v:Externalize(),
            text: vars.v:GetRangeData(vars.whole, 'text),
            styles: vars.v:GetRangeData(vars.whole, 'styles),
            rulers: vars.v:GetRangeData(vars.whole, 'rulers)});
  soup:GetSize() > 0
end);
