// The PostScript printer: turns a print job into a PostScript document under the Document Structuring
// Conventions 3.0 (header, two fixed prologs, pages, trailer) and hands the text to a transport made by
// name, a `TPSPrinterDriver`. The port's drawing procedures (PSDrawing.cpp) write PostScript for every
// shape drawn; nothing here renders pixels. Every command is formatted into the 272-byte line buffer and
// is bounded to fit it.
#pragma once

#include <cstdint>

#include "graphics/fonts/FontSpecs.h"
#include "printing/Printer.h"

class TPSPrinter;

// The transport under the PostScript printer. The printer sets `connect` and `printer`.
class TPSPrinterDriver : public TProtocol {
 public:
  virtual long Open() = 0;                                                               // 0
  virtual long Close(unsigned char abort) = 0;                                           // 1
  virtual long OpenPage() = 0;                                                           // 2
  virtual long ClosePage() = 0;                                                          // 3
  virtual void CancelJob(unsigned char flag) = 0;                                        // 4
  virtual bool IsProblemResolved() = 0;                                                  // 5
  virtual long GetStatus() = 0;                                                          // 6
  virtual long SendPSText(char* text, unsigned long& sent, unsigned char flag) = 0;      // 7
  virtual long RepeatPSPage() = 0;                                                       // 8
  virtual long SendPSBinary(char* data, unsigned long length, unsigned long& sent) = 0;  // 9
  virtual long RecvPSText(char* buffer, unsigned long& length) = 0;                      // 10

  PrintConnect* connect = nullptr;
  TPSPrinter* printer = nullptr;
};

// The problem slip the printer asks while a problem lasts: answers 1 when the user cancelled. The
// print view's slip by default; tests put their own in.
using PSProblemHandler = long (*)(PrintConnect* connect, TPSPrinter* printer, long error,
                                  unsigned long interval);
extern PSProblemHandler gPSProblemHandler;

constexpr long kPSLineSize = 272;

class TPSPrinter : public TPrinterBase {
 public:
  static const TClassInfo kClassInfo;

  void New() {}
  void Delete();

  long Constructor(char* driverName) override;
  long Open(const RefVar& fields) override;
  long Close() override;
  long OpenPage() override;
  long ClosePage() override;
  long RepeatPage() override { return 0; }
  long CancelJob(unsigned char flag) override;
  long IsProblemResolved() override;
  void SetPortraitOrientation(unsigned char flag) override;
  long FaxEndPage(long) override { return 0; }

  void GetPageInfo(PrPageInfo* info);
  long GetStatus();
  static bool ErrorIsFatal(long code) { return code <= -44000 && code >= -44099; }
  static bool ErrorIsProblem(long code) { return code <= -44100 && code >= -44199; }
  static bool ErrorIsPrintingError(long code) { return code <= -44000 && code >= -44199; }
  bool ProblemIsFatal() const { return problemFatal != 0; }
  void SetSoftError(long code);
  bool ContinueIO() const;
  bool ContinueRendering() const;
  long HandleError(long code);
  long DoHandleProblem(long code);
  // The only output paths; nothing goes out while the status is not 0.
  void SendPSText(const char* text, unsigned char flag = 0);
  void SendPSBinary(const char* data, unsigned long length);
  // Formats into the line buffer (cut to fit) and sends it.
  void SendLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The drawing procedures' state and emitters (PSDrawing.cpp).
  bool SetupPSBottlenecks(GrafPort* port);
  void TearDownPSBottlenecks(GrafPort* port);
  static char* FixedToString(Fixed value, char* out);
  void SetClip(GrafPort* port);
  void DoSetGray(unsigned char gray);
  static long CountBitsInPattern(PixelMap** pattern);
  void SetGrayLevel(unsigned char verb, GrafPort* port);
  bool GetDoPatternFill() const { return patternFill != 0; }
  void SetupPen(Point pen);
  void SendRectangle(const Rect* r, Point pen);
  void EmitInsetRect(const Rect* r, Point pen);
  void DrawAnyArc(const Rect* r, Point pen, long start, long end, unsigned char frame, unsigned char usePen);
  void Draw1QDLine(const FPoint& from, Point pen, const FPoint& to);
  void Fill();
  // Throws "evt.ex.outofmem" before anything is sent when its row buffers cannot be had.
  void EmitImage(PixelMap* source, const Rect* sourceRect, const Rect* destinationRect);
  void EmitText(long count, const UniChar* chars, const StyleRecord* style, Fixed charExtra,
                Fixed spaceExtra);
  // A run whose family is an ink word: its glyph, drawn as paths, then the advance.
  void EmitInkWord(const StyleRecord* style);
  void HandleCharacters(const UniChar* chars, long i, long& start, const StyleRecord* style, Fixed charExtra,
                        Fixed spaceExtra);
  void FlushBuffer(const UniChar* chars, long& start, long end, Fixed charExtra, Fixed spaceExtra);
  void DoSelectFont(unsigned char remap);

  void SendPSHeader(const RefVar& fields);
  void SendPSTrailer();

  TPSPrinterDriver* driver = nullptr;
  long lastProblem = 0;
  unsigned char problemFatal = 0;
  unsigned char grayLevel = 0;
  RefStruct currentFamily;
  Fixed currentSize = 0;
  long currentFace = 0;
  int16_t penV = 0;
  int16_t penH = 0;
  Point fillPen{0, 0};
  long pageCount = 0;
  Rect lastClip{};
  Rect lastVis{};
  Point pageSize{};
  char line[kPSLineSize]{};
  long textEncoding = 1;
  unsigned char patternFill = 0;

  // Host fields: the connection record made by the Constructor, whether the header went out, whether
  // the port is open.
  PrintConnect* connectRecord = nullptr;
  bool headerSent = false;
  bool portOpen = false;
};

class TPSPAPDriver;

// The PAP transport's network part, installed by the network printing library (which prints to the
// printer the name-binding name names, found by DNS-SD, over IPP). None installed: no printer can be
// reached, and the driver's open fails with -44002.
struct SPSPAPNetwork {
  long (*open)(TPSPAPDriver* driver);
  long (*close)(TPSPAPDriver* driver);
  long (*getStatus)(TPSPAPDriver* driver);
  long (*send)(TPSPAPDriver* driver, const char* data, unsigned long length, unsigned long& sent);
  void (*deleteConnection)(TPSPAPDriver* driver);
};
extern const SPSPAPNetwork* gPSPAPNetwork;

// The PAP transport's glue: its page and problem operations and its printer-status text reader; its
// network operations go to the installed network part.
class TPSPAPDriver : public TPSPrinterDriver {
 public:
  static const TClassInfo kClassInfo;

  void New();
  void Delete();
  long Open() override;
  long Close(unsigned char abort) override;
  long GetStatus() override;
  long SendPSText(char* text, unsigned long& sent, unsigned char flag) override;
  long SendPSBinary(char* data, unsigned long length, unsigned long& sent) override;
  long OpenPage() override;
  long ClosePage() override;
  void CancelJob(unsigned char flag) override;
  bool IsProblemResolved() override;
  long RepeatPSPage() override { return 0; }
  long RecvPSText(char*, unsigned long& length) override {
    length = 0;
    return -44001;
  }
  long InterpretPAPStatusString(const unsigned char* statusText, unsigned char flag);
  long InterpretPAPString(const char* text, unsigned char flag);

  long status = 0;
  unsigned long sendCount = 0;
  unsigned char cancelPending = 0;
  void* connection = nullptr;  // the network part's connection
};

// The two prologs' text, made at build time from printing/prologs/.
extern const char kPSProlog1[];
extern const char kPSProlog2[];
