// Printer installation: the one call by which an embedding host turns network printing on (the IPP
// service and driver classes, the PCL driver's IPP hooks, the script functions of the default IPP
// printer, the two generic IPP printers offered, and the network printers' script functions), and the
// printer frames' URIs that the drivers look up at every job. The command-line program calls none of it.
#pragma once

#include <string>

#include "objects/RefHandles.h"

class TPrinterBase;

// How long a job waits for a printer it looks for by name, and the longest service name looked for.
constexpr long kPrinterResolveWaitMs = 4000;
constexpr size_t kPrinterServiceNameLength = 63;
class TOptionArray;
class ThpPCL;

// Installs everything; no result.
void HostInstallIPPPrinters();
// Appends the two IPP printer frames to AvailablePrinters, once it has done so successfully.
void AddIPPPrinters();
Ref MakePrinterFrame(const char* name, const char* driverName, const char* imagingName, long letterBottom,
                     long top, long left, long model);
Ref MakeBounds(long right, long bottom);
// The network printers' script functions, then the panel: its source compiled and run, its value kept as
// |NetworkPrinters:host| and sent Start; a panel that does not start is reported on standard error.
void HostInstallNetworkPrinters();
// The panel's VeltorScript source (printing/network/NetworkPrintersPanel.vs, embedded at build time).
extern const char kNetworkPrintersPanelSource[];
// A native function object of argCount arguments as the global function name.
void DefineGlobalFunction(const char* name, void* function, long argCount);

// The URI of a printer frame this system made: its hostService looked up among the found printers
// (searching and waiting up to 4 s when it is not known yet), else its hostURI. The wait gives up the
// print task's control through printer (the kernel's sleep when there is none).
bool HostPrinterFrameURI(const RefVar& printerFrame, char* out, unsigned long capacity,
                         TPrinterBase* printer = nullptr);

// The print task's wait of a number of milliseconds: the world's control given up through the printer
// (context) in a fork world, else the kernel's sleep.
void PrintTaskWait(void* printer, long milliseconds);

// The PCL driver's IPP hooks: the options of a job to the "IPP printer (HP PCL)" frame, and its result.
bool IPPServiceForPCL(ThpPCL* driver, TOptionArray* options);
long IPPResultForPCL(ThpPCL* driver, long result);

// A script string as UTF-8, at most limit characters; a host UTF-8 text as a script string.
std::string UTF8OfString(Ref string, size_t limit);
Ref StringOfUTF8(const char* text);
