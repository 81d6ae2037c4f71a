#include "tools/database1/ufDBSearch.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ColorBox.h"
#include "common/ExceptionW.h"
#include "common/NDateEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssStreams.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uSearchControls.h"
#include "tools/database/ufDBFolderMenu.h"
#include "tools/database1/uDBModuleKinds.h"
#include "tools/database1/ufDBPrfSearchEdit.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/profiles/uProfileForms.h"

namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// An edit that takes input shows the window colour, a disabled one the button face.
void Enable(QWidget* widget, bool enabled) {
  widget->setEnabled(enabled);
  SetFieldColor(widget, enabled);
}

}  // namespace

TfrmDBSearch::TfrmDBSearch(KsDataServerLib::IDatabase* database)
    : TAncCommonForm(MainForm()), FDatabase(database) {
  setObjectName(QStringLiteral("frmDBSearch"));
  setWindowTitle(Q(lngFindHDDResources()));
  pcMain = Named(new QTabWidget(this), "pcMain");
  const auto page = [this](const char* name, const std::u16string& caption) {
    auto* tab = Named(new QWidget(pcMain), name);
    pcMain->addTab(tab, Q(caption));
    return tab;
  };
  BuildNamePage(page("tsName", lngNameAndPlacement()));
  BuildDatePage(page("tsDate", lngDate_10240()));
  BuildContentPage(page("tsContent", lngContent()));
  BuildProfilePage(page("tsProfile", lngProfile_10242()));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcMain, 1);
  layout->addLayout(AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok")).Row);
  connect(pcMain, &QTabWidget::currentChanged, this, [this] { UpdateControls(); });
  for (QAbstractButton* button : findChildren<QAbstractButton*>())
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
      connect(button, &QAbstractButton::clicked, this, [this] { UpdateControls(); });
  resize(660, 440);
}

TfrmDBSearch::~TfrmDBSearch() = default;

void TfrmDBSearch::BuildNamePage(QWidget* page) {
  cbKind = Named(new QComboBox(page), "cbKind");
  cbKind->addItem(QStringLiteral("[") + Q(lngAll()) + QStringLiteral("]"), kAnyModuleKind);
  AddModuleKinds(*cbKind);
  edName = Named(new QLineEdit(page), "edName");
  cbNameMode = Named(new QComboBox(page), "cbNameMode");
  cbNameMode->addItems(
      {Q(lngEquals_10244()), Q(lngContains_10245()), Q(lngBegins_10246()), Q(lngEndsWith_10247())});
  chCase = Named(new QCheckBox(Q(lngCaseSensitive_10258()), page), "chCase");
  edLocation = Named(new QLineEdit(page), "edLocation");
  edLocation->setReadOnly(true);
  btBrowse = NewButton(page, "btBrowse", lngBrowse());
  connect(btBrowse, &QPushButton::clicked, this, [this] { Guarded([this] { Browse(); }); });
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
  grid->setRowStretch(6, 1);
}

void TfrmDBSearch::BuildDatePage(QWidget* page) {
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
  for (QDateEdit* edit : {dtBeg, dtEnd}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(ShortDateFormat());
  }
  rbMonths = Named(new QRadioButton(Q(lngInLast_10254()), page), "rbMonths");
  seMonths = Named(new QSpinBox(page), "seMonths");
  rbDays = Named(new QRadioButton(Q(lngInLast_10254()), page), "rbDays");
  seDays = Named(new QSpinBox(page), "seDays");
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

void TfrmDBSearch::BuildContentPage(QWidget* page) {
  chContent = Named(new QCheckBox(Q(lngSearchContent()), page), "chContent");
  heContent = Named(new THexEditor(page), "heContent");
  btLoadContent = NewButton(page, "btLoadContent", lngLoad_10018());
  connect(btLoadContent, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      QFileDialog dialog(this);
      dialog.setObjectName(QStringLiteral("odContent"));
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setFileMode(QFileDialog::ExistingFile);
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
      heContent->LoadFromFile(dialog.selectedFiles().first().toStdString());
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

void TfrmDBSearch::BuildProfilePage(QWidget* page) {
  sgProfile = Named(new QTableWidget(page), "sgProfile");
  sgProfile->setColumnCount(3);
  sgProfile->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgProfile->setSelectionMode(QAbstractItemView::SingleSelection);
  sgProfile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgProfile->verticalHeader()->hide();
  sgProfile->horizontalHeader()->setStretchLastSection(true);
  sgProfile->setColumnWidth(0, 160);
  FConditions = std::make_unique<uDBGridListA::TDBSearchGrid>(sgProfile);

  const auto newAction = [this](const char* name, const std::u16string& text,
                                std::function<void()> command) {
    auto* action = Named(new QAction(Q(text), this), name);
    action->setToolTip(Q(text));
    connect(action, &QAction::triggered, this,
            [this, command = std::move(command)] { Guarded(command); });
    return action;
  };
  actAdd = newAction("actAdd", lngAdd(), [this] { AddCondition(); });
  actEdit = newAction("actEdit", lngEdit_10015(), [this] { EditCondition(); });
  actDel = newAction("actDel", lngDel(), [this] { DeleteCondition(); });
  sgProfile->setContextMenuPolicy(Qt::ActionsContextMenu);
  sgProfile->addActions({actAdd, actEdit, actDel});
  connect(sgProfile, &QTableWidget::cellDoubleClicked, this, [this] {
    if (actEdit->isEnabled()) actEdit->trigger();
  });
  auto* buttons = new QHBoxLayout;
  for (QAction* action : {actAdd, actEdit, actDel}) {
    auto* button = new QToolButton(page);
    button->setObjectName(QStringLiteral("bt") + action->objectName().mid(3));
    button->setDefaultAction(action);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(buttons);
  layout->addWidget(sgProfile, 1);
}

void TfrmDBSearch::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

void TfrmDBSearch::ShowLocation() {
  if (FFolder <= 0) return edLocation->setText(QStringLiteral("<root>"));
  ComPtr<IDispatch> found;
  ComPtr<KsDataServerLib::IDataFolder> folder;
  BStr name;
  if (FDatabase && SUCCEEDED(FDatabase->FolderById(FFolder, &found)) && found &&
      SUCCEEDED(found->QueryInterface(IidOf<KsDataServerLib::IDataFolder>(), folder.AsOut())) &&
      SUCCEEDED(folder->get_FullName(&name)))
    edLocation->setText(Q(name.Wide()));
  else
    edLocation->setText(QStringLiteral("Unknown folder %1").arg(FFolder));
}

void TfrmDBSearch::Browse() {
  LONG folder = FFolder;
  if (!TfrmDBFolderMenu::SelectFolder(FDatabase.Get(), lngSearchFolder_10236(), folder, FRootFolder,
                                      u""))
    return;
  FFolder = folder;
  ShowLocation();
}

void TfrmDBSearch::FillControls(const TFindData& data) {
  const int kind = cbKind->findData(data.ModuleKind);
  cbKind->setCurrentIndex(kind >= 0 ? kind : 0);
  edName->setText(Q(data.NameText));
  cbNameMode->setCurrentIndex(data.NameMode <= 3 ? data.NameMode : 0);
  chCase->setChecked(data.NameCaseSensetive);
  chNested->setChecked(data.NestedFlag);
  FFolder = data.Folder;
  ShowLocation();

  (data.DateFlag ? rbFindModules : rbAllModules)->setChecked(true);
  cbDateAction->setCurrentIndex(data.DateSearchKind == 1 ? 1 : 0);
  const QDate today = QDate::currentDate();
  dtBeg->setDate(today.addDays(-30));
  dtEnd->setDate(today);
  seMonths->setValue(1);
  seDays->setValue(1);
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
  if (data.ContentFlag && data.ContentData.IsArray()) {
    TMemoryStream stream(data.ContentData.ToBytes());
    heContent->LoadFromStream(stream);
  }
  if (data.ProfileFlag && data.ProfileData.IsArray()) {
    FConditions->BeginUpdate();
    FConditions->Clear();
    for (LONG i = data.ProfileData.ArrayLowBound(); i <= data.ProfileData.ArrayHighBound(); ++i) {
      const OleVariant condition = data.ProfileData.ArrayGet(i);
      const LONG low = condition.ArrayLowBound();
      FConditions->AddCondition(condition.ArrayGet(low).ToWide(),
                                condition.ArrayGet(low + 1).ToInt(), condition.ArrayGet(low + 2));
    }
    FConditions->EndUpdate();
  }
  UpdateControls();
}

void TfrmDBSearch::ReadControls(TFindData& data) const {
  data.NameText = edName->text().toStdU16String();
  data.NameMode = static_cast<std::uint8_t>(cbNameMode->currentIndex());
  data.NameCaseSensetive = chCase->isChecked();
  data.DateFlag = rbFindModules->isChecked();
  data.DateSearchKind = static_cast<std::uint8_t>(cbDateAction->currentIndex());
  data.Folder = FFolder;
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
    data.DateValueKind = 0;
  }
  data.ContentFlag = chContent->isChecked();
  data.ContentData = OleVariant::Null();
  if (data.ContentFlag) {
    TMemoryStream stream;
    if (!heContent->SaveToStream(stream))
      throw Exception("The content to search for cannot be read");
    data.ContentData = OleVariant::FromBytes(stream.Bytes().data(), stream.Bytes().size());
  }
  data.ProfileFlag = FConditions->Count() > 0;
  data.ProfileData = data.ProfileFlag ? FConditions->Conditions() : OleVariant::Null();
  data.ModuleKind = cbKind->currentData().toInt();
}

void TfrmDBSearch::UpdateControls() {
  const bool dated = rbFindModules->isChecked();
  Enable(cbDateAction, dated);
  for (QWidget* button : {rbBetween, rbMonths, rbDays}) button->setEnabled(dated);
  Enable(dtBeg, dated && rbBetween->isChecked());
  Enable(dtEnd, dated && rbBetween->isChecked());
  Enable(seMonths, dated && rbMonths->isChecked());
  Enable(seDays, dated && rbDays->isChecked());
  const bool content = chContent->isChecked();
  heContent->setEnabled(content);
  heContent->Colors().Set(TColors::Background, TColorFromColor(style()->standardPalette().color(
                                                   content ? QPalette::Base : QPalette::Button)));
  btLoadContent->setEnabled(content);
  const bool profilePage = pcMain->currentIndex() == 3;
  actAdd->setEnabled(profilePage);
  actEdit->setEnabled(profilePage && FConditions->Count() > 0);
  actDel->setEnabled(profilePage && FConditions->Count() > 0);
}

void TfrmDBSearch::AddCondition() {
  if (!actAdd->isEnabled()) return;
  auto value = std::make_unique<uDBGridListA::TDBProfileValue>();
  value->Value = OleVariant(u"");
  uDBGridListA::TDBProfileRecord condition{};
  condition.Value = value.get();
  if (!TfrmDBPrfSearchEdit::Execute(lngAddParameterIntoTheSearchList(), condition)) return;
  const int index = FConditions->AddRecord(&condition);
  value.release();  // the grid owns it now
  FConditions->SetCurrentIndex(index);
  UpdateControls();
}

void TfrmDBSearch::EditCondition() {
  const int index = FConditions->CurrentIndex();
  if (!actEdit->isEnabled() || index < 0) return;
  uDBGridListA::TDBProfileRecord condition = FConditions->Items(index);
  if (!TfrmDBPrfSearchEdit::Execute(lngEditParameterInTheSearchList(), condition)) return;
  FConditions->SetCurrent(&condition);
}

void TfrmDBSearch::DeleteCondition() {
  if (!actDel->isEnabled() || FConditions->CurrentIndex() < 0) return;
  FConditions->DeleteCurrent();
  UpdateControls();
}

bool TfrmDBSearch::Execute(KsDataServerLib::IDatabase* database, TFindData& data, LONG rootFolder) {
  TfrmDBSearch form(database);
  form.FRootFolder = rootFolder;
  form.FillControls(data);
  if (form.exec() != QDialog::Accepted) return false;
  form.ReadControls(data);
  return true;
}
