// The filters of the suite's file dialogs: their names in a Qt dialog, the extension a name typed
// without one takes, and the format a save writes.
#include "common/ssFileFilters.h"

#include <gtest/gtest.h>

#include <QFileDialog>

namespace {

const QString kExportFilter =
    QStringLiteral("Text file (*.txt)|*.txt|HTML file (*.htm)|*.htm|Any file (*.* )|*.*");

TEST(FileFilters, NamesForTheDialogListEveryPatternAndAnyFile) {
  EXPECT_EQ(DialogNameFilters(kExportFilter),
            (QStringList{"Text file (*.txt)", "HTML file (*.htm)", "Any file (*)"}));
  EXPECT_EQ(DialogNameFilters("Web page HTML (*.htm,*.html)|*.htm;*.html"),
            QStringList{"Web page HTML (*.htm *.html)"});
}

// The chosen filter decides; a filter of any file leaves it to the name, whatever its case.
TEST(FileFilters, TheChosenFilterDecidesTheFormat) {
  const std::string filter = kExportFilter.toStdString();
  const struct {
    int index;
    const char* name;
    const char* format;
  } cases[] = {{1, "x.TXT", ".txt"},       {1, "x.htm", ".txt"}, {2, "x.txt", ".htm"},
               {3, "x.TXT", ".txt"},       {3, "x.Htm", ".htm"}, {3, "x", ""},
               {0, "dir.d/x.LST", ".lst"}, {4, "x.Txt", ".txt"}};
  for (const auto& c : cases)
    EXPECT_EQ(SavedFormat(filter, c.index, c.name), c.format) << c.index << " " << c.name;
}

// A name typed without an extension takes the chosen filter's, the default one for any file.
TEST(FileFilters, ATypedNameTakesTheChosenFiltersExtension) {
  QFileDialog dialog;
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  SetDialogFilters(dialog, kExportFilter, 2, QStringLiteral("txt"));
  EXPECT_EQ(ChosenFilterIndex(dialog), 2);
  EXPECT_EQ(dialog.defaultSuffix(), "htm");
  const QStringList filters = dialog.nameFilters();
  for (const auto& [index, suffix] :
       {std::pair(1, "txt"), std::pair(3, "txt"), std::pair(2, "htm")}) {
    dialog.selectNameFilter(filters[index - 1]);
    emit dialog.filterSelected(filters[index - 1]);
    EXPECT_EQ(ChosenFilterIndex(dialog), index);
    EXPECT_EQ(dialog.defaultSuffix(), suffix) << index;
  }
  // The window's default keeps its letter case where it is the filter's.
  SetDialogFilters(dialog, "Visual Basic text files (*.vba)|*.vba|All files (*.*)|*.*", 1, "VBA");
  EXPECT_EQ(dialog.defaultSuffix(), "VBA");
}

}  // namespace
