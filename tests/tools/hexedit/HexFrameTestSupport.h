// The hex editor frame as its tests drive it: a frame whose file choices are the test's, with
// the shared clipboard attached and the status texts kept.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <array>

#include "platform/com/Variant.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"

// A frame whose file choices are the test's.
class TestFrame : public TframeHexEditor {
 public:
  std::u16string OpenName, SaveName, TemplateName;

 protected:
  std::u16string ChooseOpenFile() override { return OpenName; }
  std::u16string ChooseSaveFile() override { return SaveName; }
  std::u16string ChooseTemplateFile() override { return TemplateName; }
};

class HexFrame : public ::testing::Test {
 protected:
  HexFrame() {
    // As wide as the tests' screen allows (1024, with the frame).
    FFrame.resize(1016, 420);
    FFrame.SetStatusPanels(15);
    FFrame.AttachClipboard(&FClipboard);
    FFrame.OnStatusText = [this](const std::u16string& offset, const std::u16string& mode,
                                 const std::u16string& name, const std::u16string& values) {
      FTexts = {offset, mode, name, values};
    };
  }
  ~HexFrame() override { FFrame.DetachClipboard(); }

  THexEditor& Grid() { return *FFrame.heMain(); }
  void Load(const std::vector<BYTE>& bytes) {
    FFrame.SetDataBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  void Select(std::int64_t from, std::int64_t to) {
    Grid().SetSelStart(from);
    Grid().SetSelEnd(to);
    FFrame.UpdateStatus();
  }
  std::vector<BYTE> Data() {
    const OleVariant data = FFrame.GetDataVariant();
    return data.ToBytes();
  }
  bool Enabled(const char* action) { return FFrame.Action(action)->isEnabled(); }
  void Run(const char* action) { FFrame.Action(action)->trigger(); }
  void ClickPanel(int panel) {
    QWidget* bar = FFrame.findChild<QWidget*>("sbFrame");
    const int x = (panel == 0 ? 40 : panel == 1 ? 82 + 25 : panel == 2 ? 134 + 160 : 456 + 100);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
  }

  THEClipboard FClipboard;
  TestFrame FFrame;
  std::array<std::u16string, 4> FTexts;
};
