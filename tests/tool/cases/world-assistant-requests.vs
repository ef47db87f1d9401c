// The assistant in the booted world: cards in the Names soup, requests parsed with ParseUtter and read
// slot by slot, the addressee of salutation lines, the history lists and the phrase generator's
// listing.
soup := GetUnionSoup("Names");
soup:AddToDefaultStore({name: {first: "Bob", last: "Smith"}, sorton: "Smith"});
soup:AddToDefaultStore({name: {first: "Ann", last: "Lee"}, sorton: "Lee"});
soup:AddToDefaultStore({name: {first: "Ann", last: "Smith"}, sorton: "Smith"});
show := func(request) begin
  local p := ParseUtter(request);
  Write(request & " => ");
  if not IsFrame(p) then begin Print(p); return nil end;
  Print(p.value);
  Write("  phrases ");
  Print(p.phrases);
  Write("  input ");
  Print(foreach c in p.input collect if c then c.isa else nil);
  Write("  noisewords ");
  Print(p.noisewords);
  Write("  score ");
  Print(p.score);
  Write("  people ");
  Print(if p.entries.person then Length(p.entries.person) else 0);
  Write("  who when what where ");
  Print([if p.who then Length(p.who) else 0, if p.when then Length(p.when) else 0,
         if p.what then Length(p.what) else 0, if p.where then Length(p.where) else 0]);
  Write("  recorded ");
  Print(vars.assistantParse = p);
end;
call show with ("call Bob Smith");
call show with ("lunch with Ann Lee");
call show with ("fax 555 1234");
call show with ("remind may may");
call show with ("x");
call show with ("");
Print(vars.assistantSaid);
call show with ("blah blah blah");
Print(vars.assistantSaid);
names := func(cards) if cards then foreach c in cards collect c.name.first & " " & c.name.last else nil;
Print(call names with (GuessAddressee("Dear Bob,")));
Print(call names with (GuessAddressee("Dear Ann Smith,")));
Print(call names with (GuessAddressee("Hi Ann:")));
Print(call names with (GuessAddressee("Dear")));
Print(Hist(MapSymToFrame('person))[0].value);
Print(Length(Hist(MapSymToFrame('person))));
Print(ClassOf(Hist(MapSymToFrame('Date))));
Print(Hist(MapSymToFrame('action)));
GenPhrases("call Bob Smith");
"done"
