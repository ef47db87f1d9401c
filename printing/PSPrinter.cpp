// The PostScript printer's job, pages, document frame and problem loop, and the PAP transport's glue.
//
// A document:  header (%!PS-Adobe-3.0, %%Title, %%Creator, %%CreationDate, %%Pages: (atend), %%For),
//              the two prologs, one EncodeFont line per psfonts entry and face, %%EndProlog, the setup
//              with the job name, then per page "%%Page: n n", the page setup, the drawing, the page
//              end, and the trailer with the page count. A job without pages still sends the header,
//              so that what goes out is a PostScript document.
//
// `status` only moves from 0 to an error; a soft error never overwrites a fatal one, and once the user
// cancelled from the problem slip (`problemFatal`) nothing more is sent.
#include "printing/PSPrinter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "comms/manager/CommManager.h"
#include "graphics/Regions.h"
#include "interpreter/Locale.h"
#include "interpreter/TimeNatives.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "printing/PrintErrors.h"
#include "views/classes/PrintView.h"

const TClassInfo TPSPrinter::kClassInfo =
    MakeClassInfo<TPSPrinter>("TPSPrinter", "TPrinter", kNoCapabilities, kPrinterClassVersion2);

namespace {

// Both intervals count 3686400 units to the second: 5 x 3686400 = 18432000 and 10 x 3686400 =
// 36864000.
constexpr unsigned long kPSProblemInterval = 18432000;  // five seconds between looks at the printer
constexpr unsigned long kPSBusyRetry = 36864000;        // ten seconds before a busy printer is asked again
constexpr long kPSHeaderTextLimit = 99;
// Page sizes are in dots at 300 to the inch. SetScaler turns them into 72 dpi screen pages: letter
// gives 576 x 776 (3233 / 300 x 72 = 775.92, rounded), A4 gives 559 x 798.
constexpr long kPSLetterWidth = 2400;
constexpr long kPSLetterHeight = 3233;
constexpr long kPSA4Width = 2331;
constexpr long kPSA4Height = 3323;
constexpr unsigned long kPostScriptPortBit = 0x200;
// PostScript names hold at most 127 characters; "-Brix" is added to the new one.
constexpr size_t kPSMaxNameLength = 122;

// The answer must be exactly 1 for a cancel, since DoHandleProblem compares with 1; any other
// value means look at the printer again.
long DefaultPSProblemHandler(PrintConnect* connect, TPSPrinter* printer, long error, unsigned long interval) {
  RefVar reference(connect != nullptr ? connect->fields.Get() : NILREF);
  return HandleProblem(reference, printer, error, interval, 0) ? 1 : 0;
}

// Inserts a backslash before every parenthesis and backslash, giving up at `limit` bytes so that an
// escape pair is never cut.
std::string PSFriendly(const std::string& text, size_t limit) {
  // A bare parenthesis could end or unbalance a PostScript string, hence the escapes. With a limit
  // of 3, "a(b" gives a, backslash, parenthesis: the pair fills the limit and b is dropped.
  std::string out;
  for (char c : text) {
    const bool escaped = c == '(' || c == ')' || c == '\\';
    if (out.size() + (escaped ? 2 : 1) > limit) break;
    if (escaped) out += '\\';
    out += c;
  }
  return out;
}

// Answers nil for anything that is not a frame, so callers may pass an unchecked value;
// PrintEncodedText then turns nil into empty text.
Ref PSSlot(Ref frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame, Intern(name));
}

}  // namespace

PSProblemHandler gPSProblemHandler = DefaultPSProblemHandler;

// ----- The document frame -----

void TPSPrinter::SendLine(const char* format, ...) {
  // The text passes through printf here, so a literal percent sign is doubled in the format: four
  // give the two of a "%%Title" comment. Strings given straight to SendPSText are written as they
  // go out. Anything past 271 characters is cut, including the closing return, so callers bound
  // their arguments first.
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  SendPSText(line);
}

void TPSPrinter::SendPSHeader(const RefVar& fields) {
  // Set before anything is sent, so a header that fails halfway is not started again by OpenPage
  // or Close.
  headerSent = true;
  SendPSText("%!PS-Adobe-3.0\r");
  RefVar title(PSSlot(fields.Get(), "title"));
  const std::string titleText = PrintEncodedText(title, kPSHeaderTextLimit);
  SendLine("%%%%Title: %s\r", titleText.c_str());
  SendPSText("%%Creator: Ded Ude\r");
  // A world whose locale cannot format dates gives an empty date rather than no document.
  std::string dateText;
  TExceptionHandler handler;
  handler.Run([&] {
    RefVar now(FTime(RefVar()));
    RefVar date(FDateNTime(RefVar(), now));
    dateText = PrintEncodedText(date, kPSHeaderTextLimit);
  });
  SendLine("%%%%CreationDate: %s\r", dateText.c_str());
  SendPSText("%%Pages: (atend)\r");
  RefVar nameTag(Intern("name"));
  RefVar user(GetPreference(nameTag));
  const std::string userText = PrintEncodedText(user, kPSHeaderTextLimit);
  SendLine("%%%%For: %s\r", userText.c_str());
  SendPSText(kPSProlog1);
  SendPSText(kPSProlog2);
  // One re-encoded font for every face of every entry; a name too long for a PostScript name (127
  // characters) or the line is skipped.
  RefVar fonts(GetFrameSlotRef(gVarFrame, Intern("psfonts")));
  RefVar protoTag(Intern("_proto"));
  static const char* const kFaces[] = {"normal", "bold", "italic", "bolditalic"};
  if (IsFrame(fonts.Get())) {
    for (TObjectIterator it(fonts, true); !it.Done(); it.Next()) {
      // The `_proto` slot holds the parent frame, not a font entry of its own.
      if (EQRef(it.Tag(), protoTag.Get())) continue;
      RefVar entry(it.Value());
      if (!IsFrame(entry.Get())) continue;
      Ref encoding = PSSlot(entry.Get(), "prencoding");
      if (ISINT(encoding) && RINT(encoding) == 6) continue;
      for (const char* face : kFaces) {
        RefVar name(PSSlot(entry.Get(), face));
        if (!IsString(name.Get())) continue;
        // The name is converted without a limit so that its real length is tested; a shortened
        // name would refer to a different font.
        const std::string text = PrintEncodedText(name, -1);
        if (text.empty() || text.size() > kPSMaxNameLength) continue;
        // The longest accepted name still fits: 122 characters twice plus 20 fixed ones make 264,
        // and the terminator makes 265 of the 272 bytes.
        SendLine("/%s-Brix /%s EncodeFont\r", text.c_str(), text.c_str());
      }
    }
  }
  SendPSText("%%EndProlog\r");
  SendPSText("%%BeginSetup\r");
  // "(" user "; document: " title ") jn\r" must fit the line: each escaped text gets half of the room.
  const size_t room = (sizeof line - std::strlen("(; document: ) jn\r") - 1) / 2;
  SendLine("(%s; document: %s) jn\r", PSFriendly(userText, room).c_str(),
           PSFriendly(titleText, room).c_str());
  SendPSText("%%EndSetup\r");
}

void TPSPrinter::SendPSTrailer() {
  SendPSText("%%Trailer\r");
  // Supplies the count that the header put off with "(atend)". OpenPage raises it, so it counts
  // pages begun.
  SendLine("%%%%Pages: %ld\r", pageCount);
  SendPSText("%%EOF\r");
}

// ----- Output and the problem loop -----

void TPSPrinter::SetSoftError(long code) {
  // The first fatal code stays, even against a later fatal one; a problem code such as -44104 can
  // still be replaced.
  if (!ErrorIsFatal(status)) status = code;
}

bool TPSPrinter::ContinueIO() const {
  return status != kPrintErrUnknownState && problemFatal == 0;
}

bool TPSPrinter::ContinueRendering() const {
  // Rendering stops in more cases than ContinueIO does: a cancelled job, a setup failure or a
  // requested abort ends the drawing as well.
  if (status == kPrintErrCanceled || status == kPrintErrSetup || status == kPrintErrUnknownState)
    return false;
  if (problemFatal != 0) return false;
  return abortRequested == 0;
}

long TPSPrinter::GetStatus() {
  status = driver != nullptr ? driver->GetStatus() : kPrintErrNoDriver;
  return status;
}

// Asks the slip, then reads the driver's status afresh, and repeats while that is still a problem.
// If paper runs out (-44104) and is refilled, the driver reports 0, `status` returns to 0 and the
// answer is not 1, so the interrupted send goes on. A cancel sets `problemFatal`, which blocks
// later pages and the trailer.
long TPSPrinter::DoHandleProblem(long code) {
  long answer = 0;
  long problem = code;
  do {
    lastProblem = problem;
    answer = gPSProblemHandler(connectRecord, this, problem, kPSProblemInterval);
    if (answer == 1) {
      problemFatal = 1;
      return 1;
    }
    status = driver->GetStatus();
    problem = status;
  } while (ErrorIsProblem(status) && problemFatal == 0);
  return answer;
}

// A nonzero answer tells the send loops to give up, 0 to carry on. A fatal code such as -44006 is
// recorded and stops at once; a problem code is recorded and goes to the slip, which decides.
long TPSPrinter::HandleError(long code) {
  if (ErrorIsPrintingError(code)) {
    SetSoftError(code);
    if (ErrorIsFatal(code)) return 1;
  }
  if (problemFatal != 0) return 1;
  if (!ErrorIsProblem(code)) return 0;
  return DoHandleProblem(code);
}

void TPSPrinter::SendPSText(const char* text, unsigned char flag) {
  // The status is tested only on entry. Inside the loop HandleError may set it to a problem code
  // and clear it again without the rest of the text being lost.
  if (status != 0 || driver == nullptr) return;
  const char* rest = text;
  for (;;) {
    unsigned long sent = 0;
    long error = driver->SendPSText(const_cast<char*>(rest), sent, flag);
    if (error == 0) return;
    if (HandleError(error) != 0) return;
    const size_t left = std::strlen(rest);
    // Resumes after the bytes the driver accepted: if 4 of 10 went out, the next try starts at the
    // fifth. The clamp keeps the pointer from passing the terminator.
    rest += sent < left ? sent : left;
  }
}

// Works like SendPSText but carries an explicit length, because binary data may contain zero
// bytes.
void TPSPrinter::SendPSBinary(const char* data, unsigned long length) {
  if (status != 0 || driver == nullptr) return;
  const char* rest = data;
  unsigned long left = length;
  for (;;) {
    unsigned long sent = 0;
    long error = driver->SendPSBinary(const_cast<char*>(rest), left, sent);
    if (error == 0) return;
    if (HandleError(error) != 0) return;
    const unsigned long taken = sent < left ? sent : left;
    rest += taken;
    left -= taken;
  }
}

// ----- The printer protocol -----

long TPSPrinter::Constructor(char* driverName) {
  status = kPrintErrNoDriver;
  driver = static_cast<TPSPrinterDriver*>(NewByName("TPSPrinterDriver", driverName));
  if (driver == nullptr) return status;
  status = 0;
  problemFatal = 0;
  // The printer owns this record and frees it in Delete; the driver only borrows the pointer.
  connectRecord = new PrintConnect;
  driver->connect = connectRecord;
  driver->printer = this;
  return status;
}

void TPSPrinter::Delete() {
  if (portOpen) {
    // The drawing procedures are taken out while the port is still open, so this must come before
    // ClosePort.
    TearDownPSBottlenecks(&port);
    ClosePort();
    portOpen = false;
  }
  delete connectRecord;
  connectRecord = nullptr;
  if (driver != nullptr) driver->Delete();
  driver = nullptr;
  gSCPDevicePackageBusy = 0;
  currentFamily = NILREF;
}

void TPSPrinter::GetPageInfo(PrPageInfo* info) {
  // The paper size is set by SetupConnect, so that has to run first; without a record the page is
  // letter. Resolutions are 16.16 fixed point, hence the shift.
  const bool a4 = connectRecord != nullptr && EQRef(connectRecord->paperSize.Get(), Intern("a4"));
  info->hRes = 300 << 16;
  info->vRes = 300 << 16;
  info->pageWidth = static_cast<int16_t>(a4 ? kPSA4Width : kPSLetterWidth);
  info->pageHeight = static_cast<int16_t>(a4 ? kPSA4Height : kPSLetterHeight);
  pageSize.h = info->pageWidth;
  pageSize.v = info->pageHeight;
}

long TPSPrinter::Open(const RefVar& fields) {
  if (CheckUserAbort()) return status;
  SetupConnect(connectRecord, fields);
  gSCPDevicePackageBusy = 1;
  status = driver->Open();
  while (status == kPrintErrBusy) {
    // Gives up control during the wait so that other tasks can run. A cancel made meanwhile shows
    // up as -44004 in `status` and is tested before the next try; the busy flag is set again
    // because it may have been cleared in between.
    PrReleaseControl(kPSBusyRetry, this);
    if (CheckUserAbort()) return status;
    gSCPDevicePackageBusy = 1;
    status = driver->Open();
  }
  if (status == 0) {
    PrPageInfo info{};
    GetPageInfo(&info);
    OpenPort(info);
    port.portBits.pixMapFlags |= kPostScriptPortBit;
    portOpen = true;
    // Without the drawing procedures nothing could be printed, so the port and the already opened
    // connection are both undone, the latter as an abort.
    if (!SetupPSBottlenecks(&port)) {
      ClosePort();
      portOpen = false;
      status = kPrintErrSetup;
      driver->Close(1);
    }
  }
  pageCount = 0;
  SetRect(&lastClip, 0, 0, 0, 0);
  SetRect(&lastVis, 0, 0, 0, 0);
  return status;
}

long TPSPrinter::OpenPage() {
  if (CheckUserAbort() || status == kPrintErrUnknownState || problemFatal != 0) return status;
  // The `restore` at the end of the previous page undid its font and graphics settings in the
  // printer, so the remembered ones no longer hold.
  currentFamily = NILREF;
  currentSize = 0;
  currentFace = 0;
  grayLevel = 0;
  patternFill = 0;
  penV = penH = 0;
  fillPen = Point{0, 0};
  ++pageCount;
  SetRect(&lastClip, 0, 0, 0, 0);
  SetRect(&lastVis, 0, 0, 0, 0);
  if (!headerSent) SendPSHeader(connectRecord->fields);
  SendLine("\r\r%%%%Page: %ld %ld\r\r", pageCount, pageCount);
  if (connectRecord->portrait == 0) {
    Rect vis = (*port.visRgn)->rgnBBox;
    // Landscape swaps the axes of both region boxes: a visible box of 576 x 776 becomes 776 x 576.
    // The test leaves a box that is already wide alone, so a later page does not turn it back.
    if (vis.bottom - vis.top > vis.right - vis.left) {
      for (RgnHandle rgn : {port.clipRgn, port.visRgn}) {
        Rect& box = (*rgn)->rgnBBox;
        std::swap(box.left, box.top);
        std::swap(box.right, box.bottom);
      }
    }
    SendPSText(" 90 rotate\r");
  }
  // The `save` and `gsave` opened here are closed in reverse order by ClosePage; the two strings
  // must be changed together.
  SendPSText(
      "%%BeginPageSetup\r/pgSave save def\rFlipCTM\r1 setlinejoin\r/Times-Roman-Brix 12 SF\rgsave\r"
      "%%EndPageSetup\r\r");
  if (status == 0) {
    status = driver->OpenPage();
    // A problem goes through the slip, which may clear `status`; a fatal code is simply kept and
    // returned.
    if (status != 0 && !ErrorIsFatal(status)) HandleError(status);
  }
  return status;
}

long TPSPrinter::ClosePage() {
  if (!CheckUserAbort() && status != kPrintErrUnknownState && problemFatal == 0) {
    SendPSText("grestore\rpgSave restore\rshowpage\r%%PageTrailer\r");
    long result = driver->ClosePage();
    if (ErrorIsPrintingError(result)) HandleError(result);
  }
  CheckUserAbort();
  return status;
}

long TPSPrinter::Close() {
  // A job without pages is still a document: its header goes before the trailer.
  if (status == 0 && problemFatal == 0 && !headerSent && connectRecord != nullptr)
    SendPSHeader(connectRecord->fields);
  if (status != kPrintErrUnknownState && problemFatal == 0) SendPSTrailer();
  // Closing is repeated until the driver answers 0, a fatal error comes or the user cancels. A
  // paper jam (-44106) at this point asks the slip and, once cleared, closes again. The port is
  // closed afterwards in every case, and `portOpen` keeps Delete from doing it twice.
  long result = driver->Close(ErrorIsFatal(status) ? 1 : 0);
  while (result != 0) {
    if (ErrorIsPrintingError(result)) {
      SetSoftError(result);
      if (ErrorIsFatal(result)) break;
    }
    if (problemFatal != 0) break;
    if (ErrorIsProblem(result) && DoHandleProblem(result) == 1) break;
    result = driver->Close(ErrorIsFatal(result) ? 1 : 0);
  }
  if (portOpen) {
    TearDownPSBottlenecks(&port);
    ClosePort();
    portOpen = false;
  }
  return status;
}

long TPSPrinter::CancelJob(unsigned char flag) {
  if (driver != nullptr) driver->CancelJob(flag);
  // Only flag 0 marks the job cancelled here, which CheckUserAbort then sees. DoUserAbort passes 1
  // and relies on `abortRequested` to stop the rendering.
  if (flag == 0) status = kPrintErrCanceled;
  return status;
}

long TPSPrinter::IsProblemResolved() {
  return driver != nullptr && driver->IsProblemResolved() ? 1 : 0;
}

void TPSPrinter::SetPortraitOrientation(unsigned char flag) {
  // SetupConnect resets this to portrait during Open, so call it after Open and before the
  // OpenPage it should affect.
  if (connectRecord != nullptr) connectRecord->portrait = flag;
}

// ----- The PAP transport's glue -----

const SPSPAPNetwork* gPSPAPNetwork = nullptr;

const TClassInfo TPSPAPDriver::kClassInfo =
    MakeClassInfo<TPSPAPDriver>("TPSPAPDriver", "TPSPrinterDriver", kNoCapabilities, 0x00010000);

void TPSPAPDriver::New() {
  status = 0;
  sendCount = 0;
  cancelPending = 0;
  connection = nullptr;
}

void TPSPAPDriver::Delete() {
  // The network part made the connection, so it also has to release it.
  if (gPSPAPNetwork != nullptr && connection != nullptr) gPSPAPNetwork->deleteConnection(this);
  connection = nullptr;
}

long TPSPAPDriver::Open() {
  if (gPSPAPNetwork != nullptr) return gPSPAPNetwork->open(this);
  status = kPrintErrNoDriver;
  return status;
}

long TPSPAPDriver::Close(unsigned char) {
  // Answering 0 without a network part lets the retry loop in TPSPrinter::Close end.
  return gPSPAPNetwork != nullptr ? gPSPAPNetwork->close(this) : 0;
}

long TPSPAPDriver::GetStatus() {
  return gPSPAPNetwork != nullptr ? gPSPAPNetwork->getStatus(this) : 0;
}

long TPSPAPDriver::SendPSText(char* text, unsigned long& sent, unsigned char) {
  return SendPSBinary(text, std::strlen(text), sent);
}

long TPSPAPDriver::SendPSBinary(char* data, unsigned long length, unsigned long& sent) {
  sent = 0;
  // -44001 is fatal, so HandleError stops the sender instead of trying again.
  if (gPSPAPNetwork == nullptr) return kPrintErrSetup;
  return gPSPAPNetwork->send(this, data, length, sent);
}

long TPSPAPDriver::OpenPage() {
  status = GetStatus();
  return 0;
}

long TPSPAPDriver::ClosePage() {
  // Asks the printer only while no error is held, so an earlier one is not overwritten.
  if (status == 0) status = GetStatus();
  return 0;
}

void TPSPAPDriver::CancelJob(unsigned char flag) {
  if (flag == 0)
    status = kPrintErrCanceled;
  else
    cancelPending = 1;
}

bool TPSPAPDriver::IsProblemResolved() {
  status = GetStatus();
  return status != 0;
}

// A length byte and up to 255 bytes.
long TPSPAPDriver::InterpretPAPStatusString(const unsigned char* statusText, unsigned char flag) {
  // The largest length byte, 255, plus the terminator fills the buffer exactly.
  char text[256];
  const size_t length = statusText[0];
  std::memcpy(text, statusText + 1, length);
  text[length] = '\0';
  return InterpretPAPString(text, flag);
}

long TPSPAPDriver::InterpretPAPString(const char* text, unsigned char flag) {
  // Finds the last occurrence, so that the newest report counts when the text holds several.
  auto last = [](const char* in, const char* what) -> const char* {
    const char* found = nullptr;
    for (const char* at = std::strstr(in, what); at != nullptr; at = std::strstr(at + 1, what))
      found = at;
    return found;
  };
  const char* rest = text;
  const char* status = last(rest, "status:");
  if (status != nullptr) rest = status + std::strlen("status:");
  // The search narrows to what follows the last "status:" and then the last error marker. "status:
  // PrinterError: out of paper" leaves " out of paper", which gives -44104; "Error: limitcheck"
  // has no status part and gives -44006.
  const char* marker = status != nullptr ? "PrinterError:" : "Error:";
  const char* error = last(rest, marker);
  if (error != nullptr) rest = error + std::strlen(marker);
  struct Meaning {
    const char* text;
    long code;
  };
  // The order of the table decides, not the order in the text: one naming both "busy" and "jam" is
  // a jam. Matching is case-sensitive, so some entries leave out the first letter to accept either
  // case.
  static const Meaning kMeanings[] = {
      {"limitcheck", kPrintErrPostScript},
      {"dictfull", kPrintErrPostScript},
      {"Flushing: rest of job", kPrintErrUnknownState},
      {"out of paper", kPrintProblemNoPaper},
      {"no paper tray", kPrintProblemNoTray},
      {"rinter resetting", kPrintErrUnknownState},
      {"timeout", kPrintErrUnknownState},
      {"arming up", 0},
      {"over open", kPrintProblemCoverOpen},
      {"jam", kPrintProblemPaperJam},
      {"no toner", kPrintProblemNoToner},
      {"idle", 0},
      {"busy", kPrintErrBusy},
      {"waiting", kPrintErrBusy},
      {"printing", kPrintErrBusy},
  };
  for (const Meaning& meaning : kMeanings) {
    if (std::strstr(rest, meaning.text) == nullptr) continue;
    // A harmless state keeps the driver's current status. The `this->` is needed because a local
    // pointer has the same name.
    if (meaning.code == 0) return this->status;
    // With a nonzero flag a busy printer counts as normal; with 0 it gives -44003, the code that
    // TPSPrinter::Open waits out.
    if (meaning.code == kPrintErrBusy && flag != 0) return 0;
    return meaning.code;
  }
  // Text that matches no entry counts as an unknown state, which is fatal, so a new harmless
  // message needs an entry of its own.
  return kPrintErrUnknownState;
}
