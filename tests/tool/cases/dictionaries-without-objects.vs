// Without the ROM's objects the dictionary and spelling functions still answer: a spelling document
// is a frame of the same slots (no dictionary is chained, so words are misspelled unless they are
// one letter long), word checks work, and ids without a dictionary give nil.
doc := SpellDocBegin();
Print([doc.speller <> nil, doc.countskippedasmisspelled, doc.saveUserDict]);
Print([SpellCheck(doc, "a"), SpellCheck(doc, "word"), SpellCorrect(doc, "word"), SpellSkip(doc, "word"),
       SpellCheck(doc, "word")]);
Print(SpellDocEnd(doc));
Print([SpellCheck(doc, "word"), SpellCheck(nil, "word")]);
s := "(Hello)";
Print([ValidateWord(s, nil), s, StripRecognitionWord("Word."), WRecIsBeingUsed()]);
Print([FindDictionaryFrame(0), GetDictionaryData(0), SetDictionaryData(0, nil), ZerithResult()]);
Print(LookupCompletions("ab", 3, nil));
