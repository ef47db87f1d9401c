// Containers: sources and destinations of styled content organised as up to three values (the
// characters, the style runs, the rulers), and the generic import that copies whatever values one
// container offers into another. The standard container keeps its values in a stream; the local
// container keeps its objects there as in-process references (undo data only); the private container
// is a live span of one document. Operations return error codes; -102 means the value is not there
// and makes an import skip it.
#pragma once

#include <cstdint>

#include "text/engine/TXAttrObject.h"
#include "text/engine/TXChars.h"

class TXStream;
class TXObjectRange;
class TXFormatter;

constexpr unsigned long kTXTextType = TXCode("TEXT");

// Import type bits.
constexpr unsigned char kTXImportText = 1;
constexpr unsigned char kTXImportRuns = 2;
constexpr unsigned char kTXImportRulers = 4;
constexpr unsigned char kTXImportAll = 7;

struct TXContainerImportInfo {
  explicit TXContainerImportInfo(unsigned char wanted) : types(wanted) {}
  unsigned char types;  // in: the types wanted; out: the types imported
  long textCount = 0;
  long runCount = 0;
  long rulerCount = 0;
};

class TXContainer {
 public:
  explicit TXContainer(TXStream* stream = nullptr) : fStream(stream) {}
  virtual ~TXContainer() = default;
  TXContainer(const TXContainer&) = delete;
  TXContainer& operator=(const TXContainer&) = delete;

  virtual long BeginWrite() { return 0; }
  virtual long AppendNewValue(unsigned long type, long count);
  // Writes the characters to the stream, big-endian.
  virtual long WriteText(TXTextDescriptor* text);
  // With *addReference set the container adds its own reference; it may leave the flag set to say that
  // it kept none, so that the importer releases an object it owns.
  virtual long WriteObject(long index, TXAttrObject* object, long length, unsigned char* addReference) = 0;
  virtual long EndValueWrite() { return 0; }
  virtual long EndWrite(unsigned char abort, TXContainerImportInfo* info);
  virtual long FocusOnValue(unsigned long type);
  virtual long GetCountObjects(long* count) = 0;
  virtual long GetValueSize(long* size) = 0;  // bytes
  // A stream descriptor of the value's characters at the stream's position.
  virtual long AcquireTextDescriptor(TXTextDescriptor* text);
  virtual void ReleaseTextDescriptor(TXTextDescriptor*) {}
  // owned 1: the caller receives the object's reference.
  virtual long ReadObject(long index, TXAttrObject** object, long* length, unsigned char* owned) = 0;
  // The container's code for a value type, 0 when unsupported.
  virtual unsigned long ConvertValueType(unsigned long type) { return type; }
  virtual void SetStream(TXStream* stream) { fStream = stream; }

  long Import(TXContainer* source, TXContainerImportInfo* info);
  long ImportObjects(TXContainer* source, unsigned long type, long* count);
  long ImportText(TXContainer* source, long* count);
  // 1 text, 2 runs (3 when the runs are of a public run type, which bring their text), 4 rulers.
  unsigned char GetAvailTypes();
  long ConvertAndFocusOnValue(unsigned long type);

  TXStream* Stream() const { return fStream; }
  unsigned long CurrentType() const { return fCurrentType; }

 protected:
  TXStream* fStream;
  unsigned long fCurrentType = 0;
};

// The container stream (all numbers unsigned 32-bit big-endian, offsets from the base position, the
// stream's position when the container was made):
//
//   offset  size  field
//        0     4  number of values used, 0 to 3
//        4    12  value 0: type, object count, byte size
//       16    12  value 1: type, object count, byte size
//       28    12  value 2: type, object count, byte size
//       40        the values' data, in table order, each of its byte size
//
// A text value is its characters as 16-bit big-endian units; the form of an object value is the
// subclass's.
class TXStdContainer : public TXContainer {
 public:
  static constexpr long kMaxValues = 3;
  static constexpr long kHeaderSize = 40;

  explicit TXStdContainer(TXStream* stream);

  long BeginWrite() override;
  // A fourth value is refused (-102).
  long AppendNewValue(unsigned long type, long count) override;
  long WriteText(TXTextDescriptor* text) override;
  long WriteObject(long index, TXAttrObject* object, long length, unsigned char* addReference) override;
  long EndWrite(unsigned char abort, TXContainerImportInfo* info) override;
  // A stored table claiming more than three values is refused (-102) without reading past the table; a
  // value whose bytes pass the stream's end gives -8702.
  long FocusOnValue(unsigned long type) override;
  long GetCountObjects(long* count) override;
  long GetValueSize(long* size) override;
  void SetStream(TXStream* stream) override;

  virtual long WriteObjectData(TXAttrObject* object, long length, unsigned char* addReference) = 0;

  long ValueCount() const { return fValueCount; }

 protected:
  struct SValueEntry {
    unsigned long type;
    long count;
    long size;
  };
  long ReadTable();

  long fBase;
  long fValueCount = -1;  // -1 until the table has been read or begun
  long fCurrentIndex = -1;
  SValueEntry fTable[kMaxValues] = {};
};

// Objects as in-process references, per object: covered length (4 bytes, big-endian), then the 8-byte
// address of the object (host order), of which the container holds one reference. Only this process's
// own undo streams are read back: an address that no local container holds a reference to is refused
// (-8701), so a stream from anywhere else can never be taken for objects.
class TXLocalContainer : public TXStdContainer {
 public:
  using TXStdContainer::TXStdContainer;

  long WriteObjectData(TXAttrObject* object, long length, unsigned char* addReference) override;
  long ReadObject(long index, TXAttrObject** object, long* length, unsigned char* owned) override;
  long EndWrite(unsigned char abort, TXContainerImportInfo* info) override;
  // Releases the objects of 'txrn' (or, without it, of every registered public run type, the last
  // registered first) and of 'txrl'.
  virtual void FreeObjects();
  // Releases the objects of one value: 1 when the value exists.
  int FreeObjects(unsigned long type);
};

// A live span [start, start + length) of one document: read, it offers the span's characters, runs and
// rulers; written, it replaces the span. New runs and rulers are gathered apart and replace the span's
// only when the write ends without an abort.
class TXPrivateContainer : public TXContainer {
 public:
  TXPrivateContainer(long start, long length, TXObjectRange* runs, TXObjectRange* rulers, TXChars* chars,
                     TXFormatter* formatter);
  ~TXPrivateContainer() override;

  long AppendNewValue(unsigned long type, long count) override;
  long WriteText(TXTextDescriptor* text) override;
  long WriteObject(long index, TXAttrObject* object, long length, unsigned char* addReference) override;
  long EndValueWrite() override;
  long EndWrite(unsigned char abort, TXContainerImportInfo* info) override;
  long FocusOnValue(unsigned long type) override;
  long GetCountObjects(long* count) override;
  long GetValueSize(long* size) override;
  long AcquireTextDescriptor(TXTextDescriptor* text) override;
  long ReadObject(long index, TXAttrObject** object, long* length, unsigned char* owned) override;

 private:
  TXObjectRange* ListOf(unsigned long type) const;
  void DeleteNewLists();

  long fStart;
  long fLength;
  TXObjectRange* fRuns;
  TXObjectRange* fRulers;
  TXObjectRange* fNewRuns = nullptr;
  TXObjectRange* fNewRulers = nullptr;
  TXChars* fChars;
  TXFormatter* fFormatter;
  long fReadPosition;
  long fEndOffset = 0;
  unsigned char fPublicRuns = 0;
};
