// A meeting on a day column (its slanted slider and its text), the meeting type registry of the
// root's calendar with entries that lack an icon or a shape, a meeting's icon, and a remote view that
// shows its hidden child at half size.
GetRoot().calendar := {meetingTypeRegistry: {
  meeting: {name: 'meeting, icon: 'meetingIcon, shape: 1}, todo: {name: 'todo, icon: 'todoIcon, shape: 2},
  cribNote: {name: 'cribNote, icon: 'noteIcon, shape: 3}, party: {name: 'party, icon: 'partyIcon, shape: 4},
  halfway: {name: 'halfway, icon: 'halfIcon}}};
foreach m in [{meetingType: 'party}, {meetingType: 'halfway, viewStationery: 'meeting},
              {mtgIconType: 'party, viewStationery: 'cribNote}, {viewStationery: nil},
              {repeatTemplate: {meetingType: 'party}}] do
  Print([GetMeetingTypeInfo(m).name, GetMeetingIcon(m)]);
vars.day := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(4, 4, 110, 150), viewFormat: 0x151,
             _parent: GetRoot(),
             viewChildren: [{viewClass: 95, viewFlags: 1, viewBounds: RelBounds(2, 20, 100, 60),
                             mtgStartDate: 600, mtgDuration: 60,
                             iconShape: {bounds: {left: 0, top: 0, right: 16, bottom: 12}},
                             viewChildren: [{viewClass: 96, viewFlags: 1, viewBounds: RelBounds(0, 0, 10, 60)},
                                            {viewClass: 98, viewFlags: 1, viewBounds: RelBounds(30, 0, 70, 14),
                                             text: "Lunch", viewFont: 9216}]}]};
vars.day:Open();
vars.remote := {viewClass: 88, viewFlags: 1, viewBounds: RelBounds(130, 4, 100, 100), viewFormat: 0x151,
                _parent: GetRoot(),
                viewChildren: [{viewClass: 74, viewFlags: 1, viewFormat: 0x151, viewBounds: RelBounds(0, 0, 200, 100),
                                viewChildren: [{viewClass: 98, viewFlags: 1, viewBounds: RelBounds(10, 10, 180, 20),
                                                text: "Seen from afar", viewFont: 9216}]}]};
vars.remote:Open();
vars.r := vars.remote;
Print(vars.r:ChildViewFrames()[0].viewFlags);
RefreshViews();
