// The record lists bound to grids: the profile grid's texts, names and updates, the placeholder of
// an empty list, in-place cell editing and loading from a stream.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include "common/ssComExt.h"
#include "common/ssStreams.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/uDBGridListW.h"

namespace {

// Returns the text of each column of a row, with an empty string for any cell without an item.
QStringList Row(const QTableWidget& grid, int row) {
  QStringList cells;
  for (int column = 0; column < grid.columnCount(); ++column)
    cells << (grid.item(row, column) ? grid.item(row, column)->text() : QString());
  return cells;
}

// Makes a bare grid that selects whole rows and edits only on the given triggers; the caller owns
// it.
QTableWidget* NewGrid(QAbstractItemView::EditTriggers triggers, int columns = 2) {
  auto* grid = new QTableWidget(0, columns);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(triggers);
  return grid;
}

TEST(ProfileGrid, ShowsNamesAndValues) {
  std::unique_ptr<QTableWidget> grid(NewGrid(QAbstractItemView::NoEditTriggers));
  // The list binds to the grid and writes the column headers into it.
  TDBProfileGrid list(grid.get());
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Parameter");
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Value");
  const OleVariant date = OleVariant::Date(45000.5);
  // Integers show in decimal and hex, a negative one as its 32-bit pattern (-2 as 0xFFFFFFFE),
  // text as it is, a boolean as "true", and a date as VarToDisplayW shows it.
  struct Case {
    const char* name;
    OleVariant value;
    QString text;
  } cases[] = {
      {"Zero", OleVariant(0), "0 - 0x0"},
      {"Byte", OleVariant(255), "255 - 0xFF"},
      {"Negative", OleVariant(-2), "-2 - 0xFFFFFFFE"},
      {"Large", OleVariant(1000000), "1000000 - 0xF4240"},
      {"Model", OleVariant(u"ST3500418AS"), "ST3500418AS"},
      {"SMART", OleVariant(true), "true"},
      {"Checked", date, QString::fromStdU16String(VarToDisplayW(date))},
  };
  for (const Case& c : cases) list.AddParam(QString::fromLatin1(c.name).toStdU16String(), c.value);
  ASSERT_EQ(grid->rowCount(), std::ssize(cases));
  for (int i = 0; i < std::ssize(cases); ++i) {
    EXPECT_EQ(Row(*grid, i), (QStringList{cases[i].name, cases[i].text})) << cases[i].name;
    // Every added parameter starts with operator 0.
    EXPECT_EQ(list.Items(i).Value->Operator, 0);
  }
  // The size and the stretched column only shape the screenshot.
  grid->resize(360, 220);
  grid->horizontalHeader()->setStretchLastSection(true);
  SaveScreenshot(*grid, "DBProfileGrid");
}

TEST(ProfileGrid, CutsLongNamesAndFindsNamesWithoutCase) {
  std::unique_ptr<QTableWidget> grid(NewGrid(QAbstractItemView::NoEditTriggers));
  TDBProfileGrid list(grid.get());
  // Seventy characters are cut to 64; in UTF-8 those 64 take 128 bytes, so a cut that counted
  // bytes would keep only 32.
  const std::u16string longName(70,
                                u'\u00e9');  // two bytes each in UTF-8: the cut counts characters
  list.AddParam(longName, OleVariant(1));
  list.AddParam(u"Spindle", OleVariant(2));
  EXPECT_EQ(QString::fromStdString(list.Items(0).NameText()), QString(64, QChar(0xe9)));
  // Names are found without regard to case but only whole: "Spindl" finds nothing, and the cut
  // long name finds its record.
  EXPECT_EQ(list.IndexOfName("SPINDLE"), 1);
  EXPECT_EQ(list.IndexOfName(list.Items(0).NameText()), 0);
  EXPECT_EQ(list.IndexOfName("Spindl"), -1);
}

TEST(ProfileGrid, EmptyListIsNotEditedAndAddingBringsBackOnlyTheGridsOwnEditing) {
  // The grid is tried with editing on double click and with no editing at all.
  for (const auto triggers : {QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked),
                              QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers)}) {
    std::unique_ptr<QTableWidget> grid(NewGrid(triggers));
    TDBProfileGrid list(grid.get());
    EXPECT_EQ(grid->rowCount(), 0);
    // An empty list turns editing off, whatever the grid had.
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list.CurrentIndex(), -1);
    list.AddParam(u"Heads", OleVariant(4));
    // Adding a record brings back the grid's own triggers and no more, so a grid that had no
    // editing still has none.
    EXPECT_EQ(grid->editTriggers(), triggers);
    EXPECT_EQ(list.CurrentIndex(), 0);  // a grid that selects rows selects the first
    list.DeleteCurrent();
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  }
}

TEST(ProfileGrid, UpdateBracketHoldsRefreshesBack) {
  std::unique_ptr<QTableWidget> grid(NewGrid(QAbstractItemView::NoEditTriggers));
  TDBProfileGrid list(grid.get());
  list.AddParam(u"A", OleVariant(1));
  list.AddParam(u"B", OleVariant(2));
  // Between BeginUpdate and EndUpdate the list changes but the grid keeps showing the old rows,
  // two of them here; EndUpdate redraws it with the one row now in the list.
  list.BeginUpdate();
  list.Clear();
  list.AddParam(u"C", OleVariant(3));
  EXPECT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(Row(*grid, 0), (QStringList{"A", "1 - 0x1"}));
  list.EndUpdate();
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(Row(*grid, 0), (QStringList{"C", "3 - 0x3"}));

  // Current record out, changed, and back.
  TDBProfileRecord record{};
  // GetCurrent copies the current record out and SetCurrent writes it back and redraws its row; a
  // text value shows without the hex part.
  list.GetCurrent(&record);
  record.Value->Value = OleVariant(u"three");
  record.SetName(u"Third");
  list.SetCurrent(&record);
  EXPECT_EQ(Row(*grid, 0), (QStringList{"Third", "three"}));
}

TEST(ProfileGrid, RefusesToReadRecordsFromAStream) {
  std::unique_ptr<QTableWidget> grid(NewGrid(QAbstractItemView::NoEditTriggers));
  TDBProfileGrid list(grid.get());
  list.AddParam(u"Kept", OleVariant(1));
  TMemoryStream stream;
  WriteInt(stream, 1);
  // After a count of 1 the stream holds a whole record filled with one repeated byte.
  const std::vector<std::uint8_t> forged(sizeof(TDBProfileRecord), 0x41);
  stream.WriteBuffer(forged.data(), forged.size());
  stream.SetPosition(0);
  // The load throws ERecordList and the list keeps the record it had.
  EXPECT_THROW(list.LoadFromStream(stream), ERecordList);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0).NameText(), "Kept");
}

// A list of 4-byte numbers whose first column is edited in place.
class TNumberList : public TGridListW {
 public:
  // Each record is 4 bytes; InitGrid is called here, once TNumberList is built, so any call it
  // makes to the overrides below reaches them, which a call during TGridListW's own constructor
  // would not.
  explicit TNumberList(QTableWidget* grid) : TGridListW(grid, 4) { InitGrid(); }
  // The edit hooks log their calls here, in order, as "editing" or "edited", column, record index
  // and text.
  QStringList Events;

 protected:
  void FillHeader(QStringList& cells) override { cells = {"Number"}; }
  void FillRow(int index, QStringList& cells) override {
    // The record's 4 bytes are read as one 32-bit number.
    cells = {QString::number(*reinterpret_cast<const std::int32_t*>(Get(index)))};
  }
  // Runs as the editor opens and may change the text it shows: 8 becomes "<8>".
  void CellEditing(int column, QString& text) override {
    Events << QString("editing %1 %2 %3").arg(column).arg(EditIndex()).arg(text);
    text = "<" + text + ">";
  }
  // Receives the text the edit ended with.
  void CellEdited(int column, const QString& text) override {
    Events << QString("edited %1 %2 %3").arg(column).arg(EditIndex()).arg(text);
  }
};

TEST(GridList, EditedCellIsHandedToTheList) {
  std::unique_ptr<QTableWidget> grid(NewGrid(QAbstractItemView::DoubleClicked, 1));
  TNumberList list(grid.get());
  for (std::int32_t number : {7, 8}) list.AddRecord(&number);
  grid->show();
  grid->setCurrentCell(1, 0);
  grid->editItem(grid->item(1, 0));
  auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(1, 0)));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "<8>");
  // While the editor is open the list reports an edit in progress.
  EXPECT_TRUE(list.Editing());
  editor->setText("42");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(editor, &enter);
  QApplication::processEvents();  // the editor closes through a queued call
  // The log reads: column 0 of record 1 opened with 8 and ended with 42.
  EXPECT_EQ(list.Events, (QStringList{"editing 0 1 8", "edited 0 1 42"}));
  EXPECT_FALSE(list.Editing());
  // After the edit, no column and no record are being edited, both shown as -1.
  EXPECT_EQ(list.EditColumn(), -1);
  EXPECT_EQ(list.EditIndex(), -1);

  // Escape ends the edit too, with the cell as it was.
  list.Events.clear();
  grid->editItem(grid->item(0, 0));
  editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(0, 0)));
  ASSERT_NE(editor, nullptr);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(editor, &escape);
  QApplication::processEvents();
  // Escape still calls CellEdited, with the cell's own text 7 rather than the "<7>" the editor
  // showed.
  EXPECT_EQ(list.Events, (QStringList{"editing 0 0 7", "edited 0 0 7"}));
}

TEST(GridList, LoadsRecordsFromAStreamAndShowsThem) {
  std::unique_ptr<QTableWidget> grid(NewGrid(QAbstractItemView::NoEditTriggers, 1));
  TNumberList list(grid.get());
  TMemoryStream stream;
  // The stream holds a count followed by that many records.
  WriteInt(stream, 3);
  for (std::int32_t number : {5, 6, 9}) WriteInt(stream, number);
  stream.SetPosition(0);
  list.LoadFromStream(stream);
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(Row(*grid, 2), QStringList{"9"});
  // After the load the list is not left suspended.
  EXPECT_FALSE(list.Suspended());
}

// The list puts its own delegate on the grid while it lives and gives the grid its original one
// back when it is destroyed.
TEST(GridList, GivesTheGridItsOwnDelegateBack) {
  std::unique_ptr<QTableWidget> grid(NewGrid(QAbstractItemView::NoEditTriggers, 1));
  QAbstractItemDelegate* own = grid->itemDelegate();
  {
    TNumberList list(grid.get());
    EXPECT_NE(grid->itemDelegate(), own);
  }
  EXPECT_EQ(grid->itemDelegate(), own);
}

}  // namespace
