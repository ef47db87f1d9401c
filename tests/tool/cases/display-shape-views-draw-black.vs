// Polygon views draw their shapes in black with their own pen size, whatever the views drawn before them
// left in the port: one on the root view (filled white) and one inside a view filled gray.
root := GetRoot();
AddStepView(root, {viewClass: 82, viewFlags: 1, viewFormat: 0x200, viewBounds: RelBounds(4, 4, 50, 40),
                   points: ArrayToPoints([4, 4, 0, 0, 40, 10, 20, 36, 0, 0])});
AddStepView(root, {viewClass: 74, viewFlags: 1, viewFormat: 0x3, viewBounds: RelBounds(60, 4, 60, 80),
                   stepChildren: [{viewClass: 82, viewFlags: 1, viewFormat: 0x100,
                                   viewBounds: RelBounds(4, 4, 50, 70),
                                   points: ArrayToPoints([4, 3, 0, 0, 60, 40, 0, 0])}]});
RefreshViews();
Print([ScreenPixel(4, 4), ScreenPixel(64, 8), ScreenPixel(84, 34)]);
