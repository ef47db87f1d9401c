// Paragraph views.

// The frame in which a paragraph's styles and tab stops are saved together (with its handwriting
// correction data when there is any): clones of it are filled in slot by slot.
canonicalstyles := {styles: nil, tabs: nil, correctInfo: nil};
