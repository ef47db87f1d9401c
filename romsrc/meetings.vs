// The queries and the prototype with which the date book finds meetings and makes the instances of
// repeating ones.

// The query of the meetings soup for the meetings that start in a range of dates; a clone gets the
// range's beginKey and endExclKey.
datequeryspec := {type: 'index, indexPath: 'mtgStartDate, beginKey: 0, endExclKey: nil};

// The query of the repeating meetings soup, by the date on which each stops repeating.
repeatqueryspec := {type: 'index, indexPath: 'mtgStopDate, beginKey: 0};

// The prototype of one occurrence of a repeating meeting.
protoinstanceofrepeatingmeeting := {viewStationery: 'RepeatingMeeting, class: 'meeting, mtgStartDate: nil,
                                    repeatTemplate: nil};
