// Undoable edit commands on a styled document: each performs its change once through the engine root,
// then undoes and redoes it any number of times from the old and new contents it keeps in private
// streams (local container form). Typing is one command that grows key by key. A command that fails
// is dead and runs no more; lack of memory for undo data never prevents the edit itself.
#pragma once

#include "text/engine/Dazidizivi.h"

class TXStream;

// Command kinds.
constexpr int kTXCommandTyping = 1;
constexpr int kTXCommandRuns = 2;
constexpr int kTXCommandRulers = 3;
constexpr int kTXCommandMove = 4;
constexpr int kTXCommandReplace = 5;

// Command states.
constexpr unsigned char kTXCommandNew = 0;
constexpr unsigned char kTXCommandDone = 1;
constexpr unsigned char kTXCommandUndone = 2;
constexpr unsigned char kTXCommandDead = 4;

// `NewKey`'s answer when the command takes no more keys: the caller starts a new key command.
constexpr long kTXKeyNeedsNewCommand = 3;

class TXCommand {
 public:
  TXCommand() = default;
  virtual ~TXCommand() = default;
  TXCommand(const TXCommand&) = delete;
  TXCommand& operator=(const TXCommand&) = delete;

  virtual long DoIt(int* changes) = 0;
  virtual long UndoIt(int* changes) = 0;
  virtual long RedoIt(int* changes) = 0;

  void ITXCommand(Dazidizivi* root, int kind);
  // Does, undoes or redoes by the state; an error kills the command. changes may be null.
  long Execute(int* changes);

  int Kind() const { return fKind; }
  unsigned char State() const { return fState; }
  unsigned char CanUndo() const { return fCanUndo; }

 protected:
  Dazidizivi* fRoot = nullptr;
  int fKind = 0;
  unsigned char fCanUndo = 0;
  unsigned char fState = kTXCommandNew;
};

class TXEditCommand : public TXCommand {
 public:
  ~TXEditCommand() override;

  long DoIt(int* changes) override;
  long UndoIt(int* changes) override;
  long RedoIt(int* changes) override;
  virtual long DoMainAction();
  virtual void GetUndoParams(unsigned char* params);
  virtual long SaveUndoContainer(unsigned char params);
  virtual void UndoHilite(unsigned char redraw);
  virtual long SaveRedoContainer();
  virtual void RedoHilite(unsigned char redraw);
  virtual TXStream* CreateUndoRedoStream(const TXOffsetRange& range, unsigned char params);
  virtual TXStream* GetContainerStream(TXOffsetRange* range, unsigned char params);
  virtual void FreeContainerStream(TXStream* stream);

  // The range is the selection. 0, or the error of saving undo data; noUndo (may be null) says that
  // the command runs without undo because memory ran out.
  long ITXEditCommand(Dazidizivi* root, int kind, unsigned char* noUndo);
  // Kinds 2 and 3: the values (owned from now on) are applied to range with how.
  long ITXEditCommand(Dazidizivi* root, int kind, TXAttrValues* values, long how, const TXOffsetRange& range,
                      unsigned char* noUndo);

  const TXOffsetRange& Range() const { return fRange; }
  const TXOffsetPos& After() const { return fAfter; }

 protected:
  long SaveUndoData(unsigned char* noUndo);
  void RulerSpan(long offset, TXOffsetRange* span);
  // Replaces span from a local container on stream (rewound), or deletes it when there is no stream.
  long ReplaceFromStream(const TXOffsetRange& span, TXStream* stream);
  // Hides the selection and answers its state before.
  unsigned char HideHilite();
  void RestoreHilite(unsigned char state, long result);

  TXAttrValues* fValues = nullptr;
  long fHow = 0;
  TXOffsetRange fRange;
  TXOffsetRange fUndoRange;
  TXOffsetRange fRedoRange;
  TXOffsetPos fAfter;
  unsigned char fUndoParams = 0;
  TXStream* fUndoStream = nullptr;
  unsigned char fNoUndoData = 0;
  TXStream* fRedoStream = nullptr;
  TXStream* fUndoRulerStream = nullptr;
  TXStream* fRedoRulerStream = nullptr;
};

class TXKeyCommand : public TXEditCommand {
 public:
  static constexpr long kFirstDeletionUnset = 0x7FFFFFFF;

  long DoIt(int* changes) override;
  long UndoIt(int* changes) override;
  long SaveUndoContainer(unsigned char params) override;
  void UndoHilite(unsigned char redraw) override;
  void RedoHilite(unsigned char redraw) override;
  virtual int AcceptKey(unsigned int keyFlags);
  virtual long AddKey(const unsigned short* chars, long count, long modifiers, unsigned int keyFlags, void*);

  // Starts done (dead when memory for the undo data ran out); the key itself follows with `NewKey`.
  long ITXKeyCommand(Dazidizivi* root, const unsigned short* chars, long count, unsigned int keyFlags,
                     unsigned char* noUndo);
  // `AddKey`'s answer (1: the command became empty), or 3 when the key needs a new command.
  long NewKey(const unsigned short* chars, long count, long modifiers, unsigned int keyFlags, void* context);

  const TXOffsetPos& FirstDeletion() const { return fFirstDeletion; }

 private:
  unsigned char fFirstKey = 1;
  unsigned char fUndone = 0;
  TXOffsetPos fFirstDeletion;
};

class TXMoveTextCommand : public TXEditCommand {
 public:
  long DoIt(int* changes) override;
  long UndoIt(int* changes) override;
  long RedoIt(int* changes) override;
  void GetUndoParams(unsigned char* params) override { *params = 0; }

  long ITXMoveTextCommand(Dazidizivi* root, const TXOffsetRange& source, TXOffsetPos destination,
                          unsigned char copy);

  const TXOffsetRange& Source() const { return fSource; }
  const TXOffsetPos& Destination() const { return fDestination; }

 private:
  TXOffsetRange fSource;
  TXOffsetPos fDestination;
  unsigned char fCopy = 0;
};

class TXReplaceTextCommand : public TXEditCommand {
 public:
  long DoMainAction() override;
  void GetUndoParams(unsigned char* params) override;

  // params are not owned and must outlive the command's first execution.
  long ITXReplaceTextCommand(Dazidizivi* root, const TXOffsetRange& range, TXReplaceParams* params,
                             unsigned char* noUndo);

 private:
  TXOffsetRange fReplaceRange;
  TXReplaceParams* fParams = nullptr;
};
