/*
 * Edits a database's settings object: the database file or address, the backup folder, and the
 * automatic backup schedule. It also shows the time and result of the last backup. When a database
 * is given, the constructor obtains IDatabaseSettings from it and fills the fields through Fill.
 * Without a database nothing is read, and Restore and Info stay disabled. On OK, accept runs Check
 * and then Write, and closes only if both succeed. Backup times are exchanged with the settings as
 * fractions of a day. Restore hands the chosen file to TfrmDBBach and sets FRestored, which
 * Execute reports. Info loads the database information into a tree shown by TfrmDBDataInfo.
 */
#include "tools/database/ufDBConfig2.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QVBoxLayout>

#include <optional>

#include "common/DatabaseAddress.h"
#include "common/ExceptionW.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/com/Com.h"
#include "tools/database/uDBDates.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBRestore.h"
#include "tools/database/ufDBBach.h"
#include "tools/database/ufDBDataInfo.h"

namespace {

// "h:mm" of the 24-hour day; nothing for any other text.
std::optional<TDateTime> TimeOf(const QString& text) {
  // The two-digit-minute format is tried first, and then the one-digit form. For example, "7:05"
  // passes the first format, and "7:5" passes only the second.
  for (const char* format : {"H:mm", "H:m"}) {
    const QTime time = QTime::fromString(text.trimmed(), QString::fromLatin1(format));
    // Milliseconds are divided by the length of a day, giving the time part of a TDateTime. For
    // example, "12:00" gives 0.5, and "7:05" gives 25500000 / 86400000 ≈ 0.295.
    if (time.isValid()) return time.msecsSinceStartOfDay() / 86400000.0;
  }
  return std::nullopt;
}

// Only the time of day is shown, with two-digit hours, so 0.295 becomes "07:05". TimeOf reads that
// text back.
QString TimeText(TDateTime value) {
  return DateTimeToQt(value).time().toString(QStringLiteral("HH:mm"));
}

void ShowError(const std::u16string& message) {
  MessageDlgW(message, mtError, MsgDlgBtn(mbOK), mbOK);
}

// An edit with a browse button beside it.
QHBoxLayout* WithButton(QLineEdit* edit, QPushButton* button) {
  // Fits "..." plus a 16-pixel margin.
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
  auto* row = new QHBoxLayout;
  row->addWidget(edit);
  row->addWidget(button);
  return row;
}

}  // namespace

// Text that is blank after trimming is rejected before any parsing. Other text is handed to
// ParseDatabaseAddress, and only an EDatabaseAddress is turned into a message here.
std::u16string TfrmDBConfig2::DatabaseFileError(const QString& text) {
  if (text.trimmed().isEmpty()) return u"No database file is given.";
  // The server reads the address with the same parser where it keeps and opens it.
  try {
    ParseDatabaseAddress(text);
  } catch (const EDatabaseAddress& error) {
    if (error.NamesCredentials())
      return u"The PostgreSQL address may hold no user name or password: they come from the "
             u"PostgreSQL "
             u"environment and password file of the user, and are never kept in the settings.";
    // Any other address error shows the parser's own text with a closing period.
    return QString::fromStdString(error.what()).toStdU16String() + u".";
  }
  return {};
}

TfrmDBConfig2::TfrmDBConfig2(IDatabase* database)
    : TAncCommonWForm(MainForm()), FDatabase(database) {
  setObjectName(QStringLiteral("frmDBConfig2"));
  setWindowTitle(Q(lngDatabaseAccessSettings()));
  // Returns the widget with its own type, so each result can be assigned straight to its typed
  // member.
  const auto named = [](auto* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
  };
  edDatabaseFile = named(new QLineEdit(this), "edDatabaseFile");
  edDatabaseFile->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
  btDatabaseFile = named(new QPushButton(QStringLiteral("..."), this), "btDatabaseFile");
  edBackupFolder = named(new QLineEdit(this), "edBackupFolder");
  btBackupFolder = named(new QPushButton(QStringLiteral("..."), this), "btBackupFolder");
  cbAutoBackup =
      named(new QCheckBox(QStringLiteral("Backup database automaticaly"), this), "cbAutoBackup");
  lbBackupTime = named(new QLabel(QStringLiteral("Start backup process at"), this), "lbBackupTime");
  edBackupTime = named(new QLineEdit(this), "edBackupTime");
  // Five characters fit "HH:mm", the form TimeText writes.
  edBackupTime->setMaxLength(5);
  edBackupTime->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:000")) + 12);
  lbBackupMode =
      named(new QLabel(QStringLiteral("Start backup process every"), this), "lbBackupMode");
  cbBackupMode = named(new QComboBox(this), "cbBackupMode");
  cbBackupMode->addItems({QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month")});
  lbBackupCount =
      named(new QLabel(QStringLiteral("Number of backups to keep"), this), "lbBackupCount");
  udBackupCount = named(new QSpinBox(this), "udBackupCount");
  // The spin box allows any count from 0 to 9999.
  udBackupCount->setRange(0, 9999);
  edLastBackup = named(new QLineEdit(this), "edLastBackup");
  edLastBackupState = named(new QLineEdit(this), "edLastBackupState");
  // The two last-backup fields are display only. Their base colour is taken from the button colour
  // so they do not look editable.
  for (QLineEdit* shown : {edLastBackup, edLastBackupState}) {
    shown->setReadOnly(true);
    shown->setBackgroundRole(QPalette::Button);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    shown->setPalette(palette);
  }
  // The OK and Cancel buttons are placed in the bottom row below, to the right of Restore and
  // Info.
  const TDialogButtons okCancel = MakeOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok"));
  btOk = okCancel.Ok;
  btCancel = okCancel.Cancel;
  btRestore = named(new QPushButton(Q(lngRestoreDBFromArchive()), this), "btRestore");
  btInfo = named(new QPushButton(QStringLiteral("Info"), this), "btInfo");

  auto* connection = new QGroupBox(QStringLiteral("DB Connection"), this);
  auto* connectionRows = new QVBoxLayout(connection);
  connectionRows->addWidget(new QLabel(QStringLiteral("Database file"), connection));
  connectionRows->addLayout(WithButton(edDatabaseFile, btDatabaseFile));

  auto* backup = new QGroupBox(QStringLiteral("DB Backup"), this);
  auto* backupRows = new QGridLayout(backup);
  backupRows->addWidget(new QLabel(QStringLiteral("Backup folder"), backup), 0, 0, 1, 2);
  backupRows->addLayout(WithButton(edBackupFolder, btBackupFolder), 1, 0, 1, 2);
  backupRows->addWidget(cbAutoBackup, 2, 0, 1, 2);
  backupRows->addWidget(lbBackupTime, 3, 0);
  backupRows->addWidget(edBackupTime, 3, 1, Qt::AlignLeft);
  backupRows->addWidget(lbBackupMode, 4, 0);
  backupRows->addWidget(cbBackupMode, 4, 1, Qt::AlignLeft);
  backupRows->addWidget(lbBackupCount, 5, 0);
  backupRows->addWidget(udBackupCount, 5, 1, Qt::AlignLeft);
  backupRows->addWidget(new QLabel(QStringLiteral("Last backup"), backup), 6, 0);
  backupRows->addWidget(edLastBackup, 6, 1);
  backupRows->addWidget(new QLabel(QStringLiteral("Result"), backup), 7, 0);
  backupRows->addWidget(edLastBackupState, 7, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btRestore);
  buttons->addWidget(btInfo);
  buttons->addStretch();
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(connection);
  layout->addWidget(backup);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(cbAutoBackup, &QCheckBox::toggled, this, [this] { UpdateSchedule(); });
  connect(btRestore, &QPushButton::clicked, this, [this] { btRestoreClick(); });
  connect(btInfo, &QPushButton::clicked, this, [this] { btInfoClick(); });
  // The file dialog starts from the current text. Cancelling it returns an empty name, which
  // leaves the edit unchanged.
  connect(btDatabaseFile, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), edDatabaseFile->text(),
        QStringLiteral("DB File (*.fdb);;Interbase DB File (*.gdb);;Any file (*)"));
    if (!file.isEmpty()) edDatabaseFile->setText(file);
  });
  connect(btBackupFolder, &QPushButton::clicked, this, [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QString(), edBackupFolder->text());
    if (!folder.isEmpty()) edBackupFolder->setText(folder);
  });

  // A null or unqueryable settings object throws out of the constructor, so the form is never
  // shown.
  if (FDatabase) {
    ComPtr<IDispatch> settings;
    OleCheck(FDatabase->get_Settings(&settings));
    if (!settings ||
        FAILED(settings->QueryInterface(IidOf<IDatabaseSettings>(), FSettings.AsOut())))
      throw Exception("The database has no settings object");
    Fill();
  }
  btRestore->setEnabled(static_cast<bool>(FDatabase));
  btInfo->setEnabled(static_cast<bool>(FDatabase));
  // The toggled signal fires only on a change, and without a database the box stays unchecked.
  // This call therefore sets the schedule controls' starting state.
  UpdateSchedule();
}

// All properties are read before any widget is set.
void TfrmDBConfig2::Fill() {
  BStr file, folder, state;
  VARIANT_BOOL autoBackup = VARIANT_FALSE;
  LONG mode = 0, count = 0;
  DATE time = 0, last = 0;
  OleCheck(FSettings->get_DatabaseFile(&file));
  OleCheck(FSettings->get_BackupFolder(&folder));
  OleCheck(FSettings->get_AutoBackup(&autoBackup));
  OleCheck(FSettings->get_BackupTime(&time));
  OleCheck(FSettings->get_BackupMode(&mode));
  OleCheck(FSettings->get_BackupCount(&count));
  OleCheck(FSettings->get_LastBackup(&last));
  OleCheck(FSettings->get_LastBackupState(&state));
  edDatabaseFile->setText(Q(std::u16string(file.View())));
  edBackupFolder->setText(Q(std::u16string(folder.View())));
  cbAutoBackup->setChecked(autoBackup != VARIANT_FALSE);
  edBackupTime->setText(TimeText(time));
  // The mode is used directly as an index into the combo box's Day, Week and Month items.
  cbBackupMode->setCurrentIndex(mode);
  udBackupCount->setValue(count);
  // A last-backup value of 0 means no backup, so the field stays empty. Any other value is shown
  // like "05.03.2021 14:30:00".
  edLastBackup->setText(
      last != 0 ? DateTimeToQt(last).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString());
  edLastBackupState->setText(Q(std::u16string(state.View())));
}

void TfrmDBConfig2::UpdateSchedule() {
  for (QWidget* control : std::initializer_list<QWidget*>{
           lbBackupTime, edBackupTime, lbBackupMode, cbBackupMode, lbBackupCount, udBackupCount})
    control->setEnabled(cbAutoBackup->isChecked());
}

// The database file is checked first, and the backup time second. The time is checked even when
// automatic backup is off, because Write stores it in both cases.
bool TfrmDBConfig2::Check() {
  if (const std::u16string error = DatabaseFileError(edDatabaseFile->text()); !error.empty()) {
    ShowError(error);
    edDatabaseFile->setFocus();
    return false;
  }
  // When the time is invalid, turning automatic backup on enables the time edit through
  // UpdateSchedule before the edit is focused.
  if (!TimeOf(edBackupTime->text())) {
    ShowError(u"\"" + edBackupTime->text().toStdU16String() +
              u"\" is not a valid time (hours:minutes).");
    if (!cbAutoBackup->isChecked())
      cbAutoBackup->setChecked(true);  // the time edit takes focus only when enabled
    edBackupTime->setFocus();
    edBackupTime->selectAll();
    return false;
  }
  return true;
}

// Only valid after Check passed, since the backup time is dereferenced unconditionally. The file
// text is trimmed, but the folder text is stored as typed. Properties are written one at a time,
// so a failure stops at that property and the ones before it stay written.
void TfrmDBConfig2::Write() {
  OleCheck(
      FSettings->put_DatabaseFile(BStr(edDatabaseFile->text().trimmed().toStdU16String()).Get()));
  OleCheck(FSettings->put_BackupFolder(BStr(edBackupFolder->text().toStdU16String()).Get()));
  OleCheck(FSettings->put_AutoBackup(cbAutoBackup->isChecked() ? VARIANT_TRUE : VARIANT_FALSE));
  OleCheck(FSettings->put_BackupTime(*TimeOf(edBackupTime->text())));
  OleCheck(FSettings->put_BackupMode(cbBackupMode->currentIndex()));
  OleCheck(FSettings->put_BackupCount(udBackupCount->value()));
}

void TfrmDBConfig2::accept() {
  // Without a settings object there is nothing to check or write, and OK just closes the dialog.
  if (FSettings) {
    if (!Check()) return;
    try {
      Write();
    } catch (const std::exception& error) {
      ShowDBFailure(error);
      return;
    }
  }
  TAncCommonWForm::accept();
}

// The dialog starts in the backup folder as currently typed. The name in the restore question
// comes from the stored settings, not from the edit.
void TfrmDBConfig2::btRestoreClick() {
  const QString file = QFileDialog::getOpenFileName(
      this, Q(lngRestoreDBFromArchive()), edBackupFolder->text(), QStringLiteral("Any file (*)"));
  if (file.isEmpty()) return;
  try {
    BStr database;
    OleCheck(FSettings->get_DatabaseFile(&database));
    if (!ConfirmRestore(std::u16string(database.View()), file)) return;
    TfrmDBBach::RestoreDatabase(FDatabase.Get(), file.toStdU16String());
    // This is set only after RestoreDatabase returned, so Execute can report the change even if
    // the dialog is then cancelled.
    FRestored = true;
    ReportRestored(std::u16string(database.View()), file);
  } catch (const std::exception& error) {
    ShowDBFailure(error);
  }
}

// TfrmDBBach fills a variant with the information, and an ArborData tree is built from that
// variant for the info dialog.
void TfrmDBConfig2::btInfoClick() {
  try {
    OleVariant info;
    TfrmDBBach::ObtainDatabaseInfo(FDatabase.Get(), info);
    ComPtr<IArborData> tree = CoArborData::Create();
    OleCheck(tree->LoadFromVariant(info));
    TfrmDBDataInfo::Execute(*tree.Get());
  } catch (const std::exception& error) {
    ShowDBFailure(error);
  }
}

// The owner argument is not used. FRestored is copied out whether or not OK was pressed.
bool TfrmDBConfig2::Execute(IUnknown*, IDatabase* database, bool* restored) {
  TfrmDBConfig2 form(database);
  const bool accepted = form.exec() == QDialog::Accepted;
  if (restored) *restored = form.FRestored;
  return accepted;
}
