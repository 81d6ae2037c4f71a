/*
 * Support for the window tests: builds identify data word by word, reads fixture files, and
 * provides the ViewTest fixture. For each test the fixture makes a temporary folder and replaces
 * the save dialog and the desktop launcher with handlers that record what they were asked. The
 * save dialog answers as AnswerSaveDialog set, and the launcher answers with OpenerExit. TearDown
 * removes both handlers and the folder.
 */
#include "ViewTestSupport.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "bench/window/ViewSupport.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Shell.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"

namespace fs = std::filesystem;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("bench_window_tests"));

}  // namespace

IdentifyBuilder& IdentifyBuilder::Word(int index, WORD value) {
  // Words are stored little-endian, with the low byte at 2 × index.
  Block[index * 2] = LOBYTE(value);
  Block[index * 2 + 1] = HIBYTE(value);
  return *this;
}

IdentifyBuilder& IdentifyBuilder::Bit(int index, int bit, bool set) {
  // Reads the word, changes one bit and writes it back, so the other bits keep their values.
  const WORD old = MAKEWORD(Block[index * 2], Block[index * 2 + 1]);
  return Word(index, set ? old | (1u << bit) : old & ~(1u << bit));
}

IdentifyBuilder& IdentifyBuilder::Text(int firstWord, int length, const std::string& text) {
  std::string padded = text;
  // Pads with spaces to the field's length.
  padded.resize(length, ' ');
  // Each word holds two characters with the first in the high byte. For example, "SN" becomes
  // MAKEWORD('N', 'S').
  for (int i = 0; i < length; i += 2) Word(firstWord + i / 2, MAKEWORD(padded[i + 1], padded[i]));
  return *this;
}

IdentifyBuilder SampleIdentify() {
  IdentifyBuilder b;
  b.Word(1, 16383).Word(3, 16).Word(6, 63);
  b.Text(10, 20, "SN-0042").Text(23, 8, "FW1.0").Text(27, 40, "SAMPLE DISK 1000");
  b.Word(60, 0xFFFF).Word(61, 0x0FFF);
  b.Word(82, 0x7469).Word(83, 0x7C01 | (1 << 10)).Word(84, 0x4163);
  b.Word(85, 0x7449).Word(86, 0x3C01 | (1 << 10)).Word(87, 0x4163);
  b.Word(88, 0x207F);
  // Words 100 to 103 hold the count with the low word first: 0x74706DB0.
  b.Word(100, 0x6DB0).Word(101, 0x7470).Word(102, 0).Word(103, 0);  // 1 953 525 168
  b.Word(217, 7200).Word(222, 0x101F);
  return b;
}

std::string ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string FixtureText(const std::string& name) {
  return ReadFileBytes(fs::path(VIEW_FIXTURES) / name);
}

void ViewTest::SetUp() {
  char pattern[] = "/tmp/viewtest.XXXXXX";
  // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable array.
  Folder = mkdtemp(pattern);
  SetSaveDialogHandler([this](TSaveDialogRequest& request) {
    LastDialogTitle = request.Title;
    LastDialogFileName = request.FileName;
    LastDialogFolder = request.InitialDir;
    // With no answer set, the dialog counts as cancelled.
    if (FAnswer.empty()) return false;
    request.FileName = (Folder / FAnswer).string();
    // A filter index of 0 leaves the request's own filter.
    if (FFilterIndex > 0) request.FilterIndex = FFilterIndex;
    return true;
  });
  SetDesktopLauncher([this](const std::vector<std::string>& arguments) {
    // Without an exit code set, the launcher fails as if the program could not be found.
    if (!OpenerExit) {
      SetLastError(ERROR_FILE_NOT_FOUND);  // as when xdg-open is not installed
      return ProgramEnd();
    }
    // Records the last argument, the path that was asked to be opened.
    Opened.push_back(arguments.back());
    return ProgramEndedWith(*OpenerExit);
  });
}

void ViewTest::TearDown() {
  // Both handlers capture this fixture, so they are removed before it goes away.
  SetSaveDialogHandler({});
  SetDesktopLauncher({});
  std::error_code error;
  // The error_code overload keeps cleanup from throwing.
  fs::remove_all(Folder, error);
}

void ViewTest::AnswerSaveDialog(const std::string& fileName, int filterIndex) {
  FAnswer = fileName;
  FFilterIndex = filterIndex;
}

void ViewTest::Grab(QWidget& widget, const std::string& name) {
  QApplication::processEvents();  // pending layout requests
  SaveScreenshot(widget, name.c_str());
}
