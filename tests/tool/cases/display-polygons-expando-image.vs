// What polygons and an expando view look like: a triangle and a line drawn with a pen 2 pixels wide
// (a one-point polygon and one whose size word passes its binary draw nothing), and the labels and
// values of an expando view with its split line left out and "-" for an empty value.
// A polygon binary of [v, h] points: its size word, then the points from byte 12, 16 bits each, written
// high byte first as scripts see shape data.
DefGlobalFn('poly, func(points, size) begin
  local length := 12 + 4 * Length(points);
  local b := MakeBinary(length, 'polygonShape);
  for i := 0 to length - 1 do StuffByte(b, i, 0);
  local word := func(at, v) begin
    local u := if v < 0 then v + 65536 else v;
    StuffByte(b, at, u div 256);
    StuffByte(b, at + 1, u mod 256)
  end;
  call word with (0, if size then size else length);
  for k := 0 to Length(points) - 1 do begin
    call word with (12 + 4 * k, points[k][0]);
    call word with (14 + 4 * k, points[k][1])
  end;
  b
end);
root := GetRoot();
AddView(root, {viewClass: 74, viewFlags: 1, viewBounds: {left: 4, top: 4, right: 60, bottom: 60},
               drawPenSizeX: 2, drawPenSizeY: 2,
               viewDrawScript: func() :DrawPolygons([poly([[0, 0], [0, 50], [50, 25], [0, 0]], nil),
                                                    poly([[20, 20]], nil),
                                                    poly([[40, 0], [40, 50]], 400),
                                                    poly([[54, 0], [54, 50]], nil)])});
AddView(root, {viewClass: 74, viewFlags: 1, viewBounds: {left: 64, top: 4, right: 124, bottom: 90},
               lineIndent: 10, numLines: 3, split: 1, indent: 24, lineHeight: 14, insertHeight: 8,
               empty: "-", target: {name: "Ann"}, labelStyle: 9216, textStyle: 9216,
               lines: [{setup1: func(t) "Nm", setup2: func(t) t.name},
                       {setup1: func(t) "No", setup2: func(t) "no"},
                       {setup1: func(t) "Ph", setup2: func(t) nil}],
               viewDrawScript: func() DrawExpando()});
foreach v in root:ChildViewFrames() do v:Dirty();
RefreshViews();
