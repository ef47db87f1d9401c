// Shapes: the frames that the shape functions clone (each clone gets its own slots filled in), the
// font frame of text boxes, the description GetShapeInfo answers, the pens of animated strokes and the
// polygon view templates.

// Polygons: `data` is a polygonData binary (size, 0, bounding box, points).
canonicalpolygonshape := {class: 'polygon, data: nil};
// Regions: `data` is a regionData binary holding a region record.
canonicalregionshape := {class: 'region, data: nil};
// Recorded pictures: `bounds` a boundsRect binary, `data` the picture.
canonicalpictureshape := {class: 'picture, bounds: nil, data: nil};
// Text: `bounds` a boundsRect binary; `data` a string of class textData (one line on the bottom of the
// bounds) or TextBox (wrapped inside them).
canonicaltextshape := {class: 'text, bounds: nil, data: nil};
// Ink: `bounds` where it is drawn, `originalBounds` where it was written, `data` the ink.
canonicalinkshape := {class: 'ink, bounds: nil, originalBounds: nil, data: nil};

// The font frame of text boxes: size, face and family from the style's font, the colour from its
// text or fill pattern.
canonicalgrayfontspec := {size: 10, face: 0, family: 'vesk, color: nil};

// The description GetShapeInfo answers: the bounds, and by class the text, a line's ends or the
// quarter of a wedge's oval that holds its start angle.
canonicalshapeinfo := {bounds: nil, text: nil, start: nil, stop: nil, bitsBounds: nil};

// The pens drawn over animated strokes; element 2 is the pen used: an 8 by 8 picture of a pen nib
// (a painted tip at the top right and a shaft down to the bottom left), drawn with its bottom-left
// corner on the stroke.
gtpens := call func() begin
  local bytes := [0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08,
                  0x00, 0x11, 0x02, 0xFF,
                  0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08,
                  0x00, 0x31, 0x00, 0x00, 0x00, 0x05, 0x00, 0x03, 0x00, 0x08,
                  0x00, 0x20, 0x00, 0x02, 0x00, 0x06, 0x00, 0x07, 0x00, 0x01,
                  0x00, 0xFF];
  local picture := MakeBinary(Length(bytes), 'picture);
  for i := 0 to Length(bytes) - 1 do StuffByte(picture, i, bytes[i]);
  [nil, nil, {class: 'picture, bounds: {left: 0, top: 0, right: 8, bottom: 8}, data: picture}]
end with ();

// The templates of polygon views made from points (class 82): visible (1), framed with a two-pixel pen
// (viewFormat 0x200, the pen size in bits 8 to 11): `MakePolygonForm` writes every other pen size and
// keeps the template's for a pen of 2, so the template holds that pen. They take no pen input of their
// own: taps, double taps, presses and gestures over a shape or ink go to the edit view that holds it,
// which hands them to the child under the pen (a view taking taps would be found first, and its area
// would have no gestures). Recognized shapes get their `points`, and their bounds follow those points
// (8) whenever the shape changes; ink keeps its strokes elsewhere and has none.
starterpolygon := {viewClass: 82, viewFlags: 0x9, viewFormat: 0x200, points: nil};
starterink := {viewClass: 82, viewFlags: 0x1, viewFormat: 0x200};
