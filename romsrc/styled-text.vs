// Styled text: the script forms of a paragraph's ruler and of one tab stop, cloned and filled in by
// the styled-text engine when a script reads a ruler.

// A ruler: justification ('left, 'right, 'center or 'full), the first line's indent, the left and
// right margins in pixels, the line spacing (1 single, each step half a line more) and the tab stops.
txcanonicalruler := {justification: 'left, indent: 0, leftMargin: 0, rightMargin: 0, lineSpacing: 1};
// A tab stop: its position in pixels and its kind ('left, 'right, 'center or 'decimalpoint).
txcanonicaltab := {value: 0, kind: 'left};
