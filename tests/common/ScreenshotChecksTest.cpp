// The checks every grabbed window goes through: they find what a technician would see cut off or
// left as a placeholder, and nothing where the text reads whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

#include "tests/support/Screenshot.h"

namespace {

// A shown window whose children sit where the test puts them, as a form without layouts.
struct Form {
  QWidget window;
  Form() {
    window.resize(400, 300);
    window.setWindowTitle("Drive parameters");
  }
  template <class Widget>
  Widget* Add(const QRect& place, const QString& text) {
    auto* widget = new Widget(text, &window);
    widget->setGeometry(place);
    widget->show();
    return widget;
  }
  std::string Cut() {
    window.show();
    QApplication::processEvents();  // item views lay out their headers later
    return CutTexts(window);
  }
};

TEST(ScreenshotChecks, ALabelIsCutUnlessItsTextFitsItWrappedOrNot) {
  Form form;
  auto* label = form.Add<QLabel>({10, 10, 60, 20}, "Logical block address");
  EXPECT_NE(form.Cut().find("\"Logical block address\""), std::string::npos);
  label->setWordWrap(true);  // wrapped, the text needs lines the label has no height for
  EXPECT_NE(form.Cut().find("wrapped"), std::string::npos);
  label->resize(60, 80);
  EXPECT_EQ(form.Cut(), "");
  label->setText("Unrecoverable");  // a word longer than a line
  EXPECT_NE(form.Cut().find("has a word"), std::string::npos);
  label->setText("Logical block address");
  label->setWordWrap(false);
  label->setGeometry(10, 10, 300, 20);
  EXPECT_EQ(form.Cut(), "");
  label->move(330, 10);  // the form clips the text's right part
  EXPECT_NE(form.Cut().find("clipped"), std::string::npos);
}

TEST(ScreenshotChecks, AButtonIsCutOnlyWhenItsTextDoesNotFit) {
  Form form;
  form.Add<QPushButton>({10, 10, 75, 25}, "&OK");  // below the style's wish, yet the text fits
  form.Add<QCheckBox>({10, 40, 200, 20}, "Read only");
  EXPECT_EQ(form.Cut(), "");
  form.Add<QPushButton>({10, 70, 75, 25}, "Apply to every drive");
  form.Add<QCheckBox>({10, 100, 60, 20}, "Verify after writing");
  const std::string cut = form.Cut();
  EXPECT_NE(cut.find("\"Apply to every drive\""), std::string::npos) << cut;
  EXPECT_NE(cut.find("\"Verify after writing\""), std::string::npos) << cut;
}

TEST(ScreenshotChecks, AComboBoxTextIsCutUnlessItFitsOrScrollsInItsEdit) {
  Form form;
  auto* box = new QComboBox(&form.window);
  box->addItem("Hierarchical menu of categories");
  box->setGeometry(10, 10, 80, 25);
  EXPECT_NE(form.Cut().find("\"Hierarchical menu of categories\""), std::string::npos);
  box->setEditable(true);
  EXPECT_EQ(form.Cut(), "");
  box->setEditable(false);
  box->resize(300, 25);
  EXPECT_EQ(form.Cut(), "");
}

TEST(ScreenshotChecks, AGroupTitleRunningPastItsBoxIsCut) {
  Form form;
  auto* box = form.Add<QGroupBox>({10, 10, 60, 80}, "Surface scan options");
  EXPECT_NE(form.Cut().find("runs past"), std::string::npos);
  box->resize(300, 80);
  EXPECT_EQ(form.Cut(), "");
}

TEST(ScreenshotChecks, TabsThatDoNotAllShowAreFound) {
  Form form;
  auto* tabs = new QTabWidget(&form.window);
  for (const char* page : {"Identification", "Security", "Defect lists", "Logs"})
    tabs->addTab(new QWidget, page);
  tabs->setGeometry(10, 10, 120, 100);
  EXPECT_NE(form.Cut().find("shows only some of its tabs"), std::string::npos);
  tabs->resize(380, 100);
  EXPECT_EQ(form.Cut(), "");
}

// A column narrower than its header text is cut when the view has room for all the texts; in a
// view narrower than its columns it is scrolled to.
TEST(ScreenshotChecks, AHeaderTextIsCutOnlyWhereTheViewHasRoom) {
  Form form;
  QStandardItemModel model(2, 3);
  model.setHorizontalHeaderLabels({"Cylinder", "Head", "Logical block address"});
  auto* view = new QTableView(&form.window);
  view->setModel(&model);
  view->horizontalHeader()->setStretchLastSection(false);
  view->setColumnWidth(2, 40);
  view->setGeometry(10, 10, 380, 200);
  EXPECT_NE(form.Cut().find("\"Logical block address\""), std::string::npos);
  view->resize(120, 200);
  EXPECT_EQ(form.Cut(), "");
  view->resize(380, 200);
  view->horizontalHeader()->setStretchLastSection(true);
  EXPECT_EQ(form.Cut(), "");
}

TEST(ScreenshotChecks, DesignerDefaultsAndZeroDatesArePlaceholders) {
  for (const char* text :
       {"Label1", "Button3", "&Button3", "TextLabel", "PushButton", "GroupBox2", "TabSheet1",
        "Form1", "30.12.1899", "00:00:00 30.12.1899", "1899", "12/30/1899", "1899-12-30"})
    EXPECT_TRUE(IsPlaceholder(text)) << text;
  for (const char* text : {"Edit", "Label:", "Panel", "Head 1899", "30.12.2024", "Buttons"})
    EXPECT_FALSE(IsPlaceholder(text)) << text;

  Form form;
  form.Add<QLabel>({10, 10, 100, 20}, "Label1");
  form.Add<QLineEdit>({10, 40, 100, 20}, "30.12.1899");
  form.window.setWindowTitle("Form1");
  const std::string found = PlaceholderTexts(form.window);
  for (const char* text : {"\"Label1\"", "\"30.12.1899\"", "\"Form1\""})
    EXPECT_NE(found.find(text), std::string::npos) << text << " in " << found;
}

}  // namespace
