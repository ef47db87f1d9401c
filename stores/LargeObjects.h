// The large-object calls that the object formats make. Large binaries live in the soup layer, which
// installs its implementation at start-up, so the store layer never links it. While none is installed
// no binary is a large binary, walks that only collect or skip large object ids still work, and every
// call that needs a large object throws "evt.ex.fr.store" -10412.
#pragma once

#include <string>

#include "objects/RefHandles.h"

class CDynamicArray;
class CPipe;
class TStoreWrapper;

class PLargeObjects {
 public:
  virtual ~PLargeObjects() = default;
  // A binary whose bytes are a large object of a store.
  virtual bool IsLargeBinary(Ref binary) = 0;
  virtual unsigned long LargeObjectId(const RefVar& binary) = 0;
  // The store wrapper the large object lives on, or null when unknown.
  virtual TStoreWrapper* GetStore(const RefVar& binary) = 0;
  // Whether the binary belongs to no entry yet, or to this one.
  virtual bool IsFreeOrSameEntry(const RefVar& binary, const RefVar& entry) = 0;
  virtual void SetEntry(const RefVar& binary, const RefVar& entry) = 0;
  virtual Ref DuplicateLargeBinary(const RefVar& binary, TStoreWrapper* target) = 0;
  virtual void CommitLargeBinary(const RefVar& binary) = 0;
  virtual Ref LoadLargeBinary(TStoreWrapper* wrapper, unsigned long id, long classReference) = 0;
  virtual void DeleteLargeBinary(TStoreWrapper* wrapper, unsigned long id) = 0;
  // Deletes the large objects of oldIds that newIds no longer holds.
  virtual void FinalizeLargeObjectWrites(TStoreWrapper* wrapper, CDynamicArray* oldIds,
                                         CDynamicArray* newIds) = 0;

  // The streamed format carries large binaries whole. What a stream of one holds: the bytes its
  // large object's stream will take, its compander's class name and its compander data.
  virtual void GetStreamInfo(const RefVar& binary, bool compressed, long* streamSize,
                             std::string* companderName, std::string* companderData) = 0;
  virtual void WriteStream(const RefVar& binary, CPipe& pipe, bool compressed) = 0;
  // Makes a large object on the store (a store frame) from streamSize bytes of the pipe, maps it and
  // answers its large binary of that class; a failure deletes what was made and throws "evt.ex.fr".
  virtual Ref CreateFromStream(const RefVar& store, CPipe& pipe, const RefVar& binaryClass, long streamSize,
                               const std::string& companderName, const std::string& companderData,
                               bool compressed) = 0;
  // A new uncompressed large binary of that class and size on the store.
  virtual Ref AllocateLargeBinary(const RefVar& store, const RefVar& binaryClass, long size) = 0;
};

// Installs the implementation (not owned); null uninstalls it.
void SetLargeObjects(PLargeObjects* largeObjects);
PLargeObjects* GetLargeObjects();
bool IsLargeBinary(Ref binary);
// The installed implementation; throws "evt.ex.fr.store" -10412 when there is none.
PLargeObjects& RequireLargeObjects();
