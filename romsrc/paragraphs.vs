// Paragraph views.

// The frame in which a paragraph's styles and tab stops are saved together (with its handwriting
// correction data when there is any): clones of it are filled in slot by slot.
canonicalstyles := {styles: nil, tabs: nil, correctInfo: nil};

// The prototype of the paragraphs made for text written into empty space or dropped: a visible view
// (1) that grows with its text (8), takes taps (0x200), gestures (0x800) and written words (0x1000),
// in the system family's plain face at 10 points, left-justified, with no text flags.
protoparagraph := {viewClass: 81, viewFlags: 0x1A09, viewFont: {family: 'vesk, face: 0, size: 10},
                   textFlags: 0, viewJustify: 0};
// The template those paragraphs start from; each is a clone given its bounds and text.
starterparagraph := {_proto: @protoparagraph};

// The saved value of a restyled or inserted range that carries handwriting correction data.
canonicalcorrectinfo := {styles: nil, correctInfo: nil};
// The handwriting correction data of the paragraphs: the word entries and how many are kept.
protocorrectinfo := {info: nil, max: 40};

// The properties of an ink word written into a paragraph: its style runs (the ink word's run is
// added to a copy), and no justification, font, tabs, text flags, line offset or correction data.
starterproperties := {viewJustify: nil, viewFont: nil, styles: [], tabs: nil, textFlags: nil, offset: nil,
                      correctInfo: nil};
