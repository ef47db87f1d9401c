// Printer installation and the network printers' script functions. The name-binding functions the
// handheld's own printer chooser calls are answered from the DNS-SD printers of the one "Local network".
#include "printing/network/PrinterInstallation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "base/UTF8Codec.h"
#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/Functions.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/AppWorld.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "printing/PCLDriver.h"
#include "printing/Printer.h"
#include "printing/network/HostDNSSD.h"
#include "printing/network/HostIPPTool.h"
#include "printing/network/IPPClient.h"
#include "printing/network/IPPSocket.h"
#include "printing/network/NetworkPSDrivers.h"

namespace {

// Counts characters when the URI comes from a script and bytes when it comes from the environment
// variable.
constexpr size_t kDefaultPrinterLength = 511;
constexpr size_t kEntityLength = 255;
constexpr size_t kEntityTypeLength = 63;
// Stored as `prModel` in the PCL printer's frame. Both PCL hooks leave a driver alone when its
// printerModel is not this number.
constexpr long kIPPPCLModel = 100;
constexpr char kZoneName[] = "Local network";
constexpr char kPostScriptPrinterType[] = "Pressmere";

// Keeps AddIPPPrinters from appending its two frames again, as it is called at installation and on
// each HostSetIPPPrinter.
bool gIPPPrintersAdded = false;
// The PCL job that went over IPP: its driver and ticket.
ThpPCL* gPCLDriver = nullptr;
// Belongs to the job of gPCLDriver. There is one pair only, so a later PCL job replaces both.
unsigned long gPCLTicket = 0;

void SetSlot(const RefVar& frame, const char* tag, const RefVar& value) {
  RefVar name(Intern(tag));
  SetFrameSlot(frame, name, value);
}

// Has the shape of the resolver's wait callback and ignores its context. It serves the lookups
// made without a printer whose control could be released.
void KernelSleep(void*, long milliseconds) {
  Sleep(static_cast<unsigned long>(milliseconds) * kMilliseconds);
}

// ----- The script functions -----

Ref FHostSetIPPPrinter(const RefVar&, const RefVar& uri) {
  // Throws for anything but a string, so the stored default printer stays as it was.
  if (!IsString(uri.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAString, uri);
  HostSetIPPPrinter(UTF8OfString(uri.Get(), kDefaultPrinterLength).c_str());
  AddIPPPrinters();
  return TRUEREF;
}

Ref FHostIPPJobs(const RefVar&) {
  return MAKEINT(static_cast<long>(HostIPPJobsDone()));
}

Ref FHostIPPLastStatus(const RefVar&) {
  HostIPPResponse last;
  HostIPPLastJob(&last);
  return MAKEINT(static_cast<long>(last.ippStatus));
}

// Stands behind OpenCorlaTalk, CloseCorlaTalk and CorlaTalkOpenCount alike: there is no such
// network to open here, so each simply answers 0.
Ref FZero(const RefVar&) {
  return MAKEINT(0);
}

Ref FHaveZones(const RefVar&) {
  return TRUEREF;
}

Ref FGetMyZone(const RefVar&) {
  return MakeString(kZoneName);
}

Ref FGetZoneList(const RefVar&) {
  RefVar zones(MakeArray(0));
  RefVar zone(MakeString(kZoneName));
  AddArraySlot(zones, zone);
  return zones.Get();
}

Ref FNBPStart(const RefVar&, const RefVar& entity) {
  // The type of name:type@zone: after the first ":", up to the first "@".
  const std::string text = IsString(entity.Get()) ? UTF8OfString(entity.Get(), kEntityLength) : std::string();
  std::string type;
  // For "=:Pressmere@Local network" the text after the colon is "Pressmere@Local network", cut at
  // the "@" to "Pressmere". Without an "@" the rest is kept whole; without a colon the type stays
  // empty.
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    type = text.substr(colon + 1);
    type = type.substr(0, type.find('@'));
    if (type.size() > kEntityTypeLength) type.resize(kEntityTypeLength);
  }
  HostDNSSDStart();
  // The handle only tells the kind of search: 1 for exactly the PostScript type, 2 for the rest,
  // which then have no printers to list. The DNS-SD search is started in both cases.
  return MAKEINT(type == kPostScriptPrinterType ? 1 : 2);
}

bool IsPostScriptHandle(const RefVar& handle) {
  return ISINT(handle.Get()) && RINT(handle.Get()) == 1;
}

// Nothing is stored per handle: the count is taken afresh from the DNS-SD list, so it can differ
// from one call to the next while printers are still being found.
Ref FNBPGetCount(const RefVar&, const RefVar& handle) {
  long count = 0;
  HostDNSSDPrinter printer;
  if (IsPostScriptHandle(handle))
    for (int k = 0; HostDNSSDGet(k, &printer); ++k)
      count += printer.postScript != 0 ? 1 : 0;
  return MAKEINT(count);
}

Ref FNBPGetNames(const RefVar&, const RefVar& handle) {
  RefVar names(MakeArray(0));
  HostDNSSDPrinter printer;
  if (IsPostScriptHandle(handle)) {
    for (int k = 0; HostDNSSDGet(k, &printer); ++k) {
      // The same filter as in FNBPGetCount, so that count and names agree for an unchanged list.
      if (printer.postScript == 0) continue;
      RefVar name(StringOfUTF8(printer.name));
      AddArraySlot(names, name);
    }
  }
  return names.Get();
}

// Runs the script function FlushUserConfig when there is one. The handler catches what it throws,
// so the caller gets 0 either way. The DNS-SD search is not ended here.
Ref FNBPStop(const RefVar&, const RefVar&) {
  TExceptionHandler handler;
  handler.Run([] {
    RefVar function(GetFrameSlotRef(gFunctionFrame, Intern("FlushUserConfig")));
    if (NOTNIL(function.Get())) {
      RefVar none(MakeArray(0));
      DoBlock(function, none);
    }
  });
  return MAKEINT(0);
}

Ref FHostLookForPrinters(const RefVar&) {
  // Returns at once; a script then polls HostLookingForPrinters and reads HostFoundPrinters for
  // what has turned up.
  HostDNSSDStart();
  return TRUEREF;
}

Ref FHostLookingForPrinters(const RefVar&) {
  return HostDNSSDBusy() ? TRUEREF : NILREF;
}

Ref FHostFoundPrinters(const RefVar&) {
  RefVar list(MakeArray(0));
  HostDNSSDPrinter printer;
  // Lists printers of both kinds, unlike the name-binding functions, and leaves it to the script
  // to choose by the `postScript` and `pcl` slots.
  for (int k = 0; HostDNSSDGet(k, &printer); ++k) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "name", RefVar(StringOfUTF8(printer.name)));
    SetSlot(frame, "uri", RefVar(StringOfUTF8(printer.uri)));
    SetSlot(frame, "postScript", RefVar(printer.postScript != 0 ? TRUEREF : NILREF));
    SetSlot(frame, "pcl", RefVar(printer.pcl != 0 ? TRUEREF : NILREF));
    AddArraySlot(list, frame);
  }
  return list.Get();
}

}  // namespace

// ----- Text -----

std::string UTF8OfString(Ref string, size_t limit) {
  if (!IsString(string)) return {};
  RefVar held(string);
  const UniChar* chars = GetCString(held);
  std::string out;
  size_t count = 0;
  // The limit counts characters, not bytes or UTF-16 units: a surrogate pair moves `k` by two but
  // `count` by one. The result can therefore be up to four times as many bytes as the limit.
  for (size_t k = 0; chars[k] != 0 && count < limit; ++k, ++count) {
    uint32_t character = chars[k];
    // Looking one unit ahead stays inside the string, because the current unit is not the
    // terminating zero. The pair D83D DDA8, for instance, becomes U+1F5A8 and then the four bytes
    // F0 9F 96 A8.
    if (IsHighSurrogate(character) && IsLowSurrogate(chars[k + 1])) {
      character = JoinSurrogates(chars[k], chars[k + 1]);
      ++k;
    }
    unsigned char bytes[kUTF8MaxSequence];
    const long n = EncodeUTF8(character, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return out;
}

Ref StringOfUTF8(const char* text) {
  std::u16string units;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t length = std::strlen(text);
  for (size_t k = 0; k < length;) {
    uint32_t character = bytes[k];
    long used = 1;
    if (character >= 0x80) {
      // The decoder is given the bytes that remain, so a sequence cut off at the end is not read
      // past it.
      const long sequence = DecodeUTF8Sequence(bytes + k, length - k, &character);
      // A byte that starts no valid sequence is taken as the character of that number: a lone E9
      // becomes U+00E9. The loop so moves on by at least one byte and never gives up on a text.
      if (sequence > 0)
        used = sequence;
      else
        character = bytes[k];
    }
    UniChar pair[2];
    const long n = EncodeUTF16(character, pair);
    units.append(reinterpret_cast<const char16_t*>(pair), static_cast<size_t>(n));
    k += static_cast<size_t>(used);
  }
  return MakeString(reinterpret_cast<const UniChar*>(units.c_str()), static_cast<long>(units.size()));
}

// ----- Waiting and URIs -----

void PrintTaskWait(void* printer, long milliseconds) {
  const unsigned long ticks = static_cast<unsigned long>(milliseconds) * kMilliseconds;
  // Control can be released only with both a printer and a fork world; otherwise the task just
  // sleeps. The pointer must be a TPrinterBase, since it is cast without a check.
  if (printer != nullptr && GetForkWorld() != nullptr)
    PrReleaseControl(ticks, static_cast<TPrinterBase*>(printer));
  else
    Sleep(ticks);
}

bool HostPrinterFrameURI(const RefVar& printerFrame, char* out, unsigned long capacity,
                         TPrinterBase* printer) {
  // Once this test is passed, `out` is a terminated string on every return, and empty when the
  // result is false.
  if (out == nullptr || capacity == 0) return false;
  out[0] = '\0';
  if (!IsFrame(printerFrame.Get())) return false;
  // The service name is tried first, because resolving it gives the printer's present address.
  // Only when it is missing or cannot be resolved in time does the fixed `hostURI` count.
  Ref service = GetFrameSlotRef(printerFrame.Get(), Intern("hostService"));
  if (IsString(service)) {
    const std::string name = UTF8OfString(service, kPrinterServiceNameLength);
    HostDNSSDPrinter found{};
    const bool known =
        printer != nullptr
            ? HostDNSSDResolveWaiting(name.c_str(), &found, kPrinterResolveWaitMs, PrintTaskWait, printer)
            : HostDNSSDResolveWaiting(name.c_str(), &found, kPrinterResolveWaitMs, KernelSleep, nullptr);
    if (known) {
      std::snprintf(out, capacity, "%s", found.uri);
      return true;
    }
  }
  Ref uri = GetFrameSlotRef(printerFrame.Get(), Intern("hostURI"));
  if (!IsString(uri)) return false;
  // The limit is in characters, which can take several bytes each, so snprintf makes the final cut
  // to the buffer's size.
  const std::string text = UTF8OfString(uri, capacity - 1);
  std::snprintf(out, capacity, "%s", text.c_str());
  return out[0] != '\0';
}

// ----- The PCL driver over IPP -----

bool IPPServiceForPCL(ThpPCL* driver, TOptionArray* options) {
  // False, returned before anything is changed, means that this is not an IPP job. For an IPP job
  // the answer is true even after a failure, so the caller has to look at driverStatus for the
  // error.
  if (driver->printerModel != kIPPPCLModel) return false;
  TCMOServiceIdentifier service;
  service.fServiceId = kHostIPPService;
  driver->driverStatus = options->InsertOptionAt(0, &service);
  RefVar fields(driver->connect != nullptr ? driver->connect->fields.Get() : NILREF);
  RefVar frame(IsFrame(fields.Get()) ? GetFrameSlotRef(fields.Get(), Intern("printer")) : NILREF);
  char uri[256] = {};
  if (!HostPrinterFrameURI(frame, uri, sizeof uri, driver->printer)) uri[0] = '\0';
  // Recorded before the checks below, so that IPPResultForPCL recognises the driver even when one
  // of them fails.
  gPCLDriver = driver;
  gPCLTicket = HostIPPNewTicket();
  char pin[kHostTLSFingerprintSize] = {};
  // If the service option did not go in, the user is not asked about a certificate for a job that
  // cannot run.
  if (driver->driverStatus == 0) {
    RefVar name(IsFrame(frame.Get()) ? GetFrameSlotRef(frame.Get(), Intern("name")) : NILREF);
    // An empty URI stands for the default printer, so that one's certificate is checked, while the
    // job option below still carries the empty text.
    const char* checked = uri[0] != '\0' ? uri : HostIPPPrinter();
    driver->driverStatus = HostIPPCheckTrust(checked != nullptr ? checked : "", name,
                                             static_cast<TPrinter*>(driver->printer), pin);
    if (driver->driverStatus == 0) {
      THostIPPURIOption job(uri, gPCLTicket, pin);
      driver->driverStatus = options->InsertOptionAt(1, &job);
    }
  }
  return true;
}

long IPPResultForPCL(ThpPCL* driver, long result) {
  if (driver->printerModel != kIPPPCLModel || driver != gPCLDriver) return result;
  // Cleared at the first close, so a second close of the same driver passes its result through
  // unchanged.
  gPCLDriver = nullptr;
  // An error the driver already has wins; the ticket's result is used only when the driver saw
  // none.
  if (result != 0) return result;
  return gPCLTicket != 0 ? HostIPPTicketResult(gPCLTicket) : 0;
}

// ----- Installation -----

Ref MakeBounds(long right, long bottom) {
  RefVar bounds(AllocateFrame());
  SetSlot(bounds, "bottom", RefVar(MAKEINT(bottom)));
  SetSlot(bounds, "right", RefVar(MAKEINT(right)));
  return bounds.Get();
}

Ref MakePrinterFrame(const char* name, const char* driverName, const char* imagingName, long letterBottom,
                     long top, long left, long model) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "name", RefVar(MakeString(name)));
  SetSlot(frame, "driverName", RefVar(MakeString(driverName)));
  SetSlot(frame, "imagingName", RefVar(MakeString(imagingName)));
  SetSlot(frame, "type", RefVar(Intern("serialSym")));
  // A negative model leaves the slot out altogether, as for the PostScript printer, which passes
  // -1.
  if (model >= 0) SetSlot(frame, "prModel", RefVar(MAKEINT(model)));
  RefVar pageBounds(AllocateFrame());
  SetSlot(pageBounds, "eightByEleven", RefVar(MakeBounds(576, letterBottom)));
  SetSlot(pageBounds, "a4", RefVar(MakeBounds(559, 797)));
  SetSlot(frame, "printerPageBounds", pageBounds);
  RefVar origin(AllocateFrame());
  SetSlot(origin, "top", RefVar(MAKEINT(top)));
  SetSlot(origin, "left", RefVar(MAKEINT(left)));
  SetSlot(frame, "printableOrigin", origin);
  return frame.Get();
}

void AddIPPPrinters() {
  if (gIPPPrintersAdded) return;
  RefVar printers(GetFrameSlotRef(gVarFrame, Intern("AvailablePrinters")));
  // Without the list the flag stays false, so a later call can still add the printers.
  if (!IsArray(printers.Get())) return;
  RefVar postScript(
      MakePrinterFrame("IPP printer (PostScript)", "THostIPPPSDriver", "TPSPrinter", 775, 8, 8, -1));
  RefVar pcl(MakePrinterFrame("IPP printer (HP PCL)", "ThpPCL", "TDotPrinter", 756, 14, 18, kIPPPCLModel));
  AddArraySlot(printers, postScript);
  AddArraySlot(printers, pcl);
  gIPPPrintersAdded = true;
}

void DefineGlobalFunction(const char* name, void* function, long argCount) {
  RefVar tag(Intern(name));
  // The argument count leaves out the receiver: FNBPStart takes two references and is registered
  // with 1.
  RefVar native(MakeCFunction(function, argCount, nullptr));
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, tag, native);
}

void HostInstallNetworkPrinters() {
  struct Row {
    const char* name;
    void* function;
    long argCount;
  };
  // The casts drop the functions' types, so the compiler cannot check the counts: each must be one
  // less than the number of parameters its function declares.
  const Row rows[] = {
      {"OpenCorlaTalk", reinterpret_cast<void*>(FZero), 0},
      {"CloseCorlaTalk", reinterpret_cast<void*>(FZero), 0},
      {"CorlaTalkOpenCount", reinterpret_cast<void*>(FZero), 0},
      {"HaveZones", reinterpret_cast<void*>(FHaveZones), 0},
      {"GetMyZone", reinterpret_cast<void*>(FGetMyZone), 0},
      {"GetZoneList", reinterpret_cast<void*>(FGetZoneList), 0},
      {"NBPStart", reinterpret_cast<void*>(FNBPStart), 1},
      {"NBPGetCount", reinterpret_cast<void*>(FNBPGetCount), 1},
      {"NBPGetNames", reinterpret_cast<void*>(FNBPGetNames), 1},
      {"NBPStop", reinterpret_cast<void*>(FNBPStop), 1},
      {"HostLookForPrinters", reinterpret_cast<void*>(FHostLookForPrinters), 0},
      {"HostLookingForPrinters", reinterpret_cast<void*>(FHostLookingForPrinters), 0},
      {"HostFoundPrinters", reinterpret_cast<void*>(FHostFoundPrinters), 0},
  };
  // The functions are defined before the panel is built, so they are in place when its Start runs.
  for (const Row& row : rows)
    DefineGlobalFunction(row.name, row.function, row.argCount);
  // The panel.
  TExceptionHandler handler;
  // A throw while the panel is parsed, built or started is caught and logged, and the functions
  // defined above remain usable.
  Exception* thrown = handler.Run([] {
    RefVar source(MakeString(kNetworkPrintersPanelSource));
    RefVar block(ParseString(source));
    RefVar none;
    RefVar panel(InterpretBlock(block, none));
    RefVar tag(Intern("NetworkPrinters:host"));
    RefVar globals(gVarFrame);
    // HostIPPCheckTrust looks the panel up under this same tag. It is stored before Start, so it
    // stays there even if Start throws.
    SetFrameSlot(globals, tag, panel);
    RefVar start(Intern("Start"));
    RefVar noArguments(MakeArray(0));
    DoMessage(panel, start, noArguments);
  });
  if (thrown != nullptr) {
    std::fprintf(stderr, "[host] the Network Printers panel did not start: %s\n",
                 thrown->name != nullptr ? thrown->name : "?");
    std::fflush(stderr);
  }
}

void HostInstallIPPPrinters() {
  // 1.
  RegisterHostIPPService();
  RegisterNetworkPSDrivers();
  // 2.
  gPrinterServiceHook = IPPServiceForPCL;
  // The two hooks work as a pair: the service hook records the driver and ticket from which the
  // close hook takes the job's result.
  gPrinterCloseHook = IPPResultForPCL;
  // 3.
  DefineGlobalFunction("HostSetIPPPrinter", reinterpret_cast<void*>(FHostSetIPPPrinter), 1);
  DefineGlobalFunction("HostIPPJobs", reinterpret_cast<void*>(FHostIPPJobs), 0);
  DefineGlobalFunction("HostIPPLastStatus", reinterpret_cast<void*>(FHostIPPLastStatus), 0);
  // 4.
  const char* current = HostIPPPrinter();
  // A default printer that is already set wins, and the environment variable is then not read.
  if (current == nullptr || current[0] == '\0') {
    if (const char* variable = std::getenv("VELTOR_IPP_PRINTER")) {
      const std::string uri(variable, std::min(std::strlen(variable), kDefaultPrinterLength));
      HostSetIPPPrinter(uri.c_str());
      // An empty variable is still stored as the default but adds no printers to the list.
      if (!uri.empty()) AddIPPPrinters();
    }
  } else {
    AddIPPPrinters();
  }
  // 5.
  HostInstallNetworkPrinters();
}
