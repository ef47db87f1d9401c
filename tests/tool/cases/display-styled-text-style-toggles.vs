// Style toggles over a selection in the styled-text view (class 108 opened from a template): bold
// toggled on over a selected word; italic toggled over a selection that starts in the bold word, which
// italicizes it all; italic toggled again over the selection's end takes it off there alone; a size
// set over the first word, which its line grows to. The text, the selection, the styles and the rulers
// are printed and the screen is taken after each step.
KeyboardConnect(true);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1A01,
                        viewBounds: {left: 10, top: 10, right: 310, bottom: 110}});
vars.v:Open();
vars.v:Internalize({text: "alpha beta gamma delta\nthe second line here",
                    styles: [43, {family: 'vesk, face: 0, size: 12}]});
DefGlobalFn('state, func(label, k) begin
  local form := vars.v:Externalize();
  Print([label, form.text, vars.v:GetHiliteRange(), form.styles, form.rulers]);
  RefreshViews();
  ScreenSnapshot(snapshots[k - 1]);
end);
DefGlobalFn('toggle, func(first, last, style) begin
  vars.v:SetHiliteRange({first: first, last: last}, nil, nil);
  vars.v:ChangeRangeRuns({first: first, last: last}, style, true, true);
end);
toggle(6, 10, {face: 1});
state("bold over beta", 1);
toggle(8, 16, {face: 2});
state("italic from inside beta over gamma", 2);
toggle(11, 16, {face: 2});
state("italic off again over gamma", 3);
vars.v:SetHiliteRange({first: 0, last: 5}, nil, nil);
vars.v:ChangeRangeRuns({first: 0, last: 5}, {size: 18}, nil, true);
state("alpha set in 18 points", 4);
