// Driving a restore from the access settings of either generation: the file chooser, the
// question before the database is replaced, and the report after it.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <string>

#include "tests/tools/defects/DialogTestSupport.h"

// What a restore showed: its question and, once it was done, its report.
struct TRestoreSeen {
  QString Question;
  QString Report;
};

// Presses Restore in the shown settings dialog, chooses `backup` and answers the question with
// the button `answer` (mbYes or mbNo); the question must offer No as its default.
inline TRestoreSeen RestoreFromSettings(QDialog& settings, const QString& backup,
                                        const char* answer) {
  TRestoreSeen seen;
  OnNextModal([&](QDialog& chooser) {
    auto* files = qobject_cast<QFileDialog*>(&chooser);
    ASSERT_NE(files, nullptr);
    files->selectFile(backup);
    OnNextModal([&](QDialog& box) {
      seen.Question = Child<QLabel>(box, "Message")->text();
      EXPECT_TRUE(Child<QPushButton>(box, "mbNo")->isDefault());
      // The report follows the restore.
      if (std::string(answer) == "mbYes")
        WhenDialog(
            "", [](QDialog& shown) { return shown.findChild<QLabel*>("Message") != nullptr; },
            [&](QDialog& report) {
              seen.Report = Child<QLabel>(report, "Message")->text();
              Click(report, "mbOK");
            });
      Click(box, answer);
    });
    chooser.accept();
  });
  Click(settings, "btRestore");
  return seen;
}
