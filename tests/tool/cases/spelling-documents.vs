// A spelling document over the system's word dictionaries (the characters domain, 0x1000) and one that
// the script registers for spelling beside them: the answers of SpellCheck (NIL correct, TRUE
// misspelled, 128 and 192 for missing capitals), guesses from both with punctuation, capitals and
// contractions restored, skipped words, and a document used after its end.
words := {_proto: @3803, dictType: 0, domainType: 0x1000};
words:New(15, 1);
foreach w in ["the", "cat", "dogs", "friend", "phone", "some", "thing", "hello", "dog"] do words:AddWord(w, 0);
words:AddWord("paris", 128);
words:AddWord("nasa", 192);
Print(words:RegisterDictionary());
doc := SpellDocBegin();
Print(foreach w in ["the", "The", "teh", "a", "paris", "Paris", "nasa", "Nasa", "NASA", "(cat)", "(dogs)",
                    "dogs'", "dogs\u2019\u", "Dog's", "4x4", "cat-dog"]
        collect SpellCheck(doc, w));
Print(SpellCorrect(doc, "(Teh)"));
Print(SpellCorrect(doc, "Dgo's"));
Print(SpellCorrect(doc, "HLELO"));
Print(SpellCorrect(doc, "fone"));
Print(SpellCorrect(doc, "something"));
Print(SpellCheck(doc, "zork"));
SpellSkip(doc, "zork");
Print(SpellCheck(doc, "zork"));
doc.countskippedasmisspelled := true;
Print(SpellCheck(doc, "zork"));
kept := Clone(doc);
Print(SpellDocEnd(doc));
Print([doc.speller, SpellCheck(kept, "teh"), SpellCorrect(kept, "teh"), SpellDocEnd(kept)]);
