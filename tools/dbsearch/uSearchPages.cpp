/*
 * Builds the pages of the module search criteria (name and folder, dates, binary content, profile
 * conditions) and the value pages of a condition dialog, and moves a TFindData record into and out
 * of their controls. FillCriteria writes a record into the widgets, ReadCriteria reads them back,
 * and UpdateCriteria sets which controls take input from the current radio buttons, check boxes
 * and tab. Button and action handlers run through RunShowingErrors, so a failed database or file
 * call ends in a message rather than escaping the Qt slot. TConditionValuePages keeps one value
 * edit and one list of values on a stacked widget; ReadValue and ReadList convert their text by
 * the chosen parameter type and report the first entry that fails.
 */
#include "tools/dbsearch/uSearchPages.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/ColorBox.h"
#include "common/ExceptionW.h"
#include "common/NDateEdit.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/ssStreams.h"
#include "common/uCommonLang.h"
#include "platform/com/SafeArray.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uSearchControls.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/profiles/fmProfile.h"
#include "tools/profiles/uProfileForms.h"

namespace {

// An edit that takes input shows the window colour, a disabled one the button face.
void Enable(QWidget* widget, bool enabled) {
  widget->setEnabled(enabled);
  SetFieldColor(widget, enabled);
}

// Shows the exception's text in an error box with only an OK button, without leaving the dialog.
void ShowError(const std::exception& e) {
  MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
}

}  // namespace

// Adds one item per search operator with its index as the item data, so both index and data run
// from 0 to kSearchOperatorCount - 1.
void FillOperators(QComboBox& box) {
  for (int op = 0; op < kSearchOperatorCount; ++op) box.addItem(Q(OperatorText(op)), op);
}

// Any std::exception from the command is reported by ShowDBFailure and goes no further.
void RunShowingErrors(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    ShowDBFailure(e);  // the commands ask the database for keys, names and folders
  }
}

// Only the "[All]" kind, with data kAnyModuleKind, is added here; the grid is returned to the
// caller with labels in column 0 and controls in the stretching column 1.
QGridLayout* TSearchCriteriaPages::BuildNamePage(QWidget* page) {
  cbKind = Named(new QComboBox(page), "cbKind");
  cbKind->addItem(QStringLiteral("[") + Q(lngAll()) + QStringLiteral("]"), kAnyModuleKind);
  edName = Named(new QLineEdit(page), "edName");
  cbNameMode = Named(new QComboBox(page), "cbNameMode");
  // The position of each mode is the NameMode stored in the record: 0 equals, 1 contains, 2
  // begins, 3 ends with.
  cbNameMode->addItems(
      {Q(lngEquals_10244()), Q(lngContains_10245()), Q(lngBegins_10246()), Q(lngEndsWith_10247())});
  chCase = Named(new QCheckBox(Q(lngCaseSensitive_10258()), page), "chCase");
  edLocation = Named(new QLineEdit(page), "edLocation");
  // The folder is not typed; ShowLocation writes its text.
  edLocation->setReadOnly(true);
  btBrowse = NewButton(page, "btBrowse", lngBrowse());
  chNested = Named(new QCheckBox(Q(lngIncludeSubfolders()), page), "chNested");

  auto* location = new QHBoxLayout;
  location->addWidget(edLocation, 1);
  location->addWidget(btBrowse);
  auto* grid = new QGridLayout(page);
  grid->addWidget(NewLabel(page, "lbKind", lngType_10025(), cbKind), 0, 0);
  grid->addWidget(cbKind, 0, 1);
  grid->addWidget(NewLabel(page, "lbName", lngName_10024(), edName), 1, 0);
  grid->addWidget(edName, 1, 1);
  grid->addWidget(NewLabel(page, "lbNameMode", lngSearchMethod(), cbNameMode), 2, 0);
  grid->addWidget(cbNameMode, 2, 1);
  grid->addWidget(chCase, 3, 1);
  grid->addWidget(NewLabel(page, "lbLocation", lngSearchFolder_10248(), edLocation), 4, 0);
  grid->addLayout(location, 4, 1);
  grid->addWidget(chNested, 5, 1);
  grid->setColumnStretch(1, 1);
  return grid;
}

// Two separate button groups: one picks all modules or a date condition, the other the kind of
// range; FillCriteria reaches the second through each button's group().
void TSearchCriteriaPages::BuildDatePage(QWidget* page) {
  rbAllModules = Named(new QRadioButton(Q(lngAllModules()), page), "rbAllModules");
  rbFindModules = Named(new QRadioButton(Q(lngFindModules()), page), "rbFindModules");
  auto* which = new QButtonGroup(page);
  which->addButton(rbAllModules);
  which->addButton(rbFindModules);
  cbDateAction = Named(new QComboBox(page), "cbDateAction");
  cbDateAction->addItems({Q(lngCreated_10251()), Q(lngModified_10252())});
  rbBetween = Named(new QRadioButton(Q(lngBetween_10253()), page), "rbBetween");
  dtBeg = Named(new QDateEdit(page), "dtBeg");
  dtEnd = Named(new QDateEdit(page), "dtEnd");
  // Both date edits drop down a calendar and show the short date format.
  for (QDateEdit* edit : {dtBeg, dtEnd}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(ShortDateFormat());
  }
  rbMonths = Named(new QRadioButton(Q(lngInLast_10254()), page), "rbMonths");
  seMonths = Named(new QSpinBox(page), "seMonths");
  rbDays = Named(new QRadioButton(Q(lngInLast_10254()), page), "rbDays");
  seDays = Named(new QSpinBox(page), "seDays");
  // Counts run from 1 to 9999, so a count of 0 or below from a record is shown as 1 by setValue.
  for (QSpinBox* counter : {seMonths, seDays}) counter->setRange(1, 9999);
  auto* range = new QButtonGroup(page);
  for (QRadioButton* button : {rbBetween, rbMonths, rbDays}) range->addButton(button);

  auto* grid = new QGridLayout;
  grid->addWidget(rbBetween, 0, 0);
  grid->addWidget(dtBeg, 0, 1);
  grid->addWidget(dtEnd, 0, 2);
  grid->addWidget(rbMonths, 1, 0);
  grid->addWidget(seMonths, 1, 1);
  grid->addWidget(NewLabel(page, "lbMonths", lngMonths_10255(), seMonths), 1, 2);
  grid->addWidget(rbDays, 2, 0);
  grid->addWidget(seDays, 2, 1);
  grid->addWidget(NewLabel(page, "lbDays", lngDays_10256(), seDays), 2, 2);
  grid->setColumnStretch(3, 1);
  auto* action = new QHBoxLayout;
  action->addWidget(rbFindModules);
  action->addWidget(cbDateAction);
  action->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(rbAllModules);
  layout->addLayout(action);
  layout->addLayout(grid);
  layout->addStretch();
}

void TSearchCriteriaPages::BuildContentPage(QWidget* page) {
  chContent = Named(new QCheckBox(Q(lngSearchContent()), page), "chContent");
  heContent = Named(new THexEditor(page), "heContent");
  btLoadContent = NewButton(page, "btLoadContent", lngLoad_10018());
  // The slot belongs to the page, and the file dialog is a local modal one named odContent.
  QObject::connect(btLoadContent, &QPushButton::clicked, page, [this, page] {
    RunShowingErrors([this, page] {
      QFileDialog dialog(page->window());
      dialog.setObjectName(QStringLiteral("odContent"));
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setFileMode(QFileDialog::ExistingFile);
      // Cancelling, or accepting with no file chosen, changes nothing.
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
      const std::string file = dialog.selectedFiles().first().toStdString();
      // Content longer than a server searches for is refused where it is entered.
      CheckSearchContentSize(std::filesystem::file_size(file), "The file \"" + file + "\"");
      // Loads only after the size check passed; file_size throws std::filesystem::error for a
      // missing file, which RunShowingErrors reports.
      heContent->LoadFromFile(file);
    });
  });
  auto* top = new QHBoxLayout;
  top->addWidget(chContent);
  top->addStretch();
  top->addWidget(btLoadContent);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(heContent, 1);
}

// The three callbacks become the Add, Edit and Delete actions owned by the dialog, shown both as
// the table's context menu and as tool buttons above it; the buttons row is returned.
QHBoxLayout* TSearchCriteriaPages::BuildProfilePage(QWidget* dialog, QWidget* page,
                                                    std::function<void()> add,
                                                    std::function<void()> edit,
                                                    std::function<void()> remove) {
  sgProfile = Named(new QTableWidget(page), "sgProfile");
  // Three columns, the first 160 pixels wide; whole rows are selected one at a time and cells are
  // never edited in place.
  sgProfile->setColumnCount(3);
  sgProfile->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgProfile->setSelectionMode(QAbstractItemView::SingleSelection);
  sgProfile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgProfile->verticalHeader()->hide();
  sgProfile->horizontalHeader()->setStretchLastSection(true);
  sgProfile->setColumnWidth(0, 160);

  const auto newAction = [dialog](const char* name, const std::u16string& text,
                                  std::function<void()> command) {
    auto* action = Named(new QAction(Q(text), dialog), name);
    action->setToolTip(Q(text));
    QObject::connect(action, &QAction::triggered, dialog,
                     [command = std::move(command)] { RunShowingErrors(command); });
    return action;
  };
  actAdd = newAction("actAdd", lngAdd(), std::move(add));
  actEdit = newAction("actEdit", lngEdit_10015(), std::move(edit));
  actDel = newAction("actDel", lngDel(), std::move(remove));
  sgProfile->setContextMenuPolicy(Qt::ActionsContextMenu);
  sgProfile->addActions({actAdd, actEdit, actDel});
  // A double click edits only when Edit is enabled, which UpdateCriteria allows on the profile
  // page with at least one condition.
  QObject::connect(sgProfile, &QTableWidget::cellDoubleClicked, dialog, [this] {
    if (actEdit->isEnabled()) actEdit->trigger();
  });
  auto* buttons = new QHBoxLayout;
  for (QAction* action : {actAdd, actEdit, actDel}) {
    auto* button = new QToolButton(page);
    // Button names are the action names without their three-letter prefix: actAdd gives btAdd,
    // actDel gives btDel.
    button->setObjectName(QStringLiteral("bt") + action->objectName().mid(3));
    button->setDefaultAction(action);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(buttons);
  layout->addWidget(sgProfile, 1);
  return buttons;
}

// A folder id of 0 or below means the root; a positive id with no known name shows the id, e.g. 42
// gives "Unknown folder 42".
void TSearchCriteriaPages::ShowLocation(LONG folder,
                                        const std::optional<std::u16string>& fullName) {
  if (folder <= 0)
    edLocation->setText(QStringLiteral("<root>"));
  else if (fullName)
    edLocation->setText(Q(*fullName));
  else
    edLocation->setText(QStringLiteral("Unknown folder %1").arg(folder));
}

void TSearchCriteriaPages::FillCriteria(const TFindData& data) {
  // A kind the box does not list selects index 0, the "[All]" item.
  const int kind = cbKind->findData(data.ModuleKind);
  cbKind->setCurrentIndex(kind >= 0 ? kind : 0);
  edName->setText(Q(data.NameText));
  cbNameMode->setCurrentIndex(data.NameMode <= 3 ? data.NameMode : 0);
  chCase->setChecked(data.NameCaseSensetive);
  chNested->setChecked(data.NestedFlag);

  (data.DateFlag ? rbFindModules : rbAllModules)->setChecked(true);
  // Any DateSearchKind other than 1 shows as created.
  cbDateAction->setCurrentIndex(data.DateSearchKind == 1 ? 1 : 0);
  // Defaults first (last 30 days up to today, 1 month, 1 day), so range kinds the record does not
  // use still show values.
  const QDate today = QDate::currentDate();
  dtBeg->setDate(today.addDays(-30));
  dtEnd->setDate(today);
  seMonths->setValue(1);
  seDays->setValue(1);
  // A record without a date condition leaves none of its kinds chosen.
  for (QRadioButton* button : {rbBetween, rbMonths, rbDays}) {
    // Exclusivity is switched off for the moment because an exclusive group ignores
    // setChecked(false) on its checked button.
    button->group()->setExclusive(false);
    button->setChecked(false);
    button->group()->setExclusive(true);
  }
  // DateValueKind 1 is a date range, 2 the last months, 3 the last days; any other value leaves no
  // range chosen.
  switch (data.DateValueKind) {
    case 1:
      rbBetween->setChecked(true);
      dtBeg->setDate(DateFromDateTime(data.DateBeg));
      dtEnd->setDate(DateFromDateTime(data.DateEnd));
      break;
    case 2:
      rbMonths->setChecked(true);
      seMonths->setValue(data.DateLastMons);
      break;
    case 3:
      rbDays->setChecked(true);
      seDays->setValue(data.DateLastDays);
      break;
    default: break;
  }

  chContent->setChecked(data.ContentFlag);
  // Content is loaded only when flagged and held as a byte array; otherwise the editor keeps what
  // it had.
  if (data.ContentFlag && data.ContentData.IsArray()) {
    TMemoryStream stream(data.ContentData.ToBytes());
    heContent->LoadFromStream(stream);
  }
}

// Throws when flagged content is too long or cannot be saved; the name and date fields are then
// already written, while ContentData is null and ModuleKind unchanged.
void TSearchCriteriaPages::ReadCriteria(TFindData& data) const {
  data.NameText = edName->text().toStdU16String();
  // The combo index is the mode, 0 to 3, matching the bound FillCriteria applies.
  data.NameMode = static_cast<std::uint8_t>(cbNameMode->currentIndex());
  data.NameCaseSensetive = chCase->isChecked();
  data.DateFlag = rbFindModules->isChecked();
  data.DateSearchKind = static_cast<std::uint8_t>(cbDateAction->currentIndex());
  data.NestedFlag = chNested->isChecked();
  // Only the fields of the chosen kind of date condition are written.
  if (rbBetween->isChecked()) {
    data.DateValueKind = 1;
    data.DateBeg = DateTimeFromDate(dtBeg->date());
    data.DateEnd = DateTimeFromDate(dtEnd->date());
  } else if (rbMonths->isChecked()) {
    data.DateValueKind = 2;
    data.DateLastMons = seMonths->value();
  } else if (rbDays->isChecked()) {
    data.DateValueKind = 3;
    data.DateLastDays = seDays->value();
  } else {
    // With no range button checked the kind is 0, and the old range fields stay in the record.
    data.DateValueKind = 0;
  }
  data.ContentFlag = chContent->isChecked();
  // Cleared first so a record without the content flag carries no bytes.
  data.ContentData = OleVariant::Null();
  if (data.ContentFlag) {
    // The size is checked before copying, so oversized content fails here with a message naming
    // it.
    CheckSearchContentSize(static_cast<std::uint64_t>(heContent->GetDataSize()),
                           "The content to search for");
    TMemoryStream stream;
    if (!heContent->SaveToStream(stream))
      throw Exception("The content to search for cannot be read");
    data.ContentData = OleVariant::FromBytes(stream.Bytes().data(), stream.Bytes().size());
  }
  data.ModuleKind = cbKind->currentData().toInt();
}

// conditionCount is the number of profile conditions, which decides whether Edit and Delete make
// sense.
void TSearchCriteriaPages::UpdateCriteria(int conditionCount) {
  const bool dated = rbFindModules->isChecked();
  Enable(cbDateAction, dated);
  for (QWidget* button : {rbBetween, rbMonths, rbDays}) button->setEnabled(dated);
  Enable(dtBeg, dated && rbBetween->isChecked());
  Enable(dtEnd, dated && rbBetween->isChecked());
  Enable(seMonths, dated && rbMonths->isChecked());
  Enable(seDays, dated && rbDays->isChecked());
  const bool content = chContent->isChecked();
  heContent->setEnabled(content);
  // The hex editor's background follows the same rule as Enable: base colour when content is
  // searched, button face otherwise.
  heContent->Colors().Set(TColors::Background,
                          TColorFromColor(heContent->style()->standardPalette().color(
                              content ? QPalette::Base : QPalette::Button)));
  btLoadContent->setEnabled(content);
  // The profile page is the fourth tab, index 3; on other tabs all three actions are off, so the
  // context menu and double click do nothing.
  const bool profilePage = pcMain->currentIndex() == 3;
  actAdd->setEnabled(profilePage);
  actEdit->setEnabled(profilePage && conditionCount > 0);
  actDel->setEnabled(profilePage && conditionCount > 0);
}

// The type box's index is cast to TProfileParamType by ReadValue and ReadList, so its five entries
// must stay in this order; the value stack has the single value at index 0, the list at 1 and,
// when asked, an empty page at 2.
void TConditionValuePages::Build(QWidget* dialog, bool withEmptyPage) {
  cbType = Named(new QComboBox(dialog), "cbType");
  cbType->addItems({Q(lngString()), Q(lngIntegerValue()), Q(lngFloatingPointValue()),
                    Q(lngBooleanValue()), Q(lngDate_10233())});
  cbOperator = Named(new QComboBox(dialog), "cbOperator");
  FillOperators(*cbOperator);

  nbValue = Named(new QStackedWidget(dialog), "nbValue");
  auto* pageDefault = Named(new QWidget(nbValue), "Default");
  edValue = Named(new QLineEdit(pageDefault), "edValue");
  auto* defaultLayout = new QVBoxLayout(pageDefault);
  defaultLayout->setContentsMargins(0, 0, 0, 0);
  defaultLayout->addWidget(NewLabel(pageDefault, "lbValue", lngParameterValue_10267(), edValue));
  defaultLayout->addWidget(edValue);
  defaultLayout->addStretch();

  auto* pageArray = Named(new QWidget(nbValue), "Array");
  lbValues = Named(new QListWidget(pageArray), "lbValues");
  edCurrent = Named(new QLineEdit(pageArray), "edCurrent");
  btAdd = NewButton(pageArray, "btAdd", lngAdd());
  btReplace = NewButton(pageArray, "btReplace", lngReplace());
  btDelete = NewButton(pageArray, "btDelete", lngDel());
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(edCurrent, 1);
  for (QPushButton* button : {btAdd, btReplace, btDelete}) listButtons->addWidget(button);
  auto* arrayLayout = new QVBoxLayout(pageArray);
  arrayLayout->setContentsMargins(0, 0, 0, 0);
  arrayLayout->addWidget(NewLabel(pageArray, "lbValueList", lngValueList(), lbValues));
  arrayLayout->addWidget(lbValues, 1);
  arrayLayout->addLayout(listButtons);
  nbValue->addWidget(pageDefault);
  nbValue->addWidget(pageArray);
  if (withEmptyPage) nbValue->addWidget(Named(new QWidget(nbValue), "Empty"));

  QObject::connect(lbValues, &QListWidget::currentRowChanged, dialog,
                   [this] { UpdateListButtons(); });
  QObject::connect(lbValues, &QListWidget::itemClicked, dialog,
                   [this](QListWidgetItem* item) { edCurrent->setText(item->text()); });
  QObject::connect(btAdd, &QPushButton::clicked, dialog, [this] {
    // Appends even empty or repeated text and selects the new row, which enables Replace and
    // Delete through currentRowChanged.
    lbValues->addItem(edCurrent->text());
    lbValues->setCurrentRow(lbValues->count() - 1);
  });
  QObject::connect(btReplace, &QPushButton::clicked, dialog, [this] {
    if (QListWidgetItem* item = lbValues->currentItem()) item->setText(edCurrent->text());
  });
  QObject::connect(btDelete, &QPushButton::clicked, dialog, [this] {
    // With no current row takeItem returns null and nothing is deleted.
    delete lbValues->takeItem(lbValues->currentRow());
    UpdateListButtons();
  });
}

// The caller's name control, the type and the operator go in a grid above the value stack, which
// takes the spare height.
QVBoxLayout* TConditionValuePages::LayOut(QWidget* dialog, QWidget* nameBox) {
  auto* fields = new QGridLayout;
  fields->addWidget(NewLabel(dialog, "lbName", lngParameterName_10265(), nameBox), 0, 0);
  fields->addWidget(nameBox, 0, 1);
  fields->addWidget(NewLabel(dialog, "lbType", lngParameterType_10266(), cbType), 1, 0);
  fields->addWidget(cbType, 1, 1);
  fields->addWidget(NewLabel(dialog, "lbOperator", lngOperator(), cbOperator), 2, 0);
  fields->addWidget(cbOperator, 2, 1);
  fields->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(fields);
  layout->addWidget(nbValue, 1);
  return layout;
}

// Keeps width and x, raises the height to the minimum size hint and centres vertically in the
// primary screen's free area; e.g. 300 tall in 1040 available from top 0 moves to y 370.
void TConditionValuePages::FitHeight(QDialog& dialog, int height) const {
  height = std::max(height, dialog.minimumSizeHint().height());
  dialog.resize(dialog.width(), height);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    dialog.move(dialog.x(), screen->availableGeometry().top() +
                                (screen->availableGeometry().height() - height) / 2);
}

void TConditionValuePages::UpdateListButtons() {
  const bool selected = lbValues->currentRow() >= 0;
  btReplace->setEnabled(selected);
  btDelete->setEnabled(selected);
}

// Converts each entry by the chosen type into a new zero-based variant array; on the first failure
// it shows the error, selects that entry, copies it to the edit and returns false with values
// untouched.
bool TConditionValuePages::ReadList(OleVariant& values) {
  const auto type = static_cast<TProfileParamType>(cbType->currentIndex());
  OleVariant read = OleVariant::AdoptArray(
      SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(lbValues->count())));
  for (int i = 0; i < lbValues->count(); ++i) {
    try {
      read.ArrayPut(i, ParamValueFromText(type, lbValues->item(i)->text().toStdU16String()));
    } catch (const std::exception& e) {
      ShowError(e);
      lbValues->setFocus();
      lbValues->setCurrentRow(i);
      edCurrent->setText(lbValues->item(i)->text());
      return false;
    }
  }
  values = read;
  return true;
}

// On failure the error is shown, the edit gets focus and value keeps what it had, since the
// assignment never happens.
bool TConditionValuePages::ReadValue(OleVariant& value) {
  try {
    value = ParamValueFromText(static_cast<TProfileParamType>(cbType->currentIndex()),
                               edValue->text().toStdU16String());
    return true;
  } catch (const std::exception& e) {
    ShowError(e);
    edValue->setFocus();
    return false;
  }
}
