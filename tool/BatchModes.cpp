// The record modes. Each record is compiled (and, in the round trip, compared) under an exception
// handler of its own, so one bad record costs one line of output; the constants it defined and the
// handles it took are released before the next record, and a full collection runs every 200 records.
#include "tool/BatchModes.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "compiler/CompilerEntry.h"
#include "compiler/FunctionState.h"
#include "interpreter/Functions.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "tool/CommandLine.h"
#include "tool/ObjectNotation.h"
#include "tool/RecordsFile.h"
#include "tool/ToolErrors.h"
#include "tool/UTF8Text.h"
#include "tool/WholeFiles.h"

// Compiles the records of a file one by one and writes either the compiled values in notation or a
// verdict on how they compare with the functions in the ROM. Both modes hand a body and a failure
// callback to TRecordsRun, which must be opened first, then run, then closed. CompileRecord turns
// a record into an object, and CompareCodeAt and SameAt call each other to walk two object trees
// in step. They share this buffer, which holds the reason for the first difference; Run empties it
// before each record, and anyone calling the comparisons directly must do the same. Compiling also
// relies on the global constants and variables frames.
char gWhy[kWhySize];

namespace {

constexpr long kRecordsPerCollection = 200;
// An index, whereas the next constant is a count: a code block needs at least 6 slots for slot 5
// to exist.
constexpr long kBatchCodeBlockDebugSlot = 5;
constexpr long kBatchCodeBlockSlotsWithDebug = 6;
// Deeper than this, the comparison stops and counts the two as different: a cycle on both sides
// would otherwise never end.
constexpr long kSameMaxDepth = 256;
constexpr const char* kFunctionKeyword = "func";
constexpr const char* kNoMainMessage = "a record's constants are not followed by an @@main line";
// The name of an environment variable holding the path of the dump file.
constexpr const char* kDumpVariable = "VSROUNDTRIP_DUMP";

// Declared separately to carry the format attribute, which lets the compiler check the arguments
// against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[kWhySize];
  va_list arguments;
  va_start(arguments, format);
  // Longer text is cut to fit the buffer and still ends in a zero, so a long path may lose its end
  // but cannot overrun.
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

// Writes "place: description" as the reason, unless a reason is already there.
void Why(const std::string& place, const std::string& description) {
  // The first reason is kept because it is the innermost one. The comparison reports where it
  // finds the difference and then returns through its callers, whose own remarks would be less
  // exact.
  if (gWhy[0] != 0) return;
  std::snprintf(gWhy, sizeof gWhy, "%s: %s", place.c_str(), description.c_str());
}

Ref SlotOf(const RefVar& object, long index) {
  return GetArraySlotRef(object.Get(), index);
}

// The bytes of a binary slot (none for anything else).
struct SBytes {
  const unsigned char* data = nullptr;
  long length = 0;
};
SBytes BytesOf(Ref r) {
  // The result points into the object itself and owns nothing, so it must not outlive the object
  // or be kept across anything that may move it.
  if (!IsBinary(r)) return {};
  return {reinterpret_cast<const unsigned char*>(BinaryData(r)), Length(r)};
}

void WriteHex(std::FILE* file, const SBytes& bytes) {
  for (long k = 0; k < bytes.length; ++k)
    std::fprintf(file, "%02x", bytes.data[k]);
}

// The dump of two instruction runs that differ: the label, then ours and the ROM's in hexadecimal.
void DumpInstructions(const char* label, const SBytes& ours, const SBytes& roms) {
  // An unset or empty variable turns the dump off. Failure to open the file is ignored as well,
  // since the dump is an extra and has no effect on the verdict.
  const char* path = std::getenv(kDumpVariable);
  if (path == nullptr || path[0] == 0) return;
  // Opened for appending, so the differences of many records collect in one file; an earlier run's
  // dump stays until somebody removes it.
  std::FILE* dump = std::fopen(path, "a");
  if (dump == nullptr) return;
  std::fprintf(dump, "%s\nours ", label[0] != 0 ? label : "(the function)");
  WriteHex(dump, ours);
  std::fputs("\nrom  ", dump);
  WriteHex(dump, roms);
  std::fputc('\n', dump);
  std::fclose(dump);
}

long NumberOf(Ref r) {
  // Used for messages only: an integer is decoded, and any other value is shown as its raw bits.
  return ISINT(r) ? static_cast<long>(RINT(r)) : static_cast<long>(r);
}

// Declared ahead because SameAt needs it for functions nested in literals, while it needs SameAt
// for the literals themselves.
const char* CompareCodeAt(const RefVar& ours, const RefVar& roms, const char* label, long depth);

// Compares by structure, going from cheap tests to expensive ones, and stops at the first
// difference. The path grows on the way down, so the reason names the exact place, such as "
// literals[2].font" for the slot font of the third literal.
bool SameAt(const RefVar& ours, const RefVar& roms, const std::string& path, long depth) {
  // Identical references settle equal integers, NIL and shared objects at once, without
  // descending.
  if (ours.Get() == roms.Get()) return true;
  // If either side is not a pointer, its value is in the reference itself, and since the
  // references differ the values do too.
  if (!ISPTR(ours.Get()) || !ISPTR(roms.Get())) {
    Why(path, Format("%#lx, the ROM's %#lx", static_cast<unsigned long>(ours.Get()),
                     static_cast<unsigned long>(roms.Get())));
    return false;
  }
  if (depth > kSameMaxDepth) {
    Why(path, "nested too deeply to compare");
    return false;
  }
  // Symbols are compared by spelling, since the two sides may hold separate symbol objects of the
  // same name. The comparison respects case. This comes before the class test below, which itself
  // ends in comparing symbols.
  if (IsSymbol(ours) || IsSymbol(roms)) {
    const char* ourName = IsSymbol(ours) ? SymbolName(ours.Get()) : nullptr;
    const char* romName = IsSymbol(roms) ? SymbolName(roms.Get()) : nullptr;
    if (ourName != nullptr && romName != nullptr && std::strcmp(ourName, romName) == 0) return true;
    Why(path, Format("%s, the ROM's %s", ourName != nullptr ? ourName : "(not a symbol)",
                     romName != nullptr ? romName : "(not a symbol)"));
    return false;
  }
  // Tested before the general kinds so that nested functions follow the rules for functions. If
  // only one side is a code block, CompareCodeAt reports that too. Its verdict is reduced to yes
  // or no here, but the detailed reason stays in gWhy.
  if (IsCodeBlock(ours) || IsCodeBlock(roms)) {
    return CompareCodeAt(ours, roms, (path + " (a function)").c_str(), depth + 1) == nullptr;
  }
  uint64_t kind = ObjectPtr(ours.Get())->Kind();
  uint64_t romKind = ObjectPtr(roms.Get())->Kind();
  bool frame = kind == kFrameObject;
  bool array = kind == kArrayObject;
  // Each half compares two truth values, so it catches a frame on one side only or an array on one
  // side only. Two binaries make both halves false and go on to the byte comparison.
  if (frame != (romKind == kFrameObject) || array != (romKind == kArrayObject)) {
    Why(path, "a different kind of object");
    return false;
  }
  // Arrays and binaries must agree in class as well as content. Frames skip this step and have
  // their tags compared further down.
  if (!frame) {
    RefVar ourClass(ObjectPtr(ours.Get())->objClass);
    RefVar romClass(ObjectPtr(roms.Get())->objClass);
    if (!SameAt(ourClass, romClass, path, depth + 1)) return false;
  }
  if (!frame && !array) {
    SBytes a = BytesOf(ours.Get());
    SBytes b = BytesOf(roms.Get());
    if (a.length == b.length && std::memcmp(a.data, b.data, static_cast<size_t>(a.length)) == 0) return true;
    Why(path, "the bytes differ");
    return false;
  }
  long length = Length(ours);
  long romLength = Length(roms);
  if (array) {
    if (length != romLength) {
      Why(path, Format("%ld slots, the ROM's %ld", length, romLength));
      return false;
    }
    for (long k = 0; k < length; ++k) {
      RefVar a(SlotOf(ours, k));
      RefVar b(SlotOf(roms, k));
      if (!SameAt(a, b, Format("%s[%ld]", path.c_str(), k), depth + 1)) return false;
    }
    return true;
  }
  // Equal lengths are settled first, because the loop below uses one index for the tags and slots
  // of both frames.
  if (length != romLength) {
    Why(path, "frames of different sizes");
    return false;
  }
  RefVar ourTags(CollectFrameTags(ours));
  RefVar romTags(CollectFrameTags(roms));
  // Slots are matched by position, not by tag, so order matters: {a: 1, b: 2} and {b: 2, a: 1}
  // differ at tag 0.
  for (long k = 0; k < length; ++k) {
    RefVar tag(SlotOf(ourTags, k));
    RefVar romTag(SlotOf(romTags, k));
    if (!SameAt(tag, romTag, Format("%s tag %ld", path.c_str(), k), depth + 1)) return false;
    RefVar a(SlotOf(ours, k));
    RefVar b(SlotOf(roms, k));
    // The tags have just been found equal, so the ROM's name serves for both in the path; a tag
    // that is not a symbol is shown as a question mark.
    const char* name = IsSymbol(romTag) ? SymbolName(romTag.Get()) : "?";
    if (!SameAt(a, b, Format("%s.%s", path.c_str(), name), depth + 1)) return false;
  }
  return true;
}

// Answers null when the functions agree, else a constant word for the first part that differs,
// which callers print as the verdict. The instructions come first, so a difference in generated
// code is reported ahead of any in the literals, the argument frame or the debugging information.
const char* CompareCodeAt(const RefVar& ours, const RefVar& roms, const char* label, long depth) {
  if (!IsCodeBlock(ours) || !IsCodeBlock(roms)) {
    Why(label, "not a function");
    return "shape";
  }
  RefVar ourCode(SlotOf(ours, kCodeBlockInstructionsSlot));
  RefVar romCode(SlotOf(roms, kCodeBlockInstructionsSlot));
  SBytes a = BytesOf(ourCode.Get());
  SBytes b = BytesOf(romCode.Get());
  long shorter = a.length < b.length ? a.length : b.length;
  long first = 0;
  // Counts the bytes that agree from the start. For 12 and 10 bytes that share their first 10, it
  // stops at 10; no byte differs within the common part, so the length test below is what catches
  // the pair.
  while (first < shorter && a.data[first] == b.data[first])
    ++first;
  if (first < shorter || a.length != b.length) {
    Why(Format("%s instructions (%ld bytes, the ROM's %ld; first difference at %ld)", label, a.length,
               b.length, first),
        "differ");
    DumpInstructions(label, a, b);
    return "instructions";
  }
  RefVar ourLiterals(SlotOf(ours, kCodeBlockLiteralsSlot));
  RefVar romLiterals(SlotOf(roms, kCodeBlockLiteralsSlot));
  if (!SameAt(ourLiterals, romLiterals, Format("%s literals", label), depth + 1)) return "literals";
  RefVar ourArgFrame(SlotOf(ours, kCodeBlockArgFrameSlot));
  RefVar romArgFrame(SlotOf(roms, kCodeBlockArgFrameSlot));
  if (!SameAt(ourArgFrame, romArgFrame, Format("%s argFrame", label), depth + 1)) return "argFrame";
  long slots = Length(ours);
  long romSlots = Length(roms);
  // The slot counts must match before slot 5 is read, so that testing the ROM's count alone is
  // enough for both sides.
  if (slots != romSlots) {
    Why(Format("%s %ld slots, the ROM's %ld (DebuggerInfo)", label, slots, romSlots), "differ");
    return "shape";
  }
  if (romSlots >= kBatchCodeBlockSlotsWithDebug) {
    RefVar ourDebug(SlotOf(ours, kBatchCodeBlockDebugSlot));
    RefVar romDebug(SlotOf(roms, kBatchCodeBlockDebugSlot));
    if (!SameAt(ourDebug, romDebug, Format("%s DebuggerInfo", label), depth + 1)) return "DebuggerInfo";
  }
  Ref ourCount = SlotOf(ours, kCodeBlockNumArgsSlot);
  Ref romCount = SlotOf(roms, kCodeBlockNumArgsSlot);
  // The references are compared directly, which suffices for integers because their value is part
  // of the reference.
  if (ourCount != romCount) {
    Why(Format("%s numArgs %ld, the ROM's %ld", label, NumberOf(ourCount), NumberOf(romCount)), "differ");
    return "numArgs";
  }
  return nullptr;
}

// Compiles one definition or main text.
Ref CompileText(const std::string& text) {
  // Leading blanks are skipped before looking for the keyword. Text that begins with it is
  // compiled as a function; other text is parsed, run, and represented by the value it gives.
  // Blank text has no start and takes the second way.
  size_t start = text.find_first_not_of(" \t\r\n");
  RefVar source(HostStringOfUTF8(text.c_str()));
  if (start != std::string::npos &&
      text.compare(start, std::strlen(kFunctionKeyword), kFunctionKeyword) == 0) {
    return CompileFunctionString(source);
  }
  RefVar block(ParseString(source));
  // With nothing parsed there is nothing to run, and the caller gets NIL.
  if (ISNIL(block.Get())) return NILREF;
  RefVar context(NILREF);
  return InterpretBlock(block, context);
}

// The name of a caught exception, with the error code of a "type.ref" frame that has an integer one.
std::string ExceptionReason(Exception* exception) {
  std::string reason = exception->name;
  // The data may be read as a reference only for exceptions of this type, so the name is tested
  // before the cast. If the frame's errorcode is -5, the reason is the exception's name followed
  // by " -5"; otherwise the name stands alone.
  if (Subexception(exception->name, "type.ref") && exception->data != nullptr) {
    RefVar value(static_cast<RefStruct*>(exception->data)->Get());
    if (IsFrame(value) && FrameHasSlotRef(value.Get(), RSSYMerrorcode)) {
      Ref code = GetFrameSlotRef(value.Get(), RSSYMerrorcode);
      if (ISINT(code)) reason += Format(" %ld", static_cast<long>(RINT(code)));
    }
  }
  return reason;
}

// What both record modes share: the records read whole, the output opened, the compiler set for
// ROM functions, and each record run under its own handler with its clean-up after it.
class TRecordsRun {
 public:
  // body compiles (and compares) a record; failed reports an exception that it threw. Answers the
  // exit status of the set-up (-1 when everything is open).
  int Open(const char* recordsPath, const char* outputPath, const char* mode) {
    fRecordsPath = recordsPath;
    fOutputPath = outputPath;
    // The whole file stays in memory for as long as this object lives, and Run reads the records
    // out of it.
    fData.reset(ReadWhole(recordsPath, &fLength));
    if (fData == nullptr) {
      std::fprintf(stderr, "%s: cannot read %s\n", kToolName, recordsPath);
      return kExitFailure;
    }
    fOutput = std::strcmp(outputPath, "-") == 0 ? stdout : std::fopen(outputPath, mode);
    if (fOutput == nullptr) {
      std::fprintf(stderr, "%s: cannot write %s\n", kToolName, outputPath);
      return kExitFailure;
    }
    KeepNames(false);
    // The old setting is saved only after the last way to fail, so a failed Open changes no
    // compiler state and needs no Close.
    fKivoConstants = gCompilerKivoConstants;
    gCompilerKivoConstants = true;
    fConstantNames = MakeArray(0);
    // Exit statuses are zero or more, so -1 is free to mean that work can go on; both callers test
    // for status >= 0 and return it.
    return -1;
  }

  template <typename Body, typename Failed>
  void Run(Body body, Failed failed) {
    ReadRecords(reinterpret_cast<const char*>(fData.get()), fLength, [&](const SRecord& record) {
      // Why does not overwrite an existing reason, so without this a record would be reported with
      // the reason of an earlier one.
      gWhy[0] = 0;
      // Set before the body runs, since the setting is global and would otherwise carry over from
      // the record before.
      KeepNames(record.keepNames);
      {
        // The handler has a block of its own so that it is gone before the clean-up starts. The
        // failure callback runs outside the guarded call, so an exception thrown by the callback
        // itself is not caught here.
        TExceptionHandler handler;
        if (Exception* exception = handler.Run([&] { body(record); })) failed(record, exception);
      }
      // Runs after success and failure alike. CompileRecord notes a name as soon as its constant
      // is set, so the list also covers a record that threw halfway through its definitions.
      for (long k = 0; k < Length(fConstantNames); ++k) {
        RefVar name(GetArraySlotRef(fConstantNames.Get(), k));
        RemoveSlot(gConstantsFrame, name);
      }
      SetLength(fConstantNames, 0);
      ClearRefHandles();
      // Failed records count too, so the collections come after records 200, 400, 600 and so on.
      if (++fRecords % kRecordsPerCollection == 0) GC();
    });
  }

  // Closes the output (standard output is flushed and left open): false, with the message, when not
  // everything could be written.
  bool Close() {
    // The global compiler setting goes back to what it was before Open, so Close has to follow a
    // successful Open even when records failed.
    gCompilerKivoConstants = fKivoConstants;
    // Errors of earlier writes are read before the stream is closed, because afterwards it can no
    // longer be asked. Flushing or closing may then reveal further ones.
    bool written = std::ferror(fOutput) == 0;
    if (fOutput == stdout) {
      // The flush stands first in the expression, so it takes place even if an earlier write has
      // already failed.
      written = std::fflush(stdout) == 0 && written;
    } else if (std::fclose(fOutput) != 0) {
      written = false;
    }
    fOutput = nullptr;
    if (!written) std::fprintf(stderr, "%s: cannot write %s\n", kToolName, fOutputPath);
    return written;
  }

  std::FILE* Output() const { return fOutput; }
  const RefVar& ConstantNames() const { return fConstantNames; }
  long Records() const { return fRecords; }

 private:
  const char* fRecordsPath = nullptr;
  const char* fOutputPath = nullptr;
  // The bytes of the records file, freed together with this object.
  TWholeFile fData;
  size_t fLength = 0;
  std::FILE* fOutput = nullptr;
  RefVar fConstantNames;
  // The compiler setting found by Open, kept for Close to restore.
  bool fKivoConstants = false;
  long fRecords = 0;
};

}  // namespace

void KeepNames(bool keep) {
  RefVar name(Intern("dbgNoVarNames"));
  // The variable switches names off, so the sense is reversed: keeping names means NIL.
  RefVar value(keep ? NILREF : TRUEREF);
  SetFrameSlot(gVarFrame, name, value);
}

// Defines the record's constants, then compiles its main text. The constants are entered in the
// global frame and left there; constantNames receives their names so that the caller can remove
// them, as TRecordsRun does after each record.
Ref CompileRecord(const std::string& text, const RefVar& constantNames) {
  SRecordParts parts = SplitRecordText(text);
  if (!parts.wellFormed) ThrowMsg(kNoMainMessage);
  for (const SRecordConstant& constant : parts.constants) {
    RefVar value(CompileText(constant.definition));
    RefVar name(Intern(constant.name.c_str()));
    // Entered before the next definition is compiled, so a later constant or the main text is
    // compiled with the earlier ones in place.
    SetFrameSlot(gConstantsFrame, name, value);
    AddArraySlot(constantNames, name);
  }
  return CompileText(parts.main);
}

const char* CompareCode(const RefVar& ours, const RefVar& roms, const char* label) {
  return CompareCodeAt(ours, roms, label, 0);
}

bool Same(const RefVar& ours, const RefVar& roms, const char* path) {
  return SameAt(ours, roms, path, 0);
}

bool IsCodeBlock(const RefVar& object) {
  // The order of the tests matters: a pointer before its header is read, and enough slots before
  // the class slot is. The class must be the plain code block class itself.
  if (!ISPTR(object.Get())) return false;
  ObjHeader* header = ObjectPtr(object.Get());
  return header->IsSlotted() && UnsafeArrayLength(header) >= kCodeBlockSlotCount &&
         header->Slots()[kCodeBlockClassSlot] == kPlainCodeBlockClass;
}

int RunRoundTrip(const char* recordsPath, const char* outputPath) {
  TRecordsRun run;
  // A failed Open has already printed its message and has nothing to close.
  if (int status = run.Open(recordsPath, outputPath, "w"); status >= 0) return status;
  long passed = 0;
  std::FILE* output = run.Output();
  run.Run(
      [&](const SRecord& record) {
        // Finds the function in the ROM from the address given in the record.
        RefVar roms(TranslateROMRef(static_cast<uint32_t>(record.address)));
        RefVar ours(CompileRecord(record.text, run.ConstantNames()));
        const char* verdict = nullptr;
        // Compiling can end without an exception and still give NIL, for example when nothing was
        // parsed. It is reported like a compile error, with a reason of its own.
        if (ISNIL(ours.Get())) {
          verdict = "compile";
          std::snprintf(gWhy, sizeof gWhy, "no function came of it");
        } else {
          verdict = CompareCode(ours, roms, "");
        }
        if (verdict == nullptr) {
          std::fprintf(output, "%#lx OK\n", record.address);
          ++passed;
        } else {
          std::fprintf(output, "%#lx FAIL %s %s\n", record.address, verdict, gWhy);
        }
      },
      [&](const SRecord& record, Exception* exception) {
        std::fprintf(output, "%#lx FAIL compile %s\n", record.address, ExceptionReason(exception).c_str());
      });
  // Goes to the error stream, which keeps it out of the results when these are written to standard
  // output.
  std::fprintf(stderr, "%s: %ld of %ld functions round-trip\n", kToolName, passed, run.Records());
  // The exit status tells only whether the output was written. Functions that differ are counted
  // and listed but do not make the run fail.
  return run.Close() ? kExitSuccess : kExitFailure;
}

int RunCompileRecords(const char* recordsPath, const char* outputPath) {
  TRecordsRun run;
  if (int status = run.Open(recordsPath, outputPath, "wb"); status >= 0) return status;
  long failures = 0;
  std::FILE* output = run.Output();
  const char* refusal = nullptr;  // why the notation of the current record could not be written
  run.Run(
      [&](const SRecord& record) {
        // Cleared for each record; otherwise a record that fails to compile would be printed with
        // the refusal left by an earlier one.
        refusal = nullptr;
        RefVar result(CompileRecord(record.text, run.ConstantNames()));
        // The notation is made whole before anything of the record is written, so a record whose
        // value cannot be written leaves only its FAIL line.
        std::string notation = NotationText(result, &refusal);
        std::fprintf(output, "@@ %#lx\n", record.address);
        // Written by length and not as a C string, so a zero byte in the notation would not cut it
        // short.
        std::fwrite(notation.data(), 1, notation.size(), output);
        std::fputs("\n@@end\n", output);
      },
      [&](const SRecord& record, Exception* exception) {
        std::string reason = ExceptionReason(exception);
        // The refusal is set only when writing the notation was what failed, so it separates that
        // case from an error in compiling.
        if (refusal != nullptr) reason += Format(" (%s)", refusal);
        std::fprintf(output, "\n@@ %#lx FAIL %s\n", record.address, reason.c_str());
        ++failures;
      });
  // Closed before the failures are looked at, so the output is finished and the compiler setting
  // restored on both ways out. Unlike the round trip, a single failed record is enough for a
  // failing exit status.
  bool written = run.Close();
  if (failures > 0) {
    std::fprintf(stderr, "%s: %ld of %ld functions did not compile\n", kToolName, failures, run.Records());
    return kExitFailure;
  }
  return written ? kExitSuccess : kExitFailure;
}
