// In the booted world the notebook's toolbox has started the ink codec, its code books and the ink-word
// font: strokes made in a script compress to ink, which expands, splits and merges again.
b := MakeStrokeBundle([[10, 10, 40, 30], [10, 60, 40, 80, 40, 60]], 0);
f := CompressStrokes(b);
Print(IsBinary(f.ink));
info := GetInkWordInfo(f.ink);
Print([info.scale, info.origPenSize, info.origWidth > 40]);
Print(Length(ExpandInk(f, 0).strokes));
Print(PolyContainsInk(f));
parts := SplitInkAt(f, f.viewBounds.left + 40, 2);
Print(IsArray(parts) and IsFrame(MergeInk(parts[0], parts[1])));
"ink"
