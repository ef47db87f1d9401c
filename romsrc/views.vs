// The view system's pictures.

// The slip picture that a frame of code 13 carries centred at its top: two binder rings, 16 by 6
// pixels, in the recorded picture format (size, frame, version 2, the clip region of the frame, two painted ovals, end).
bindi := call func() begin
  local bytes := [0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x10,
                  0x00, 0x11, 0x02, 0xFF,
                  0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x10,
                  0x00, 0x51, 0x00, 0x00, 0x00, 0x03, 0x00, 0x06, 0x00, 0x07,
                  0x00, 0x51, 0x00, 0x00, 0x00, 0x09, 0x00, 0x06, 0x00, 0x0D,
                  0x00, 0xFF];
  local picture := MakeBinary(Length(bytes), 'picture);
  for i := 0 to Length(bytes) - 1 do StuffByte(picture, i, bytes[i]);
  picture
end with ();

// The command prototype that every command frame clones, its slots in the order of the command frame:
// an untouched command has id 0, no receiver, parameter 0 and result 0 (so that it counts as succeeded).
protocommand := {id: 0, receiver: nil, parameter: 0, result: 0, frameparameter: nil, params: nil, undo: nil,
                 text: nil, correctInfo: nil, startTime: nil, endTime: nil};

// A selection popped off the root view's selection stack: the view's context frame and its selection.
canonicalcaretinfo := {view: nil, info: nil};

// The caret's glyph, two 1-bit bitmaps: the outside (11 by 12), drawn clearing, is a one-pixel halo around
// the inside (9 by 10), an upward wedge drawn black below the text line. The bits binaries have a 16-byte
// header (4 bytes 0, the row bytes in 16 bits, 2 bytes 0, the bounds top, left, bottom, right in 16 bits
// each, all big-endian), then the rows.
//   outside        inside
//   ....###....    ....#....
//   ...#####...    ...###...
//   ...#####...    ...###...
//   ..#######..    ..##.##..
//   ..#######..    ..##.##..
//   .#########.    .##...##.
//   .#########.    .##...##.
//   #####.#####    ##.....##
//   #####.#####    ##.....##
//   ####...####    #.......#
//   ####...####
//   ###.....###
caretbitsoutside := call func() begin
  local bytes := [0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 12, 0, 11,
                  14, 0, 0, 0, 31, 0, 0, 0, 31, 0, 0, 0, 63, 128, 0, 0, 63, 128, 0, 0, 127, 192, 0, 0,
                  127, 192, 0, 0, 251, 224, 0, 0, 251, 224, 0, 0, 241, 224, 0, 0, 241, 224, 0, 0,
                  224, 224, 0, 0];
  local bits := MakeBinary(Length(bytes), 'bits);
  for i := 0 to Length(bytes) - 1 do StuffByte(bits, i, bytes[i]);
  {bounds: {left: 0, top: 0, right: 11, bottom: 12}, bits: bits}
end with ();
caretbitsinside := call func() begin
  local bytes := [0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 10, 0, 9,
                  8, 0, 0, 0, 28, 0, 0, 0, 28, 0, 0, 0, 54, 0, 0, 0, 54, 0, 0, 0, 99, 0, 0, 0,
                  99, 0, 0, 0, 193, 128, 0, 0, 193, 128, 0, 0, 128, 128, 0, 0];
  local bits := MakeBinary(Length(bytes), 'bits);
  for i := 0 to Length(bytes) - 1 do StuffByte(bits, i, bytes[i]);
  {bounds: {left: 0, top: 0, right: 9, bottom: 10}, bits: bits}
end with ();

// The view protos that the key-view chain recognises on a view's `_proto` chain: a container makes its
// own tab scope (a view, visible); an input line takes the keyboard (a paragraph, visible, clickable,
// taking characters, numbers, letters and punctuation); a static text never does (a paragraph, visible
// and read-only).
protocontainerview := {viewClass: 74, viewFlags: 0x1, textFlags: 0};
protoinputline := {viewClass: 81, viewFlags: 0xF201, textFlags: 0};
protostatictext := {viewClass: 81, viewFlags: 0x3, textFlags: 0};

// The label of a picture view's dragged item.
drawingname := "Drawing";

// The edit view's own caret as its selection: the caret's point relative to the view's contents.
canonicaleditcaretinfo := {x: 0, y: 0};

// A piece of selected ink waiting to be put in reading order: its `_proto` is the piece's data frame,
// its `textFlags` the piece's index among the edit view's children.
canonicalgroupee := {_proto: nil, textFlags: 0};

// What to insert into a paragraph and how: the items, whether delimiters join them to the text around,
// whether the change can be undone, the offset, the characters replaced there, whether the caret goes
// after them, and the style of items that bring none. An absent value takes the paragraph's default.
starterinsertspec := {insertItems: nil, addspace: true, undoable: true, insertOffset: nil, replaceChars: nil,
                      moveCaret: true, defaultFontSpec: nil};
