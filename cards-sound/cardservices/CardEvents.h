// The script side of card services: the card event handler of the main world, which receives the card
// server's notices, talks back to the server and reaches the scripts through the global function
// HandleCardEvent; and the calls that pass card events to that function.
#pragma once

#include "base/Exceptions.h"
#include "base/List.h"
#include "cards-sound/cards/CardMessage.h"
#include "kernel/Events.h"
#include "objects/RefHandles.h"

// The event the main world gets for a new card that brought no store: class and id, the code 'card',
// a number word (the socket), then the four four-character card type codes (0 = none).
class TNewCardEvent : public TAEvent {
 public:
  unsigned long fCode = 0;
  unsigned long fNumber = 0;
  unsigned long fTypes[4] = {};
};

class TVeltCardEventHandler : public TAEventHandler {
 public:
  TVeltCardEventHandler();
  ~TVeltCardEventHandler();

  // Installs the handler for the event id and class in the current world and looks up the card
  // server's port ("cdsv"); the lookup's error (the handler then has no server port).
  long Init(unsigned long eventId, unsigned long eventClass);
  // Tells the card server that the script side takes card events (message 100 with the world's port);
  // the server then starts detecting cards.
  long ReadyToAcceptCardEvents();
  // A synchronous request to the server, its reply in `reply`; the send's error.
  long SendServer(unsigned long code, unsigned long socket, unsigned long argument, TCardMessage* reply);
  // Sends a record to the server: with a reply wanted, collected at the world's port (0); without,
  // one way (the send's error).
  long SendAyncServer(TCardAsyncMsg* record, bool withReply);
  static void ReplyServer(TCardMessage* record, unsigned long code, unsigned long socket, long result);

  // Sends the release request of an unmount: the callback is called with the request's result when
  // the server's reply comes back. The error of the initialisation or the send (nothing stays then).
  long SendUnmount(unsigned long socket, const RefVar& callback);

  // The server's notices 3, 51 and 105, passed to the scripts; each is answered with code 2. A 111
  // that is no reply to an unmount of this handler names no callback it holds: nothing runs and it
  // is not answered. An exception is reported (gCardEventExceptionNotify and the output translator).
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  // Replies to the requests sent asynchronously: an unmount's callback is called with the result, then
  // released with the request; an exception of the callback is reported after that.
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

  unsigned long ServerPort() const { return fServerPort; }
  long OutstandingUnmounts() const { return fUnmounts != nullptr ? fUnmounts->Count() : 0; }

 private:
  unsigned long fServerPort = 0;
  CList* fUnmounts = nullptr;  // TCardUnmountMsg records waiting for their replies
};

extern TVeltCardEventHandler* gCardEventHandler;
// How an exception in a card notice or an unmount's callback is shown to the user: the main world
// installs its exception notice (null: it is only given to the output translator).
extern void (*gCardEventExceptionNotify)(Exception* exception);

// Makes the card event handler of the current world: id 'cdsv' of class 'velt'. The server port
// lookup's error.
long HandleCardEvents();
// Deletes the handler (a world that ends).
void EndCardEvents();

// Calls HandleCardEvent(symbol, [arguments...]); its result. Exceptions of the script pass on.
Ref CallVSCardEventHandler(const RefVar& symbol, const RefVar& argument);
Ref CallVSCardEventHandler(const RefVar& symbol, const RefVar& argument1, const RefVar& argument2);
Ref CardEventPrompt(const RefVar& symbol, unsigned long socket);
Ref CardEventPrompt(const RefVar& symbol, unsigned long socket, long value);
Ref HandleWeirdCardEvent(const RefVar& symbol, unsigned long socket, const RefVar& object);
// 'WeirdCardInserted with [the event's number, the array of its non-zero card types as symbols].
Ref HandleNewCard(const TNewCardEvent& event);

// The symbol whose name is the four characters of the code, most significant byte first.
Ref FourCharToSymbol(unsigned long code);
