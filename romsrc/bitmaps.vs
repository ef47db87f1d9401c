// Bitmaps for scripts: the frames that MakeBitmap and GetBitmapInfo clone.

// A bitmap made by MakeBitmap: its class; `bounds` and `data` are added to each clone.
canonicalbitmapshape := {class: 'bitmap};

// The description GetBitmapInfo answers, in the order it fills the slots.
canonicalbitmapinfo := {store: nil, compandername: nil, companderdata: nil, bits: nil, bitsBounds: nil,
                        rowbytes: 0, depth: 1, scanOffset: 28, resolution: nil, bounds: nil};
