// The store interface's creation by name, its registration and the exception of store errors.
#include "stores/Store.h"

#include "base/Exceptions.h"
#include "stores/HostStore.h"
#include "stores/MuxStore.h"
#include "stores/PackageStore.h"
#include "stores/flash/FlashStore.h"

unsigned char gAskedForFlush = 0;

TStore* TStore::New(const char* implementationName) {
  return NewProtocolByName<TStore>("TStore", implementationName);
}

// Until this has run, `TStore::New` finds none of these classes by name.
void RegisterStoreImplementations() {
  TPackageStore::kClassInfo.Register();
  THostStore::kClassInfo.Register();
  TFlashStore::kClassInfo.Register();
  TMuxStore::kClassInfo.Register();
  TMuxStoreMonitor::kClassInfo.Register();
}

// The data pointer holds the code itself, not an address: a handler casts it back to an integer
// (-10617 stays -10617) and must not dereference it.
void ThrowOSErr(long error) {
  Throw(exStoreError, reinterpret_cast<void*>(static_cast<intptr_t>(error)), nullptr);
}

// One flag serves all stores, so passing 0 withdraws any earlier request.
void AskForFlush(unsigned char flag) {
  gAskedForFlush = flag;
}
