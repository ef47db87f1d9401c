// Recognition configuration frames. A view's configuration is prepared as a clone of
// `protorecconfig` whose `_proto` is the view's own configuration and whose `_parent` is the user's
// configuration, so that the do* preferences the user set are found through `_parent`. The slot
// values below are this system's choice: each frame holds the slots the configuration builder reads.

// The prototype of every prepared configuration frame: nothing of its own.
protorecconfig := {};

// A view that allows no recognition.
rcnorecog := {allowTextRecognition: nil, allowShapeRecognition: nil};

// A view that allows everything: text and shapes are allowed, and whether they are done is the
// user's preference (found through `_parent`).
rcprefsconfig := {allowTextRecognition: true, allowShapeRecognition: true};

// Re-recognition of ink as text: words, letters, numbers and punctuation.
rcrerecognizeconfig := {allowTextRecognition: true, doTextRecognition: true, wordsCursiveOption: true,
                        lettersCursiveOption: true, numbersCursiveOption: true,
                        punctuationcursiveoption: true};

// The same for a view that takes single letters.
rcsinglecharacterconfig := {allowTextRecognition: true, doTextRecognition: true,
                            wordsCursiveOption: true, lettersCursiveOption: true,
                            numbersCursiveOption: true, punctuationcursiveoption: true,
                            rcSingleLetters: true};

// The letter geometry given to word engines: base line, small and big letter heights and descent.
canonicalbaseinfo := {base: 0, smallHeight: 0, bigHeight: 0, descent: 0};

// The letter grid given to word engines: the box edges and the spacing of the boxes.
canonicalchargrid := {boxLeft: 0, boxRight: 0, xSpace: 0, boxTop: 0, boxBottom: 0, ySpace: 0};

// Expands a view's compact `_recogSettings` into a configuration frame. The settings are kept in
// configuration form already, so they are answered as they are.
expandsettings := func(settings) settings;

// A point: its horizontal and vertical coordinates.
canonicalpoint := {x: 0, y: 0};

// The recognition choices offered to the user, by kind of recognition; the text recognizer's choices
// are linked in when the print recognizer is set up.
recognizeruserchoices := {recognizers: {text: {choices: nil}}};

// The print recognizer's choices.
tessalychoices := [];

// A stroke bundle: strokes (binaries of class 'stroke), their bounds, and the ticks at which the first
// began and the last ended.
strokebundle := {class: 'strokeBundle, strokes: nil, bounds: nil, startTime: nil, endTime: nil};

// A point of a gesture: its coordinates and the angle of the line through it.
canonicalgesturepoint := {x: 0, y: 0, line: 0};

// A handwritten word's record: the unit type that made it (two characters), its ink, its guesses, its
// learning data, the numeric id of the view holding it, its character range and its flags.
protowordinfo := {unitID: nil, strokes: nil, words: nil, unitData: nil, id: nil, start: nil, stop: nil,
                  flags: 0};

// One guess of a word. A guess made from a word alone (a typed word, or two words joined) counts as the
// best of its list: score 0, index 0 and label 0.
protowordinterp := {word: nil, score: 0, index: 0, label: 0};

// The alternatives of a word offered for correction: its guesses as strings and its ink.
canonicalcorrectoralternates := {words: nil, ink: nil};

// Opens the correction keypad for a view. This system's own placeholder until the corrector exists:
// it does nothing and answers nil.
openkeypadfor := func(view) nil;

// Opens the correction pop-up for a range of a view, over the given bounds. This system's own
// placeholder until the corrector exists: it does nothing and answers nil.
docorrection := func(view, start, length, bounds) nil;
