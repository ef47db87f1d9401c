// The meeting views' objects: the frame a meeting dropped as text starts from, the label of a dragged
// meeting without text, and the small flag that marks a day's notes in a month overview.

// A meeting dropped as text: a clone gets the meeting's text, font and styles.
canonicalmeetingdroptext := {text: nil, viewFont: nil, styles: nil,
                             viewBounds: {left: 0, top: 0, right: 0, bottom: 0}};

// The label of a dragged meeting whose text is missing or empty.
meetingname := "Meeting";

// A pennant on a pole, 7 by 6 pixels: the bits header of 16 bytes, then one 32-bit word a row.
smallflagbitmap := call func() begin
  local rows := [0xFC, 0xF8, 0xF0, 0xE0, 0x80, 0x80];
  local bits := MakeBinary(16 + 4 * 6, 'bits);
  for i := 0 to 16 + 4 * 6 - 1 do StuffByte(bits, i, 0);
  StuffByte(bits, 5, 4);
  StuffByte(bits, 13, 6);
  StuffByte(bits, 15, 7);
  for y := 0 to 5 do StuffByte(bits, 16 + y * 4, rows[y]);
  {bounds: {left: 0, top: 0, right: 7, bottom: 6}, bits: bits}
end with ();
