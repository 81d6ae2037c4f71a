// What the view tests share: the Qt application, a temporary folder, blocks built word by
// word, the save dialog and the desktop launcher answered by the test, and window grabs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

using TBlock512 = std::array<BYTE, 512>;

// An IDENTIFY block: words set one by one, texts stored as the drive stores them.
struct IdentifyBuilder {
  TBlock512 Block{};
  IdentifyBuilder& Word(int index, WORD value);
  IdentifyBuilder& Bit(int index, int bit, bool set = true);
  IdentifyBuilder& Text(int firstWord, int length, const std::string& text);
};
// A SATA drive with a model, serial and firmware, 48-bit addressing, write cache supported.
IdentifyBuilder SampleIdentify();

std::string ReadFileBytes(const std::filesystem::path& file);
std::string FixtureText(const std::string& name);

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The next save dialog answers with this file in the temporary folder (empty: cancel) and
  // the filter of this 1-based index (0: the one the dialog proposed).
  void AnswerSaveDialog(const std::string& fileName, int filterIndex = 0);
  // Saves the widget's picture as <build>/screenshots/<name>.png.
  static void Grab(QWidget& widget, const std::string& name);

  std::filesystem::path Folder;
  std::vector<std::string> Opened;  // files handed to the desktop
  // The desktop's opener ends with this code; without one it is not installed.
  std::optional<DWORD> OpenerExit = 0;
  std::string LastDialogTitle;
  std::string LastDialogFileName;
  std::string LastDialogFolder;

 private:
  std::string FAnswer;
  int FFilterIndex = 0;
};
