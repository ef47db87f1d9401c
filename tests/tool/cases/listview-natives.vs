// Outlines in list views reached through their methods: the layout pass and its child templates, the
// bottoms of topics, families and the outline, collapsing and expanding with the children rebuilt,
// visible indexes, drag references, marker bounds, the template of a read-only topic and the errors
// of missing topics and bad slots. The screen at the end shows markers, check boxes and priority marks.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name,
    if IsFrame(CurrentException().data) then CurrentException().data.errorCode];
  Display(label & " => ");
  Print(r);
end);
DefGlobalFn('box, func(b) [b.left, b.top, b.right, b.bottom]);
DefGlobalFn('topic, func(level, text) {level: level, text: text,
                                          viewBounds: {left: 40, top: 0, right: 150, bottom: 16}});
vars.topics := [topic(1, "Groceries"), topic(2, "Milk"), topic(2, "Bread"), topic(3, "Rye"),
                topic(1, "Work"), topic(2, "Report")];
vars.topics[1].mtgDone := true;
vars.topics[4].source := nil;
// A list view takes its methods from the frame of the pick, clipboard and list views' methods (@84).
vars.list := {_proto: @84,
              viewClass: 99, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 160, bottom: 100},
              _parent: GetRoot(), topics: vars.topics, leftMarkGap: 18, rightMarkGap: 2,
              rightIndent: -4, topMargin: 1, listViewFlags: 2, canonicalParaTopic: @210,
              viewSetupChildrenScript: func() self.stepChildren := :SetupVisibleChildren(0, nil, nil)};
t("Open", func() vars.list:Open());
vars.l := vars.list;
t("children", func() Length(vars.l:ChildViewFrames()));
t("laid out", func() foreach t in vars.topics collect box(t.viewBounds));
t("TopicBottom", func() vars.l:TopicBottom(vars.topics[3]));
t("FamilyBottom 0", func() vars.l:FamilyBottom(0));
t("ListBottom", func() vars.l:ListBottom());
t("MarkerBounds 1", func() box(vars.l:MarkerBounds(vars.topics[1])));
t("MakeDragRef 1", func() begin local r := vars.l:MakeDragRef(1);
  [r.index, r.level, r.height, foreach c in r.topics collect c.viewBounds.top] end);
t("TopicIndexToView 4", func() vars.l:TopicIndexToView(4).text);
t("Collapse 2", func() vars.l:CollapseTopic(2, true));
t("IsCollapsed 2", func() vars.l:IsCollapsed(2));
t("Collapse 3 (hidden)", func() vars.l:CollapseTopic(3, nil));
t("Collapse 0", func() vars.l:CollapseTopic(0, true));
t("hide counts", func() foreach t in vars.topics collect t.hideCount);
t("children", func() Length(vars.l:ChildViewFrames()));
t("VisibleTopicIndex 3", func() vars.l:VisibleTopicIndex(3));
t("VisibleTopicIndex 4", func() vars.l:VisibleTopicIndex(4));
t("FamilyBottom 0", func() vars.l:FamilyBottom(0));
t("ListBottom", func() vars.l:ListBottom());
t("Expand 0", func() vars.l:ExpandTopic(0, true));
t("Expand last", func() vars.l:ExpandTopic(5, nil));
t("hide counts", func() foreach t in vars.topics collect t.hideCount);
t("read-only template", func() vars.l:ChildTemplateFromTopic(vars.topics[4]).viewFlags);
t("styled template", func()
  vars.l:ChildTemplateFromTopic({text: "x", styles: [1, 10240], viewBounds: nil}).viewFont);
t("one-element styles", func() vars.l:ChildTemplateFromTopic({text: "x", styles: [1]}));
t("all children", func() Length(vars.l:SetupVisibleChildren(1, true, nil)));
t("left without children", func() Length(vars.l:ChildViewFrames()));
t("RedoChildren", func() vars.l:RedoChildren());
t("no topics", func() {_proto: @84}:ListBottom());
vars.topics[0].level := 'deep;
t("bad level", func() vars.l:FamilyBottom(0));
vars.topics[0].level := 1;
vars.tasks := {_proto: @84,
               viewClass: 99, viewFlags: 0x201, viewBounds: {left: 0, top: 104, right: 160, bottom: 156},
               _parent: GetRoot(), leftMarkGap: 18, rightMarkGap: 2, rightIndent: -4, topMargin: 1,
               listViewFlags: 6, canonicalParaTopic: @210,
               topics: [topic(1, "Call"), topic(1, "Write"), topic(2, "Draft")],
               viewSetupChildrenScript: func() self.stepChildren := :SetupVisibleChildren(0, nil, nil)};
vars.tasks.topics[0].mtgPriority := 0;
vars.tasks.topics[1].mtgPriority := 1;
vars.tasks.topics[1].mtgDone := true;
t("Open tasks", func() vars.tasks:Open());
t("tasks laid out", func() foreach t in vars.tasks.topics collect box(t.viewBounds));
vars.short := {_proto: @84,
               viewClass: 99, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 160, bottom: 30},
               _parent: GetRoot(), leftMarkGap: 18, rightMarkGap: 2, topMargin: 1, minimalChildren: true,
               lastTopic: nil, canonicalParaTopic: @210,
               topics: foreach i in [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] collect topic(1, "Topic"),
               viewSetupChildrenScript: func() self.stepChildren := :SetupVisibleChildren(0, nil, nil)};
t("Open short", func() vars.short:Open());
t("short children", func() Length(vars.short:ChildViewFrames()));
t("short lastTopic", func() vars.short.lastTopic);
t("short ListBottom", func() vars.short:ListBottom());
t("close short", func() vars.short:close());
t("RefreshViews", func() RefreshViews());
