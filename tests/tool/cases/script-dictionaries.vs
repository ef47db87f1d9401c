// Script dictionaries through the natives, booted with the display so that the system's dictionaries
// are open: a dictionary made, filled, looked up, walked and iterated; registered (ids from 200) and
// unregistered; its data read back; completions of a capitalized word; the word checks.
d := {_proto: @3803};
Print(d:New(15, 1));
foreach w in ["cat", "Cow", "catch", "dog"] do d:AddWord(w, 1);
info := {};
Print([(d:LookupWord("catch", info)), info.attribute, d:LookupWord("ca", nil), d:LookupWord("cab", nil)]);
Print(d:WalkDictionary("ca", func(e) begin Print(e); true end));
Print(d:WalkDictionary("", func(e) nil));
c := d:MakeIterator();
words := [];
if c:Reset("", nil, 'first) then repeat AddArraySlot(words, c:ThisWord(nil)) until not c:NextWord();
Print(words);
c2 := c:Clone();
Print([(c2:Reset("", nil, 'last)), c2:ThisWord(nil), c2:PreviousWord(), c2:ThisWord(nil), Length(d.cursors)]);
d:DeleteWord("dog");
Print([(c2:ThisWord(nil)), c2:NextWord()]);
c2:Dispose();
Print(try c2:Dispose() onexception |evt.ex.msg| do 'thrown);
id := d:RegisterDictionary();
Print([id, FindDictionaryFrame(id) = d, Length(GetDictionaryData(id))]);
Print(try GetDictionaryData(6) onexception |evt.ex.msg| do 'thrown);
d:UnregisterDictionary();
Print([d.dictID, FindDictionaryFrame(id), d:LookupWord("cat", nil)]);
Print(AddDictionary(d, 'custom));
Print(LookupCompletions("Catc", 3, nil));
Print(LookupCompletions("hap", 3, nil));
Print([ValidateWord("Zqxv", nil), ValidateWord("hello.", nil), ValidateWord("a b", nil), LookupWord("Zqxvw")]);
d:Dispose();
Print([d.dict, try c:ThisWord(nil) onexception |evt.ex.msg| do 'thrown]);
