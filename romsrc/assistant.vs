// The assistant's knowledge: its class hierarchy of actions and objects, its built-in task templates,
// the phrase lexicon of the ROM's phrase dictionary and the short word lists that the request parser
// consults. A class names its parent in `isa` (a symbol naming a slot of `assistframes`, NIL at a
// root) and the words that name it in `Lexicon`. A task template names the action it carries out
// (`primary_act`) and the classes of the things it takes (`signature`), with one precondition slot for
// each of them.

// The hierarchy, the templates and the prototypes of the parser's frames.
assistframes := {
  task_list: [@calltask, @faxtask, @meettask, @mealtask, @remindtask, @findtask, @printtask, @abouttask,
              @defaulttask],
  default_task: @defaulttask,
  about_task: @abouttask,
  // The prototype of one request's entries frame (its exception marks, one for each word of
  // umexceptions, and the people and places the card file found) and of the frame of what matched.
  entries: {exception: nil, person: nil, places: nil, personadded: nil, placeadded: nil},
  matched: {person: nil, places: nil},
  // What a lexical item (a date, a time, a phone number, a number) is cloned from.
  lexical: {isa: nil, value: nil},
  // The classes that the special dictionaries' words are kinds of.
  // Classes with the same parent tell themselves apart by their words: two classes with the same
  // `isa` and the same `Lexicon` are kinds of each other.
  Date: {isa: 'when_obj, Lexicon: ["date"]},
  Time: {isa: 'when_obj, Lexicon: ["time"]},
  parsed_phone: {isa: 'what_obj, Lexicon: ["phone number"]},
  parsed_number: {isa: 'what_obj, Lexicon: ["number"]},
  // Actions.
  action: {isa: nil, Lexicon: ["action"]},
  call_act: {isa: 'action, Lexicon: ["call", "phone", "ring"], meta_level: nil},
  fax_act: {isa: 'action, Lexicon: ["fax"], meta_level: nil},
  schedule_act: {isa: 'action, Lexicon: ["schedule"], meta_level: nil},
  meet_act: {isa: 'schedule_act, Lexicon: ["meet", "meeting", "see"], meta_level: nil},
  meal_act: {isa: 'meet_act, Lexicon: ["meal"], meta_level: nil},
  breakfast_act: {isa: 'meal_act, Lexicon: ["breakfast"], meta_level: nil},
  lunch_act: {isa: 'meal_act, Lexicon: ["lunch"], meta_level: nil},
  dinner_act: {isa: 'meal_act, Lexicon: ["dinner"], meta_level: nil},
  remind_act: {isa: 'action, Lexicon: ["remind", "remember", "todo"], meta_level: true},
  find_act: {isa: 'action, Lexicon: ["find", "look for", "search"], meta_level: nil},
  print_act: {isa: 'action, Lexicon: ["print"], meta_level: nil},
  about_act: {isa: 'action, Lexicon: ["about", "help"], meta_level: nil},
  // Objects.
  user_obj: {isa: nil, Lexicon: ["thing"]},
  who_obj: {isa: 'user_obj, Lexicon: ["who"]},
  person: {isa: 'who_obj, Lexicon: ["person", "someone"]},
  // What a card can name: a company, an affiliate's name, a group and a title are people; a custom
  // field is a place.
  company: {isa: 'person, Lexicon: ["company"]},
  affiliate: {isa: 'person, Lexicon: ["affiliate"]},
  group: {isa: 'person, Lexicon: ["group"]},
  title: {isa: 'person, Lexicon: ["title"]},
  custom: {isa: 'where_obj, Lexicon: ["custom"]},
  // The words that open a salutation ("Dear Anna,").
  salutationPrefix: {isa: 'user_obj, Lexicon: ["dear"]},
  what_obj: {isa: 'user_obj, Lexicon: ["what"]},
  when_obj: {isa: 'user_obj, Lexicon: ["when"]},
  where_obj: {isa: 'user_obj, Lexicon: ["where"]},
  place: {isa: 'where_obj, Lexicon: ["place"]},
  // A reference to a card that matched (its alias, what matched and where on the card), and the query
  // of the card file, whose words are the phrase's.
  iaref: {alias: nil, class: nil},
  umQuery: {type: 'words, words: nil}};

// The built-in task templates. Their postParse opens nothing: it keeps the filled template in the
// global `assistantParse`, where a script can read the parse.
calltask := {value: "Call", isa: 'task_template, primary_act: 'call_act, signature: ['who_obj, 'when_obj],
             preconditions: ['who, 'when], taskSlip: nil, postParse: @recordparse, score: 0};
faxtask := {value: "Fax", isa: 'task_template, primary_act: 'fax_act, signature: ['who_obj, 'what_obj],
            preconditions: ['who, 'what], taskSlip: nil, postParse: @recordparse, score: 0};
meettask := {value: "Meet", isa: 'task_template, primary_act: 'meet_act,
             signature: ['who_obj, 'when_obj, 'where_obj], preconditions: ['who, 'when, 'where],
             taskSlip: nil, postParse: @recordparse, score: 0};
mealtask := {value: "Meal", isa: 'task_template, primary_act: 'meal_act,
             signature: ['who_obj, 'when_obj, 'where_obj], preconditions: ['who, 'when, 'where],
             taskSlip: nil, postParse: @recordparse, score: 0};
remindtask := {value: "Remind", isa: 'task_template, primary_act: 'remind_act, signature: ['what_obj, 'when_obj],
               preconditions: ['what, 'when], taskSlip: nil, postParse: @recordparse, score: 0};
findtask := {value: "Find", isa: 'task_template, primary_act: 'find_act, signature: ['what_obj],
             preconditions: ['what], taskSlip: nil, postParse: @recordparse, score: 0};
printtask := {value: "Print", isa: 'task_template, primary_act: 'print_act, signature: ['what_obj],
              preconditions: ['what], taskSlip: nil, postParse: @recordparse, score: 0};
abouttask := {value: "About", isa: 'task_template, primary_act: 'about_act, signature: [], preconditions: [],
              taskSlip: nil, postParse: @recordparse, score: 0};
defaulttask := {value: "Default", isa: 'task_template, primary_act: nil, signature: [], preconditions: [],
                taskSlip: nil, postParse: @recordparse, score: 0};

// The phrase lexicon: element i lists the entries (symbols naming classes of `assistframes`) of the
// words whose attribute in the ROM's phrase dictionary (row 2) is i. tools/dictionaries builds that
// dictionary from this definition: one element a line, its words (lower case, single blanks) after
// "words:"; no word may appear twice.
romphrasallexicon := [
  ['call_act],       // words: "call" "phone" "ring"
  ['fax_act],        // words: "fax"
  ['meet_act],       // words: "meet" "meeting" "see"
  ['meal_act],       // words: "meal"
  ['breakfast_act],  // words: "breakfast"
  ['lunch_act],      // words: "lunch"
  ['dinner_act],     // words: "dinner"
  ['remind_act],     // words: "remind" "remember" "reminder" "todo"
  ['find_act],       // words: "find" "look for" "search"
  ['print_act],      // words: "print"
  ['about_act],      // words: "about" "help"
  ['person],         // words: "person" "someone"
  ['company],        // words: "company"
  ['place],          // words: "place"
  ['lunch_act, 'when_obj],  // words: "lunchtime"
  ['call_act, 'fax_act],    // words: "send"
  ['salutationPrefix]       // words: "dear" "hello" "hi"
];

// Date words that are also names: the first in a request is a name, a second one a date.
umexceptions := ["may", "april", "june", "august", "sun", "wed"];

// The characters that may end a salutation or an addressee ("Dear Anna,").
salutationsuffix := [",", ":", ";", "!", "."];

// Short words that never name a person, a place or a thing.
stopwordlist := ["an", "at", "by", "for", "from", "in", "into", "me", "my", "of", "on", "the", "to", "with",
                 "and", "or"];

// Words after which a place's name follows.
umplacehints := ["at", "in", "near"];

// The postParse of the built-in templates.
recordparse := func() vars.assistantParse := self;

// The name of the card file's soup.
cardfilesoupname := "Names";

// The labels shown for the phone classes of a card's numbers (the global `PhoneTypes`).
phonetypes := {phoneText: {homePhone: "Home", workPhone: "Work", faxPhone: "Fax", carPhone: "Car",
                           mobilePhone: "Mobile"}};

// The matcher, bound by the assistant's row 59 of the method table (section 41), as the method
// `IaAtWork` of a frame of its own: a plain native function object holding the row's identifier (the
// integer section * 4096 + row) and its argument count.
iamatcher := call func() begin
  local f := Clone(functions.Clone);
  SetLength(f, 3);
  f[1] := 41 * 4096 + 59;
  f[2] := 1;
  {IaAtWork: f}
end with ();

// The progress display of a parse: it runs the matcher and shows nothing. Its progress object is the
// matcher frame; tickling it and cancelling do nothing visible.
startiaprogress := func() @iamatcher:IaAtWork(@iamatcher);
tickleiaprogress := func(progress) nil;
iacancelalert := func() vars.assistantSaid := 'cancelled;

// The assistant slip that the root view's `assistant` names: its entry line holds the request; what it
// says to the user is kept in the global `assistantSaid`.
assistantslip := {viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 200, bottom: 40},
                  matchstring: nil, assistLine: nil,
                  Thinking: func() vars.assistantSaid := 'Thinking,
                  Duh: func(why) vars.assistantSaid := 'Duh,
                  DeferredRec: func() vars.assistantSaid := 'DeferredRec};
