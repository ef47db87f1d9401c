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

// A slip: a white view in the slip frame (its black ring and the binder picture at its top), centred
// across its parent, visible and taking taps; it opens and closes through the view methods.
protoslip := {viewClass: 74, viewFlags: 0x201, viewFormat: 0x1D1, viewJustify: 0x10,
              viewBounds: {left: 0, top: 0, right: 200, bottom: 120}};

// A text button: its text on one line, centred both ways in a white round rectangle framed in black;
// a tap hilites it while the pen stays inside and, when the pen comes up inside, sends it
// buttonClickScript.
prototextbutton := {viewClass: 98, viewFlags: 0x203, viewFormat: 0x4000151, viewJustify: 0x800006,
                    viewFont: {family: 'vesk, face: 1, size: 9}, text: "",
                    viewClickScript: func(unit) begin
                      :TrackButton(unit);
                      true
                    end};

// A text list: the texts of listItems, one a row of lineHeight, in a white framed box; the row at
// selection is framed. A tap on a row selects it and sends the list ButtonClickScript with its index.
// RedoChildren shows changed listItems.
prototextlist := {viewClass: 74, viewFlags: 0x1, viewFormat: 0x151, listItems: [], selection: -1,
                  lineHeight: 13, viewFont: {family: 'vesk, face: 0, size: 9},
                  viewSetupChildrenScript: func() begin
                    local rows := Array(0, nil);
                    if IsArray(listItems) then
                      foreach i, item in listItems do
                        AddArraySlot(rows,
                          {viewClass: 98, viewFlags: 0x203, viewJustify: 0x800034, index: i,
                           viewFormat: if i = selection then 0x151 else 0x1, text: item,
                           viewBounds: {left: 2, top: 2 + i * lineHeight, right: -2,
                                        bottom: 2 + (i + 1) * lineHeight},
                           viewClickScript: func(unit) begin
                             self._parent:ChooseRow(index);
                             true
                           end});
                    self.stepChildren := rows
                  end,
                  ChooseRow: func(index) begin
                    selection := index;
                    :RedoChildren();
                    if self.ButtonClickScript then :ButtonClickScript(index);
                  end};

// A preferences item: a white view as wide as its parent, headed by its icon and its overview in bold
// above the children it is given.
protoprefsitem := {viewClass: 74, viewFlags: 0x1, viewFormat: 0x1, viewJustify: 0x30,
                   viewBounds: {left: 0, top: 0, right: 0, bottom: 100}, overview: "", icon: nil,
                   // The children it was given are kept in itemChildren, so that a second set-up
                   // heads them once.
                   viewSetupChildrenScript: func() begin
                     if not self.itemChildren then
                       self.itemChildren := if stepChildren then stepChildren else Array(0, nil);
                     local children := Array(0, nil);
                     if icon then
                       AddArraySlot(children, {viewClass: 76, viewFlags: 0x1, icon: icon,
                                               viewBounds: {left: 4, top: 2, right: 20, bottom: 14}});
                     AddArraySlot(children, {viewClass: 98, viewFlags: 0x1, viewJustify: 0x800030,
                                             viewFont: {family: 'vesk, face: 1, size: 10}, text: overview,
                                             viewBounds: {left: 24, top: 2, right: -4, bottom: 16}});
                     foreach child in itemChildren do AddArraySlot(children, child);
                     self.stepChildren := children
                   end};

// The root view's methods that are script code, not host functions: every view finds them through the
// root view's methods frame, which takes these functions as they are. `Open` opens through the host
// function; `Toggle` opens a frame without a shown view and closes one that is shown.
rootviewscriptmethods := {Open: func() :_Open(),
                          Toggle: func() if not viewCObject or not Visible(self) then :Open() else :Close(),
                          // The power switch asks the system to sleep: it powers off.
                          GotoSleep: func() FPowerOff(),
                          // A beam's connection request: no application takes beams yet.
                          IRConnectRequest: func() nil};

// The methods of the pick, clipboard and list views, which their protos inherit (the root view's
// methods are every view's, these only theirs): native functions of the view functions' section of the
// native table (section 35), each bound to its host function when called. Each is a plain native
// function object like any other, its class taken from one, holding the row's identifier (which reads
// as the integer section * 4096 + row) and the row's argument count.
viewclassmethods := call func() begin
  local made := func(row, argCount) begin
    local f := Clone(functions.Clone);
    SetLength(f, 3);
    f[1] := 35 * 4096 + row;
    f[2] := argCount;
    f
  end;
  {PickViewGetScollerValues: call made with (500, 0),
   PickViewScroll: call made with (501, 1),
   PickViewKeyDown: call made with (502, 2),
   ClipboardCommand: call made with (513, 1),
   AdjustParagraph: call made with (700, 4),
   ChildTemplateFromTopic: call made with (701, 1),
   CollapseTopic: call made with (702, 2),
   ExpandTopic: call made with (703, 2),
   FamilyBottom: call made with (704, 1),
   IsCollapsed: call made with (705, 1),
   ListBottom: call made with (706, 0),
   MakeDragRef: call made with (707, 1),
   MarkerBounds: call made with (708, 1),
   SetupVisibleChildren: call made with (709, 3),
   TopicBottom: call made with (710, 1),
   TopicIndexToView: call made with (711, 1),
   VisibleTopicIndex: call made with (712, 1)}
end with ();

// The root view's setup script: the root view takes the display's bounds as its own when it opens.
rootviewsetupformscript := func() self.viewBounds := displayParams.rootBounds;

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

// A drag item: the types it can be delivered as, the source's reference to the data, a label for
// clipboards and the context frame of the view holding the data when that is not the source.
canonicaldragitem := {types: nil, dragRef: nil, label: nil, view: nil};

// A selection in a paragraph: the offset and the length of the selected range (0 for a caret).
canonicalparacaretinfo := {offset: 0, length: 0};

// The pop-up picker: a pick view (class 91), visible and clickable, with plain item metrics; the
// pop-up functions give it its bounds and items. Once set up it is the root view's pop-up, which
// the keys reach, and it takes its keys through the pick view, whose methods it inherits.
protopicker := {_proto: @viewclassmethods,
                viewClass: 91, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 0, bottom: 0},
                pickTextItemHeight: 13, pickTopMargin: 2, pickBottomMargin: 2, pickLeftMargin: 4,
                pickRightMargin: 4, pickMarkWidth: 10, pickMaxWidth: 200, pickAutoClose: true,
                topItem: 0,
                viewSetupDoneScript: func() :SetPopup(),
                viewKeyDownScript: func(c, k) :PickViewKeyDown(c, k),
                SetScrollers: func() nil};

// The cell of a grid item that a pick reports: the item's index and the cell's column and row.
protogriditem := {index: 0, x: 0, y: 0};

// The font of a clipboard's label.
canonicalfontparms := {family: nil, size: 12, face: 0, pensize: 2};

// A clipboard view (class 101): visible, clickable and a clipboard, with the dragged items' types and
// data, the data image's rectangle and its pixels; it inherits the clipboard's methods.
starterclipboard := {_proto: @viewclassmethods,
                     viewClass: 101, viewFlags: 0x4000201, viewBounds: {left: 0, top: 0, right: 0, bottom: 0},
                     types: nil, data: nil, bounds: nil, bits: nil};

// The label of a clipboard whose data brings none.
dataname := "Data";

// The art of the effects, 1-bit bitmaps drawn here from simple shapes: the three clouds of a poof
// (89 by 54, growing puffs), the trash can the crumpled view flies into, and six crumpled balls.
// Each is a frame of `bounds` and `bits` (the 16-byte bits header, then rows of whole 32-bit words).
cloud1 := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  // One puff in the middle, its rim drawn.
  call bitmap with (89, 54, func(x, y) begin
    local d := (x - 44) * (x - 44) + 2 * (y - 27) * (y - 27);
    d >= 150 and d <= 260
  end)
end with ();
cloud2 := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  // Three puffs side by side, their rims drawn.
  call bitmap with (89, 54, func(x, y) begin
    local rim := func(cx, cy) begin
      local d := (x - cx) * (x - cx) + 2 * (y - cy) * (y - cy);
      d >= 180 and d <= 320
    end;
    call rim with (24, 30) or call rim with (44, 22) or call rim with (64, 30)
  end)
end with ();
cloud3 := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  // Five puffs breaking up: their rims dotted.
  call bitmap with (89, 54, func(x, y) begin
    local rim := func(cx, cy) begin
      local d := (x - cx) * (x - cx) + 2 * (y - cy) * (y - cy);
      d >= 120 and d <= 200
    end;
    (x + y) mod 2 = 0 and (call rim with (14, 27) or call rim with (30, 14) or call rim with (44, 36)
                             or call rim with (58, 14) or call rim with (74, 27))
  end)
end with ();

// The trash can, 24 by 32: a lid with a handle over a ribbed bin.
trashbitmap := call func() begin
  local masks := [128, 64, 32, 16, 8, 4, 2, 1];
  local w := 24;
  local h := 32;
  local rowBytes := 4;
  local bits := MakeBinary(16 + rowBytes * h, 'bits);
  for i := 0 to 15 do StuffByte(bits, i, 0);
  StuffByte(bits, 5, rowBytes); StuffByte(bits, 13, h); StuffByte(bits, 15, w);
  local pixel := func(x, y)
    (y <= 1 and x >= 9 and x <= 14) or (y = 2 and (x = 9 or x = 14)) or (y >= 3 and y <= 5)
    or (y >= 6 and (x = 2 or x = 21 or y = 31 or ((x = 7 or x = 11 or x = 16) and y >= 9 and y <= 28)));
  for y := 0 to h - 1 do
    for b := 0 to rowBytes - 1 do begin
      local byte := 0;
      for k := 0 to 7 do
        if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
      StuffByte(bits, 16 + y * rowBytes + b, byte)
    end;
  {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
end with ();

// The crumpled view in flight: six balls of 16 by 16, each with its crease turned a little further.
crumplebitmaps := call func() begin
  local masks := [128, 64, 32, 16, 8, 4, 2, 1];
  local creases := [[1, 0], [2, 1], [1, 1], [1, 2], [0, 1], [-1, 1]];
  local sprites := Array(6, nil);
  for n := 0 to 5 do begin
    local bits := MakeBinary(16 + 4 * 16, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 5, 4); StuffByte(bits, 13, 16); StuffByte(bits, 15, 16);
    local a := creases[n][0];
    local c := creases[n][1];
    for y := 0 to 15 do
      for b := 0 to 3 do begin
        local byte := 0;
        for k := 0 to 7 do begin
          local x := b * 8 + k;
          local d := (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15);
          local crease := a * (2 * x - 15) - c * (2 * y - 15);
          if x < 16 and ((d >= 140 and d <= 225) or (d < 140 and crease >= -2 and crease <= 2)) then
            byte := byte + masks[k]
        end;
        StuffByte(bits, 16 + y * 4 + b, byte)
      end;
    sprites[n] := {bounds: {left: 0, top: 0, right: 16, bottom: 16}, bits: bits}
  end;
  sprites
end with ();

// A key command that blocks the commands of its keystroke further along the key chain: it names no
// message, and its character and modifiers are set when it is made.
canonicalkeycommand := {char: nil, modifiers: nil, keyMessage: nil};

// A group of the key help: its category text and the key commands shown under it.
canonicalkeycommandcategory := {category: nil, keyCommands: nil};

// The category of key commands that name none.
othercategoryname := "Other";

// The modifier keys' icons that the key help slip draws before a command's key: 1-bit bitmaps 7 high
// (command, shift and option 9 wide, control 5), each row given as its pixels read left to right.
//   command      shift        option       control
//   ##.....##    ....#....    ###..####    ..#..
//   #.#...#.#    ...#.#...    ...#.....    .#.#.
//   .#######.    ..#...#..    ...#.....    #...#
//   ..#...#..    .#.....#.    ....#....    .....
//   .#######.    ###...###    ....#....    .....
//   #.#...#.#    ..#...#..    .....#...    .....
//   ##.....##    ..#####..    .....####    .....
commandkeyicon := call func(w, rows) begin
  local bits := MakeBinary(16 + 4 * 7, 'bits);
  for i := 0 to 16 + 4 * 7 - 1 do StuffByte(bits, i, 0);
  StuffByte(bits, 5, 4); StuffByte(bits, 13, 7); StuffByte(bits, 15, w);
  for y := 0 to 6 do begin
    local v := rows[y];
    for k := 1 to 16 - w do v := v * 2;
    StuffByte(bits, 16 + y * 4, v div 256);
    StuffByte(bits, 17 + y * 4, v mod 256)
  end;
  {bounds: {left: 0, top: 0, right: w, bottom: 7}, bits: bits}
end with (9, [387, 325, 254, 68, 254, 325, 387]);
shiftkeyicon := call func(w, rows) begin
  local bits := MakeBinary(16 + 4 * 7, 'bits);
  for i := 0 to 16 + 4 * 7 - 1 do StuffByte(bits, i, 0);
  StuffByte(bits, 5, 4); StuffByte(bits, 13, 7); StuffByte(bits, 15, w);
  for y := 0 to 6 do begin
    local v := rows[y];
    for k := 1 to 16 - w do v := v * 2;
    StuffByte(bits, 16 + y * 4, v div 256);
    StuffByte(bits, 17 + y * 4, v mod 256)
  end;
  {bounds: {left: 0, top: 0, right: w, bottom: 7}, bits: bits}
end with (9, [16, 40, 68, 130, 455, 68, 124]);
optionkeyicon := call func(w, rows) begin
  local bits := MakeBinary(16 + 4 * 7, 'bits);
  for i := 0 to 16 + 4 * 7 - 1 do StuffByte(bits, i, 0);
  StuffByte(bits, 5, 4); StuffByte(bits, 13, 7); StuffByte(bits, 15, w);
  for y := 0 to 6 do begin
    local v := rows[y];
    for k := 1 to 16 - w do v := v * 2;
    StuffByte(bits, 16 + y * 4, v div 256);
    StuffByte(bits, 17 + y * 4, v mod 256)
  end;
  {bounds: {left: 0, top: 0, right: w, bottom: 7}, bits: bits}
end with (9, [463, 32, 32, 16, 16, 8, 15]);
controlkeyicon := call func(w, rows) begin
  local bits := MakeBinary(16 + 4 * 7, 'bits);
  for i := 0 to 16 + 4 * 7 - 1 do StuffByte(bits, i, 0);
  StuffByte(bits, 5, 4); StuffByte(bits, 13, 7); StuffByte(bits, 15, w);
  for y := 0 to 6 do begin
    local v := rows[y];
    for k := 1 to 16 - w do v := v * 2;
    StuffByte(bits, 16 + y * 4, v div 256);
    StuffByte(bits, 17 + y * 4, v mod 256)
  end;
  {bounds: {left: 0, top: 0, right: w, bottom: 7}, bits: bits}
end with (5, [4, 10, 17, 0, 0, 0, 0]);

// The key help slip: a white, framed view that lists the key commands of the front-most view. A
// view's `_keyHelpOpenScript` opens it and its `_keyHelpCloseScript` closes it. Its set-up gathers the
// commands and gives it its bounds; `scrollers`, a gray strip at its right edge, shows when the list
// does not fit the screen (its own copy, so that the set-up can show it).
keyhelpslip := {viewClass: 74, viewFlags: 0x201, viewFormat: 0x151,
                viewBounds: {left: 0, top: 0, right: 0, bottom: 0}, viewFont: 9216,
                scrollers: {viewClass: 74, viewFlags: 0, viewFormat: 0x3, viewJustify: 0xE0,
                            viewBounds: {left: -7, top: 4, right: -3, bottom: -4}},
                viewSetupFormScript: func() begin
                  self.scrollers := Clone(scrollers);
                  KeyHelpSlipSetup()
                end,
                viewSetupChildrenScript: func() self.stepChildren := [scrollers],
                viewDrawScript: func() KeyHelpSlipDraw()};
// A group of reflowed items: a plain view (class 74), visible, centred, below the previous group and
// as large as its children, which are the items placed relative to it.
canonicalgroup := {viewClass: 74, viewFlags: 0x1, viewBounds: {left: 0, top: 0, right: 0, bottom: 0},
                   viewJustify: 0xA010, viewChildren: nil, viewLineSpacing: nil};

// The group that begins a page of reflowed items; the same slots.
canonicalfirstgroup := {viewClass: 74, viewFlags: 0x1, viewBounds: {left: 0, top: 0, right: 0, bottom: 0},
                        viewJustify: 0xA010, viewChildren: nil, viewLineSpacing: nil};

// The fonts that a set of items uses, as the reflow's preflight gathers them: family symbols, sizes,
// faces and the compact specs of the three, each listed once.
stylepreflight := {family: [], size: [], face: [], styles: []};

// The recognition of a reflowed paragraph: text, taken as words, letters, numbers and punctuation, or
// kept as ink words.
rcinkortext := {allowTextRecognition: true, doTextRecognition: true, wordsCursiveOption: true,
                lettersCursiveOption: true, numbersCursiveOption: true, punctuationcursiveoption: true,
                doInkWordRecognition: true, allowShapeRecognition: nil};

// The descriptions of a view's data that has no text: ink, and a drawn shape.
inkname := "Ink";
shapename := "Shape";
