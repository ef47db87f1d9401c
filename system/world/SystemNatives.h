// The system's script functions that report on the system itself: gestalt queries and script-defined
// gestalt records, the serial number, the boot-result marker files, heap statistics and reboot; and
// `RegisterSystemNatives`, which registers them with the battery and power natives in one fixed order.
// All of them answer NIL on failure; none needs a booted world.
#pragma once

#include "objects/Ref.h"

class RefVar;

// At most this many selectors registered from scripts are remembered.
constexpr long kMaxScriptGestaltSelectors = 32;
// Selectors of the system's own records, which the array form of FGestalt refuses.
constexpr unsigned long kFirstSystemGestaltSelector = 0x1000001;
constexpr unsigned long kLastSystemGestaltSelector = 0x2000000;

Ref FGetSerialNumber(const RefVar& receiver);
Ref FGestalt(const RefVar& receiver, const RefVar& selector);
Ref FRegisterGestalt(const RefVar& receiver, const RefVar& selector, const RefVar& typeSpec,
                     const RefVar& value, const RefVar& size);
Ref FReplaceGestalt(const RefVar& receiver, const RefVar& selector, const RefVar& typeSpec,
                    const RefVar& value, const RefVar& size);
Ref FBootSucceeded(const RefVar& receiver, const RefVar& ok);
Ref FGetHeapStats(const RefVar& receiver, const RefVar& options);
Ref FReboot(const RefVar& receiver);

void RegisterSystemNatives();
