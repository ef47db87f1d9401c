// The clipboard in the styled-text view (class 108 opened from a template): a bold word copied and
// pasted at the start keeps its style; a selection cut and pasted back over another one replaces it; a
// shape put in the text and copied with the letter after it is pasted at the end as a graphics run and
// a letter. The text, the selection, the styles and the rulers are printed and the screen is taken
// after each step.
KeyboardConnect(true);
vars.v := BuildContext({_proto: @3202, viewClass: 108, viewFlags: 0x1A01,
                        viewBounds: {left: 10, top: 10, right: 310, bottom: 110}});
vars.v:Open();
vars.v:Internalize({text: "alpha beta gamma delta\nthe second line here",
                    styles: [11, {family: 'vesk, face: 0, size: 12}, 5, {family: 'vesk, face: 1, size: 12},
                             27, {family: 'vesk, face: 0, size: 12}]});
DefGlobalFn('state, func(label, k) begin
  local form := vars.v:Externalize();
  Print([label, form.text, vars.v:GetHiliteRange(), form.styles, form.rulers]);
  RefreshViews();
  ScreenSnapshot(snapshots[k - 1]);
end);
vars.v:SetHiliteRange({first: 11, last: 16}, nil, nil);
vars.v:Copy();
vars.v:SetHiliteRange({first: 0, last: 0}, nil, nil);
vars.v:Paste();
state("bold gamma pasted at the start", 1);
vars.v:SetHiliteRange({first: 0, last: 5}, nil, nil);
vars.v:Cut();
vars.v:SetHiliteRange({first: 6, last: 10}, nil, nil);
vars.v:Paste();
state("gamma cut and pasted over beta", 2);
vars.v:Replace({first: 0, last: 0}, {class: 'graphics, shape: MakeOval(0, 0, 16, 10)}, nil);
vars.v:SetHiliteRange({first: 0, last: 2}, nil, nil);
vars.v:Copy();
n := vars.v:GetCountCharacters();
vars.v:SetHiliteRange({first: n, last: n}, nil, nil);
vars.v:Paste();
state("a shape and a letter pasted at the end", 3);
