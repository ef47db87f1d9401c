// Locating the object file, the build stamp check and the two explanations, on files made in a
// temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "objects/BakedImages.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectFiles.h"
#include "tests/support/ObjectFileWriter.h"
#include "tool/ObjectsFile.h"

namespace {

// These tests check how the object file is found, how its stamp is judged and what the user is
// told when it is missing or does not match. The fixture gives a test its own temporary directory
// and clears VELTOR_OBJECTS, which would otherwise override the search. Some tests call the
// functions directly on small files written by MakeFile and Built; others place the real program
// in the directory, run it through a shell with RunIn and compare its exit status and standard
// error. The remaining ones keep a THostOpenFile across changes to the named file, or use sparse
// files to show that a check does not read the whole file.
class ObjectsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string. The slash
    // added afterwards lets Path simply append a name.
    std::string pattern = testing::TempDir() + "objectsXXXXXX";
    fDirectory = mkdtemp(pattern.data());
    fDirectory += "/";
    unsetenv("VELTOR_OBJECTS");
  }
  void TearDown() override {
    // Tests set the variable for the whole process, so it is cleared here as well, even after a
    // test that ended early.
    unsetenv("VELTOR_OBJECTS");
    std::string command = "rm -rf '" + fDirectory + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return fDirectory + name; }
  // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
  // failed but runs on. The same holds for MakeFile.
  void MakeDirectory(const std::string& name) const { ASSERT_EQ(mkdir(Path(name).c_str(), 0700), 0); }
  void MakeFile(const std::string& name, const Bytes& bytes = Bytes{'x'}) const {
    // An empty file is made by opening it for writing and closing it, which also empties an
    // existing one.
    if (bytes.empty()) {
      std::FILE* file = std::fopen(Path(name).c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fclose(file);
      return;
    }
    ASSERT_TRUE(WriteFileBytes(Path(name), bytes));
  }
  static Bytes Built(const std::string& stamp, uint32_t version = 4) {
    BuiltObjectsContents contents;
    contents.version = version;
    contents.stamp = stamp;
    return WriteBuiltObjects(contents);
  }
  // A null answer becomes "(null)", since a std::string cannot be made from a null pointer, and
  // found and missing files can then be compared alike.
  static std::string Result(const char* found) { return found != nullptr ? found : "(null)"; }

  std::string fDirectory;
};

TEST_F(ObjectsFileTest, TheStampIsSixteenHexadecimalDigits) {
  ASSERT_EQ(std::string(kObjectsStamp).size(), 16u);
  for (char c : std::string(kObjectsStamp))
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << c;
  // The file name romsrc-objects.bin is 18 characters long, so this compares the end of the path.
  EXPECT_EQ(std::string(kCompiledInObjectsPath).substr(std::string(kCompiledInObjectsPath).size() - 18),
            "romsrc-objects.bin");
}

TEST_F(ObjectsFileTest, VeltorObjectsWinsUnlessEmpty) {
  // The variable's value is returned without a look at the disk: this file does not exist. An
  // empty value counts as no value.
  setenv("VELTOR_OBJECTS", "/no/such/file", 1);
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(nullptr, nullptr, nullptr)), "/no/such/file");
  setenv("VELTOR_OBJECTS", "", 1);
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(nullptr, nullptr, nullptr)), "(null)");
}

TEST_F(ObjectsFileTest, ThePlacesBesideTheExecutableAreTriedInOrder) {
  MakeDirectory("bin");
  MakeDirectory("Resources");
  // No program is made at this path; the search needs only its directory part.
  std::string executable = Path("bin/veltorscript");
  std::string compiledIn = Path("compiled.bin");
  // The files are added from the last place tried to the first. At each step the earlier files
  // still exist, so the new one must win by its place: beside the program, then the directory
  // above, then Resources, then the compiled-in path.
  MakeFile("compiled.bin");
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(executable.c_str(), nullptr, compiledIn.c_str())), compiledIn);
  MakeFile("Resources/romsrc-objects.bin");
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(executable.c_str(), nullptr, compiledIn.c_str())),
            Path("bin/../Resources/romsrc-objects.bin"));
  MakeFile("romsrc-objects.bin");
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(executable.c_str(), nullptr, compiledIn.c_str())),
            Path("bin/../romsrc-objects.bin"));
  MakeFile("bin/romsrc-objects.bin");
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(executable.c_str(), nullptr, compiledIn.c_str())),
            Path("bin/romsrc-objects.bin"));
  // Without the host's report the program path serves, backslashes counting as delimiters too.
  std::string backslashed = Path("bin\\veltorscript");
  // On a POSIX system the backslash is an ordinary character, so this is one file directly in the
  // test's directory. It is found only if the search cuts the program path at the backslash and
  // keeps that delimiter in its answer.
  MakeFile("bin\\romsrc-objects.bin");
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(nullptr, backslashed.c_str(), nullptr)),
            Path("bin\\romsrc-objects.bin"));
  // An empty path from the host counts as no report, so the program path is used.
  EXPECT_EQ(Result(HostDefaultObjectsFileFor("", executable.c_str(), nullptr)),
            Path("bin/romsrc-objects.bin"));
}

TEST_F(ObjectsFileTest, LongAndShortPathsAreFoundAlikeWithTheirBakedCompanions) {
  // Directories whose names bring the paths of the built file and of its baked companion to either
  // side of 256 bytes, and well past it.
  for (size_t wanted : {200u, 250u, 251u, 252u, 255u, 256u, 257u, 600u, 1500u}) {
    std::string directory = Path("w" + std::to_string(wanted) + "/");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0) << directory;
    std::string name = "romsrc-objects.bin";
    // The directory, with its final slash, has to fill what the 18 characters of the file name
    // leave: 182 bytes for a path of 200.
    size_t target = wanted - name.size();
    // At least two bytes must be left to fill, one for a letter and one for a slash.
    ASSERT_GT(target, directory.size() + 1);
    while (directory.size() < target) {
      // Each directory's name and its slash, at most 200 bytes, never leaving 1 byte for the last.
      size_t left = target - directory.size();
      size_t piece = std::min<size_t>(200, left);
      // One byte left over could hold only a slash. With 201 bytes to fill, the piece shrinks from
      // 200 to 199, and the last directory gets 2 bytes, "d/".
      if (left - piece == 1) --piece;
      directory += std::string(piece - 1, 'd') + "/";
      ASSERT_EQ(mkdir(directory.c_str(), 0700), 0) << directory;
    }
    std::string built = directory + name;
    ASSERT_EQ(built.size(), wanted);
    ASSERT_TRUE(WriteFileBytes(built, Built(kObjectsStamp)));
    std::string executable = directory + "veltorscript";
    EXPECT_EQ(Result(HostDefaultObjectsFileFor(executable.c_str(), nullptr, nullptr)), built) << wanted;

    // The companion replaces .bin with .baked and is two bytes longer, so a built path of 255
    // bytes has a companion of 257. The two names cross the 256-byte mark at different lengths.
    std::string baked = built.substr(0, built.size() - 4) + ".baked";
    // The companion is reported only once it exists: null first, then its path after the header is
    // written. A header alone is enough for the search.
    EXPECT_EQ(Result(HostBakedCompanion(built.c_str())), "(null)") << wanted;
    ASSERT_TRUE(WriteFileBytes(baked, WriteBakedImageHeader(0, 0, kObjectsStamp, 0, kBakedImageVersion)));
    EXPECT_EQ(Result(HostBakedCompanion(built.c_str())), baked) << wanted;
  }
}

TEST_F(ObjectsFileTest, ABareProgramNameFallsBackOnTheCompiledInPath) {
  std::string compiledIn = Path("compiled.bin");
  // A bare name has no directory to look in, and the compiled-in path is returned only if its file
  // exists.
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(nullptr, "veltorscript", compiledIn.c_str())), "(null)");
  MakeFile("compiled.bin");
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(nullptr, "veltorscript", compiledIn.c_str())), compiledIn);
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(nullptr, "veltorscript", nullptr)), "(null)");
  // A program path too long to use is no help either.
  std::string tooLong(5000, 'a');
  tooLong = "/" + tooLong;
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(nullptr, tooLong.c_str(), compiledIn.c_str())), compiledIn);
}

TEST_F(ObjectsFileTest, TheRunningTestProgramFindsNothingBesideItself) {
  // The host reports the test program's own path; nothing named romsrc-objects.bin lies there in a
  // fresh build, and a missing compiled-in path leaves the answer null.
  const char* found = HostDefaultObjectsFile("veltorscript", Path("none.bin").c_str());
  if (found != nullptr) GTEST_SKIP() << "an object file lies beside the test program: " << found;
  EXPECT_EQ(found, nullptr);
}

// What a run of the program wrote on standard error, and its exit status.
struct ProgramRun {
  int status = -1;
  std::string errors;
};

// Runs command (a shell command line) from directory with standard output discarded.
ProgramRun RunIn(const std::string& directory, const std::string& command) {
  std::string errors = directory + "errors.txt";
  // The parts are quoted for the shell, but the command is not. The redirections follow the
  // command, so one that redirects its own output has to stand in parentheses.
  std::string line = "cd '" + directory + "' && " + command + " >/dev/null 2>'" + errors + "'";
  ProgramRun run;
  int status = std::system(line.c_str());
  // The status is -1 when the shell itself did not exit normally, which no expected status equals.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream file(errors);
  std::stringstream text;
  text << file.rdbuf();
  run.errors = text.str();
  return run;
}

// Paths are compared in resolved form, because the temporary directory may itself be reached
// through a link while the program reports the host's full path. A path that cannot be resolved is
// returned unchanged.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The program itself under another name: a hard link where the file system allows one, else a copy.
bool PlaceProgram(const std::string& path) {
  // A symbolic link would not do here: the program looks beside the file that such a link leads
  // to, which is the build's directory. A hard link or a copy makes the test's directory its own.
  if (link(VELTORSCRIPT_PROGRAM, path.c_str()) == 0) return true;
  std::error_code error;
  // A hard link cannot cross file systems. The copy is given execute permission explicitly so that
  // the shell can start it.
  return std::filesystem::copy_file(VELTORSCRIPT_PROGRAM, path, error) && chmod(path.c_str(), 0755) == 0;
}

TEST_F(ObjectsFileTest, AProgramStartedByARelativeNameNamesTheFileBesideItByItsFullPath) {
  // The stale stamp has to differ from the real one. Its X is not a hexadecimal digit, so a proper
  // stamp cannot equal it.
  if (std::string(kObjectsStamp) == "0123456789abcdeX") GTEST_SKIP();
  MakeDirectory("bin");
  ASSERT_TRUE(PlaceProgram(Path("bin/veltorscript")));
  std::string beside = Canonical(fDirectory) + "/bin/romsrc-objects.bin";
  std::string build = kCompiledInObjectsPath;
  // Without the file name, the compiled-in path is the build directory that the message tells the
  // user to rebuild.
  build.resize(build.size() - std::string("/romsrc-objects.bin").size());

  // Found from the name it was started by, the stale file is named as the host names it.
  MakeFile("bin/romsrc-objects.bin", Built("0123456789abcdeX"));
  ProgramRun run = RunIn(fDirectory, "bin/veltorscript -e 1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "veltorscript: " + beside + " was built for a different veltorscript (rebuild with " +
                            "cmake --build " + build + ")\n");
  // Started from inside bin by another relative name, the program must report the same full path
  // as before.
  run = RunIn(fDirectory + "bin/", "./veltorscript -e 1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "veltorscript: " + beside + " was built for a different veltorscript (rebuild with " +
                            "cmake --build " + build + ")\n");

  // So is a file that holds no ROM image, which the program runs without.
  MakeFile("bin/romsrc-objects.bin", Bytes(64, 0xE1));
  // Unlike a stale file, one that is no object file does not stop the program: it warns and still
  // exits with 0.
  run = RunIn(fDirectory, "bin/veltorscript -e 1");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(
      run.errors.find("veltorscript: no ROM image at " + beside + "; running without the ROM's objects\n"),
      std::string::npos)
      << run.errors;
}

TEST_F(ObjectsFileTest, AProgramStartedThroughALinkUsesTheFileBesideWhatTheLinkLeadsTo) {
  if (std::string(kObjectsStamp) == "0123456789abcdeX") GTEST_SKIP();
  std::string program = Canonical(VELTORSCRIPT_PROGRAM);
  std::string beside = program.substr(0, program.rfind('/') + 1) + kDefaultObjectsFileName;
  // The test needs the build's real object file, so it is skipped where that has not been made.
  if (access(beside.c_str(), R_OK) != 0) GTEST_SKIP() << "no object file beside the program";
  // A stale file beside the link is not the program's: the build's own file beside the program is.
  MakeDirectory("bin");
  MakeFile("bin/romsrc-objects.bin", Built("0123456789abcdeX"));
  ASSERT_EQ(symlink(program.c_str(), Path("bin/linked").c_str()), 0);
  ProgramRun run = RunIn(fDirectory, "bin/linked -e 1");
  // Had the stale file beside the link been chosen, the run would have ended with status 1 and a
  // message, as in the test before.
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  // Through a linked directory the file beside is the one in the directory the link leads to.
  ASSERT_EQ(symlink(program.substr(0, program.rfind('/')).c_str(), Path("build").c_str()), 0);
  // Here the link is a directory on the way to the program, not the program's own name.
  run = RunIn(fDirectory, "build/veltorscript -e 1");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
}

TEST_F(ObjectsFileTest, ABakedImageThatCannotBeAdoptedLeavesTheProgramToImportTheBuiltFile) {
  std::string program = Canonical(VELTORSCRIPT_PROGRAM);
  std::string built = program.substr(0, program.rfind('/') + 1) + kDefaultObjectsFileName;
  std::string baked = built.substr(0, built.size() - 4) + ".baked";
  // Both the built file and its baked image must come from a build; otherwise there is nothing to
  // cut or alter.
  if (access(built.c_str(), R_OK) != 0 || access(baked.c_str(), R_OK) != 0)
    GTEST_SKIP() << "no baked image beside the program";
  std::ifstream in(baked, std::ios::binary);
  Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(image.size(), 4096u);
  MakeDirectory("bin");
  ASSERT_TRUE(PlaceProgram(Path("bin/veltorscript")));
  std::error_code error;
  ASSERT_TRUE(std::filesystem::copy_file(built, Path("bin/romsrc-objects.bin"), error)) << error.message();
  // The built file is dated 1000 seconds after the epoch, so a baked file written now is newer
  // than it. The last case dates its image at 500 and so makes it the older one.
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("bin/romsrc-objects.bin").c_str(), old, 0), 0);

  Bytes foreign = image;
  foreign[0] = 'X';
  Bytes otherLayout = image;
  // Flipping all the bits of this byte makes it differ from the original whatever its value was.
  otherLayout[12] ^= 0xFF;
  struct Case {
    const char* what;
    Bytes bytes;
    bool older;
  } cases[] = {
      {"the whole image", image, false},
      {"cut to half: its header claims more than the file holds",
       Bytes(image.begin(), image.begin() + 1800000), false},
      {"its header alone", Bytes(image.begin(), image.begin() + 192), false},
      {"cut inside its header", Bytes(image.begin(), image.begin() + 90), false},
      {"another magic", foreign, false},
      {"another layout", otherLayout, false},
      {"older than the built file", image, true},
  };
  for (const Case& c : cases) {
    // The baked file is written anew for each case, which also gives it a current time; only the
    // last case then sets it back.
    MakeFile("bin/romsrc-objects.baked", c.bytes);
    if (c.older) {
      struct timespec older[2] = {{500, 0}, {500, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, Path("bin/romsrc-objects.baked").c_str(), older, 0), 0);
    }
    // The parentheses keep the inner redirection in force, so the output goes to output.txt and
    // RunIn discards only what the subshell itself would print.
    ProgramRun run = RunIn(fDirectory, "(bin/veltorscript -e 1 >output.txt)");
    EXPECT_EQ(run.status, 0) << c.what;
    // Falling back to the built file is silent and the output is the same in all the cases, so a
    // user cannot tell from it whether the image was adopted.
    EXPECT_EQ(run.errors, "") << c.what;
    std::ifstream file(Path("output.txt"));
    std::stringstream output;
    output << file.rdbuf();
    EXPECT_EQ(output.str(), "\nWelcome to VeltorScript!\n\n1\n") << c.what;
  }
}

// In the table, 1 means that the file may be used and 0 that it belongs to another program. A
// stamp must agree in full: its first 15 digits are not enough. Files that are neither built nor
// baked objects pass, such as four bytes that only begin the mark VeltObjs.
TEST_F(ObjectsFileTest, StampsDecideForObjectFilesAndEverythingElsePasses) {
  struct Case {
    const char* name;
    Bytes bytes;
    int matches;
  } cases[] = {
      {"built-same", Built(kObjectsStamp), 1},
      {"built-other", Built("0123456789abcdeX"), 0},
      {"built-short", Built(std::string(kObjectsStamp).substr(0, 15)), 0},
      {"built-none", Built("", 3), 0},
      {"baked-same", WriteBakedImageHeader(0, 0, kObjectsStamp), 1},
      {"baked-15", WriteBakedImageHeader(0, 0, std::string(kObjectsStamp).substr(0, 15)), 0},
      {"baked-other", WriteBakedImageHeader(0, 0, "ffffffffffffffff"),
       std::string(kObjectsStamp) == "ffffffffffffffff"},
      {"raw", Bytes(64, 0xE1), 1},
      {"tiny", Bytes{'V', 'e', 'l', 't'}, 1},
      {"empty", Bytes{}, 1},
  };
  for (const Case& c : cases) {
    MakeFile(c.name, c.bytes);
    EXPECT_EQ(HostObjectsFileMatches(Path(c.name).c_str()), c.matches) << c.name;
    // Judged as well through a descriptor kept open, which is all the check reads: the file's name
    // may be gone by then.
    THostOpenFile file;
    ASSERT_TRUE(file.Open(Path(c.name).c_str())) << c.name;
    // On a POSIX system an unlinked file stays readable through an open descriptor, so a check
    // that went back to the name would fail here. Asking twice shows that the first answer does
    // not use up the file.
    ASSERT_EQ(unlink(Path(c.name).c_str()), 0);
    EXPECT_EQ(HostObjectsFileMatches(file), c.matches) << c.name;
    EXPECT_EQ(HostObjectsFileMatches(file), c.matches) << c.name << ", asked again";
  }
  // A file that cannot be opened shows no wrong stamp, so it is not called a mismatch.
  EXPECT_EQ(HostObjectsFileMatches(Path("missing").c_str()), 1);
  THostOpenFile unopened;
  EXPECT_EQ(HostObjectsFileMatches(unopened), 1);
  // A built-objects file cut inside its header cannot be read as one: a mismatch; so is one shorter
  // than its blocks say.
  Bytes cut = Built(kObjectsStamp);
  // Twelve bytes keep the 8-byte mark, so the file is still taken for built objects, though its
  // header is incomplete.
  cut.resize(12);
  MakeFile("built-cut", cut);
  EXPECT_EQ(HostObjectsFileMatches(Path("built-cut").c_str()), 0);
  BuiltObjectsContents contents;
  contents.stamp = kObjectsStamp;
  contents.blocks.push_back({0x1000, Bytes(3000, 5)});
  Bytes blocks = WriteBuiltObjects(contents);
  MakeFile("built-blocks", blocks);
  EXPECT_EQ(HostObjectsFileMatches(Path("built-blocks").c_str()), 1);
  // The header and stamp remain intact; only the last 30 bytes are gone, so the sizes no longer
  // agree with the file.
  blocks.resize(blocks.size() - 30);
  MakeFile("built-blocks-cut", blocks);
  EXPECT_EQ(HostObjectsFileMatches(Path("built-blocks-cut").c_str()), 0);
}

TEST_F(ObjectsFileTest, AnOpenFileIsMeasuredAndItsHeadReadOnce) {
  MakeFile("head", Built(kObjectsStamp));
  THostOpenFile file;
  EXPECT_FALSE(file.IsOpen());
  // The starting value of 7 shows that Head sets the length to 0 when no file is open, rather than
  // leaving it alone.
  size_t length = 7;
  file.Head(&length);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(file.Status(), nullptr);
  // A failed Open does not spoil the object: the next Open on it succeeds.
  EXPECT_FALSE(file.Open(Path("missing").c_str()));
  ASSERT_TRUE(file.Open(Path("head").c_str()));
  const unsigned char* head = file.Head(&length);
  // Head returns at most kHeadLimit bytes, or the whole file where that is shorter.
  ASSERT_EQ(length, std::min(THostOpenFile::kHeadLimit, Built(kObjectsStamp).size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 8), "VeltObjs");
  const struct stat* status = file.Status();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->st_size, static_cast<off_t>(Built(kObjectsStamp).size()));
  // Made again under the same name, the file held is still the one opened, read once.
  MakeFile("head", Bytes(20, 'z'));
  // The same pointer comes back, so the bytes are kept from the first call and not read again
  // until the next Open.
  EXPECT_EQ(file.Head(&length), head);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 8), "VeltObjs");
  EXPECT_EQ(file.Status()->st_size, static_cast<off_t>(Built(kObjectsStamp).size()));
  // Opened again, it is the new file.
  ASSERT_TRUE(file.Open(Path("head").c_str()));
  file.Head(&length);
  EXPECT_EQ(length, 20u);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(ObjectsFileTest, TheSearchLeavesTheFileItFoundOpen) {
  MakeDirectory("bin");
  MakeFile("bin/romsrc-objects.bin", Built(kObjectsStamp));
  MakeFile("compiled-in.bin", Bytes(40, 'c'));
  std::string executable = Path("bin/veltorscript");
  THostOpenFile found;
  EXPECT_EQ(
      Result(HostDefaultObjectsFileFor(executable.c_str(), nullptr, Path("compiled-in.bin").c_str(), &found)),
      Path("bin/romsrc-objects.bin"));
  ASSERT_TRUE(found.IsOpen());
  ASSERT_NE(found.Status(), nullptr);
  EXPECT_EQ(found.Status()->st_size, static_cast<off_t>(Built(kObjectsStamp).size()));
  // The file first found is removed while found still holds it open. The next search must let go
  // of it and leave the compiled-in file open instead, which the size of 40 shows.
  ASSERT_EQ(unlink(Path("bin/romsrc-objects.bin").c_str()), 0);
  EXPECT_EQ(
      Result(HostDefaultObjectsFileFor(executable.c_str(), nullptr, Path("compiled-in.bin").c_str(), &found)),
      Path("compiled-in.bin"));
  ASSERT_TRUE(found.IsOpen());
  EXPECT_EQ(found.Status()->st_size, 40);
  // A file named by the environment is not opened by the search.
  setenv("VELTOR_OBJECTS", Path("compiled-in.bin").c_str(), 1);
  EXPECT_EQ(Result(HostDefaultObjectsFileFor(executable.c_str(), nullptr, nullptr, &found)),
            Path("compiled-in.bin"));
  // found was open from the search before, so this also shows that a search closes what it was
  // given. The caller has to open a file named by the variable itself.
  EXPECT_FALSE(found.IsOpen());
  unsetenv("VELTOR_OBJECTS");
  // When nothing is found the answer is null and found stays closed.
  EXPECT_EQ(HostDefaultObjectsFileFor(executable.c_str(), nullptr, nullptr, &found), nullptr);
  EXPECT_FALSE(found.IsOpen());
}

TEST_F(ObjectsFileTest, TheExplanationsNameTheToolAndTheBuild) {
  testing::internal::CaptureStderr();
  // Without a compiled-in path the text says "(none compiled in)" in its place; the call below
  // shows a path there, and another tool name.
  HostObjectsFileMissing("veltorscript", nullptr);
  std::string missing = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing,
            "veltorscript: no object file to boot from.  It is the build's romsrc-objects.bin,\n"
            "made from the ROM source tree (romsrc/) with Python 3 - no ROM image needed:\n"
            "    cmake --build <build dir> --target romsrc\n"
            "(or by hand: python tools/veltor-rom/analysis/romsrc.py build romsrc --relayout\n"
            "     -o <file> --veltorscript <veltorscript>).  It is looked for beside veltorscript, in\n"
            "the directory above, and at (none compiled in); VELTOR_OBJECTS=<file>\n"
            "or --objects <file> names one.  --rom <image> boots a ROM image instead.\n");
  testing::internal::CaptureStderr();
  HostObjectsFileMissing("vs", "/b/romsrc-objects.bin");
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "beside vs, in\nthe directory above, and at /b/romsrc-objects.bin;"),
            std::string::npos);

  // The directory to rebuild in is the compiled-in path up to its last slash or backslash. A path
  // without a directory, or none, gives the placeholder <build dir>.
  struct Case {
    const char* compiledIn;
    const char* shown;
  } cases[] = {
      {"/b/build/romsrc-objects.bin", "/b/build"},
      {"C:\\b\\romsrc-objects.bin", "C:\\b"},
      {"romsrc-objects.bin", "<build dir>"},
      {nullptr, "<build dir>"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    HostObjectsFileMismatch("veltorscript", "/x/objs.bin", c.compiledIn);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        std::string(
            "veltorscript: /x/objs.bin was built for a different veltorscript (rebuild with cmake --build ") +
            c.shown + ")\n");
  }
  std::string longPath(1100, 'p');
  longPath = "/" + longPath;
  testing::internal::CaptureStderr();
  HostObjectsFileMismatch("t", "f", longPath.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "t: f was built for a different t (rebuild with cmake --build <build dir>)\n");
}

// This is the highest memory use of the process so far, which never goes down. The difference
// between two calls is therefore the growth of the peak, in kilobytes on Linux.
long PeakResidentKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(ObjectsFileTest, AHugeFileIsJudgedByItsHeaderWithoutBeingRead) {
  // 4 GiB files that hold nothing past their first bytes (sparse): reading one whole would take
  // seconds and 4 GiB of memory, where its header and sizes are all that the checks need.
  constexpr off_t kHuge = off_t{4} << 30;
  long before = PeakResidentKilobytes();
  struct Case {
    const char* name;
    Bytes bytes;
    int matches;
  } cases[] = {
      {"huge-same", Built(kObjectsStamp), 1},
      {"huge-other", Built("0123456789abcdeX"), 0},
  };
  for (const Case& c : cases) {
    MakeFile(c.name, c.bytes);
    // Extending the file with truncate adds a hole that reads as zeros and takes up no disk space.
    ASSERT_EQ(truncate(Path(c.name).c_str(), kHuge), 0);
    EXPECT_EQ(HostObjectsFileMatches(Path(c.name).c_str()), c.matches) << c.name;
  }
  // A header whose object run reaches past the file's end is refused before anything is read.
  Bytes header = Built(kObjectsStamp, 1);
  // Four bytes of 0xFF make 4294967295, one less than the 4294967296 bytes of the file. With the
  // header in front, such a run ends past the file's end.
  header[16] = header[17] = header[18] = header[19] = 0xFF;
  MakeFile("huge-run", header);
  ASSERT_EQ(truncate(Path("huge-run").c_str(), kHuge), 0);
  EXPECT_EQ(ImportROMObjectsFromFile(Path("huge-run").c_str()), kImportErrMalformed);
  // A refused import leaves no objects behind.
  EXPECT_FALSE(ROMObjectsImported());
  // A directory is no object file.
  MakeDirectory("directory");
  EXPECT_EQ(ImportROMObjectsFromFile(Path("directory").c_str()), kImportErrMalformed);
  // The bound is 256 MiB, a sixteenth of one huge file: ample for ordinary work, yet far too
  // little for a file read whole.
  EXPECT_LT(PeakResidentKilobytes() - before, 256L * 1024) << "a huge file was read";
}

}  // namespace
