// The root view's methods are its 55 native methods, `Open` and `Toggle`, and the two that the system
// world's events send it (`GotoSleep`, `IRConnectRequest`); the pick, clipboard and
// list views' methods are a frame of their own (@84) that the pop-up picker and the clipboard inherit
// and a list view takes as its proto, and each is reached from the views that call it.
vars.names := ['PickViewGetScollerValues, 'PickViewScroll, 'PickViewKeyDown, 'ClipboardCommand,
               'AdjustParagraph, 'ChildTemplateFromTopic, 'CollapseTopic, 'ExpandTopic, 'FamilyBottom,
               'IsCollapsed, 'ListBottom, 'MakeDragRef, 'MarkerBounds, 'SetupVisibleChildren, 'TopicBottom,
               'TopicIndexToView, 'VisibleTopicIndex];
vars.root := GetRoot()._proto._proto;
Print(["root methods", Length(vars.root), HasSlot(vars.root, 'Open), HasSlot(vars.root, 'Toggle),
       HasSlot(vars.root, 'GotoSleep), HasSlot(vars.root, 'IRConnectRequest)]);
Print(["in the root's", foreach name in vars.names collect HasSlot(vars.root, name)]);
Print(["own frame", Length(@84), foreach name in vars.names collect IsFunction(@84.(name))]);
// The picker (@182) and the clipboard starter (@193) reach them through their proto.
Print(["picker", foreach name in vars.names collect {_proto: @182}.(name) = @84.(name)]);
Print(["clipboard", foreach name in vars.names collect {_proto: @193}.(name) = @84.(name)]);
// A pop-up's key script reaches its pick view: Escape closes the list.
vars.popup := GetRoot():DoPopup(["one", "two"], 10, 10, {pickCancelledScript: func() vars.cancelled := true});
RefreshViews();
Print(["popup open", GetPopup() <> nil]);
GetPopup():PickViewKeyDown($\u001B, 0);
Print(["after Escape", GetPopup(), vars.cancelled]);
