// Styled text: the script forms of a paragraph's ruler and of one tab stop, cloned and filled in by
// the styled-text engine when a script reads a ruler.

// A ruler: justification ('left, 'right, 'center or 'full), the first line's indent, the left and
// right margins in pixels, the line spacing (1 single, each step half a line more) and the tab stops.
txcanonicalruler := {justification: 'left, indent: 0, leftMargin: 0, rightMargin: 0, lineSpacing: 1};
// A tab stop: its position in pixels and its kind ('left, 'right, 'center or 'decimalpoint).
txcanonicaltab := {value: 0, kind: 'left};

// The external form of a styled-text view with its characters in a string on the heap (`text`) or in a
// large binary on a store (`txText`); `txData` carries the chunk list and the saved line layout.
txexternalprototype := {text: nil, txData: nil, styles: nil, rulers: nil};
txexternalvboprototype := {txText: nil, txData: nil, styles: nil, rulers: nil};
// A range of a styled text read out by GetRangeData.
txlocalprototype := {text: nil, styles: nil, rulers: nil};
// A range of a styled-text view handed to and from scripts: its first and last offsets.
txrangeprototype := {first: 0, last: 0};
// The place of an offset in a styled-text view: the caret's top-left and the height of its line.
txchartopointresult := {x: 0, y: 0, lineHeight: 0};
// A picture standing in a styled text (a graphics run) in script form: its shape.
txgraphicsrunprototype := {class: 'graphics, shape: nil};
// What a styled-text view gives a clipboard or a drop for its dragged text: the text, its styles and
// rulers.
txclipboardprototype := {text: nil, styles: nil, rulers: nil};
// What it gives for a dragged picture: the picture made of its shape, or the shape itself; each with the
// bounds the dragged item had in the view.
canonicalpictdragdata := {icon: nil, viewBounds: nil};
canonicalshapedragdata := {shape: nil, viewBounds: nil};
// The sounds of a styled-text view: the tick of a hilite gesture as it starts selecting, and the puff
// of a scrub that deletes (the view system's poof effect plays it too). Their samples are made at build
// time by tools/sounds/clicks.py.
hilitesound := {_proto: @protosoundframe, samples: @product("sounds/hilite.samples", 'samples),
                compressionType: 6, dataType: 16};
poof := {_proto: @protosoundframe, samples: @product("sounds/poof.samples", 'samples), compressionType: 6,
         dataType: 16};
// The shape of something dropped into a styled-text view that is neither text nor a shape: a polygon's
// shape made from its points, ink as an ink shape as large as the view it was written in, a picture's
// own picture (pictures draw as shapes); anything else gives nil.
convertdroptoshape := func(type, data)
  if not IsFrame(data) then nil
  else if type = 'polygon and IsBinary(data.points) then MakeShape(data.points)
  else if type = 'ink and data.ink and IsFrame(data.viewBounds) then
    MakeInk(data.ink, 0, 0, data.viewBounds.right - data.viewBounds.left,
            data.viewBounds.bottom - data.viewBounds.top)
  else if type = 'picture then data.icon
  else nil;
// The methods of styled-text views, which their templates take as their proto: native functions of the
// styled-text view's section of the native table (section 46), each bound to its host function when
// called, made as the view classes' methods are (romsrc/views.vs).
txviewmethods := call func() begin
  local made := func(row, argCount) begin
    local f := Clone(functions.Clone);
    SetLength(f, 3);
    f[1] := 46 * 4096 + row;
    f[2] := argCount;
    f
  end;
  {GetCountCharacters: call made with (0, 0),
   SetHiliteRange: call made with (1, 3),
   GetHiliteRange: call made with (2, 0),
   GetContinuousRun: call made with (3, 0),
   ShowRuler: call made with (4, 1),
   HideRuler: call made with (5, 0),
   UpdateRulerInfo: call made with (6, 1),
   IsRulerShown: call made with (7, 0),
   Externalize: call made with (8, 0),
   Internalize: call made with (9, 1),
   IsModified: call made with (10, 0),
   GetRangeData: call made with (11, 2),
   Replace: call made with (12, 3),
   ReplaceAll: call made with (13, 4),
   GetWordRange: call made with (14, 1),
   GetLineRange: call made with (15, 1),
   GetParagraphRange: call made with (16, 1),
   PointToChar: call made with (17, 1),
   CharToPoint: call made with (18, 1),
   Scroll: call made with (19, 1),
   GetScrollValues: call made with (20, 0),
   GetTotalHeight: call made with (21, 0),
   GetTotalWidth: call made with (22, 0),
   GetTextViewRect: call made with (23, 0),
   ViewFindString: call made with (24, 3),
   GetCountPages: call made with (25, 0),
   InsertPageBreak: call made with (26, 1),
   SetStore: call made with (27, 1),
   SetGeometry: call made with (28, 4),
   SetDrawOrigin: call made with (29, 1),
   Cut: call made with (30, 0),
   SetReadOnly: call made with (31, 1),
   FinderFindString: call made with (32, 4),
   FinderGetRangeText: call made with (33, 1),
   FinderGetCountCharacters: call made with (34, 0),
   Copy: call made with (35, 0),
   Paste: call made with (36, 0),
   Clear: call made with (37, 0),
   ChangeRangeRuns: call made with (38, 4),
   ChangeRangeRulers: call made with (39, 3)}
end with ();

// The ruler bar: the spacing number's format and the fonts of the measure and of the number.
linespacingfmtstr := "^0";
fontsystem9 := {family: 'vesk, face: 0, size: 9};
fontsystem10bold := {family: 'vesk, face: 1, size: 10};

// The ruler bar's 17 pictures, each a frame of `bounds` and `bits` (the 16-byte bits header, then rows
// of whole 32-bit words): 0-3 the justification icons (left, centre, right, full), 4-7 the tab markers
// (left, centre, right, aligned), 8-11 the new-tab icons, 12 the left margin marker, 13 the first-line
// indent marker, 14 the right margin marker, 15 line spacing down, 16 line spacing up. The icons fit the
// 16-pixel icons bar; the markers hang from the measure line of the 22-pixel tabs bar.
rulerpicts := call func() begin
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
  // Justification icons, 14 by 12: a frame with four lines of text set as the justification sets them.
  local just := func(kind) func(x, y) begin
    if x = 0 or x = 13 or y = 0 or y = 11 then return true;
    if y mod 2 = 1 or y < 3 or y > 9 then return nil;
    local len := if y = 9 then 6 else 10;
    if kind = 3 and y <> 9 then len := 10;
    local left := if kind = 0 or kind = 3 then 2 else if kind = 2 then 12 - len else (14 - len) div 2;
    x >= left and x < left + len
  end;
  // Tab markers, 9 by 9: a stem from the measure line and a foot that shows the kind.
  local marker := func(kind) func(x, y) begin
    if x = 4 and y < 6 then return true;
    if y < 6 or y > 7 then return nil;
    if kind = 0 then x >= 4
    else if kind = 1 then x >= 1 and x <= 7
    else if kind = 2 then x <= 4
    else (x >= 1 and x <= 7) or (y = 7 and (x = 7 or x = 8))
  end;
  // New-tab icons, 11 by 12: the marker in a frame.
  local newTab := func(kind) func(x, y) begin
    if x = 0 or x = 10 or y = 0 or y = 11 then return true;
    if x < 1 or y < 2 or x > 9 or y > 10 then return nil;
    call call marker with (kind) with (x - 1, y - 2)
  end;
  [call bitmap with (14, 12, call just with (0)),
   call bitmap with (14, 12, call just with (1)),
   call bitmap with (14, 12, call just with (2)),
   call bitmap with (14, 12, call just with (3)),
   call bitmap with (9, 9, call marker with (0)),
   call bitmap with (9, 9, call marker with (1)),
   call bitmap with (9, 9, call marker with (2)),
   call bitmap with (9, 9, call marker with (3)),
   call bitmap with (11, 12, call newTab with (0)),
   call bitmap with (11, 12, call newTab with (1)),
   call bitmap with (11, 12, call newTab with (2)),
   call bitmap with (11, 12, call newTab with (3)),
   // The left margin marker, 7 by 5: a triangle pointing up; the indent and right margin markers, a
   // triangle pointing down.
   call bitmap with (7, 5, func(x, y) abs(x - 3) <= y),
   call bitmap with (7, 5, func(x, y) abs(x - 3) <= 4 - y),
   call bitmap with (7, 5, func(x, y) abs(x - 3) <= 4 - y),
   // Line spacing down and up, 12 by 12: an arrow in a frame.
   call bitmap with (12, 12, func(x, y) x = 0 or x = 11 or y = 0 or y = 11
     or (x >= 5 and x <= 6 and y >= 2 and y <= 8) or (y >= 6 and y <= 9 and abs(2 * x - 11) <= 2 * (9 - y) + 1)),
   call bitmap with (12, 12, func(x, y) x = 0 or x = 11 or y = 0 or y = 11
     or (x >= 5 and x <= 6 and y >= 3 and y <= 9) or (y >= 2 and y <= 5 and abs(2 * x - 11) <= 2 * (y - 2) + 1))]
end with ();
