/*
 * Shows and edits how the client reaches a database: whether its server runs on this computer or
 * on a named one, and the database folder held by the settings object. The constructor builds the
 * form, reads the current host name and folder, and enables only what the given database and
 * settings pointers allow. accept writes the folder first and the host second. Restore and Reindex
 * each run their database command through WithSink, which registers a fresh TDBClientImpl so the
 * server's notifications appear in the wait box, and calls EndOpen after the command. FRestored
 * records a successful restore so that Execute can report it.
 */
#include "tools/database/ufDBConfig.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssDirTreeW.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/Streams.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBRestore.h"
#include "tools/database/uDBSinkTypeLib.h"

namespace {

// Indexes into cbLocation, in the order its two items are added in the constructor.
constexpr int kThisComputer = 0;
constexpr int kRemoteComputer = 1;

// An empty host name is how this dialog tells a local server from a remote one, both when reading
// it in the constructor and when writing it in accept.
QString HostOf(IDBClientClient& client) {
  BStr host;
  OleCheck(client.get_DBServerHost(&host));
  return QString::fromStdU16String(std::u16string(host.View()));
}

}  // namespace

namespace ufDBConfig {

// The type library check runs on every construction, which means once per WithSink call.
TDBClientImpl::TDBClientImpl() {
  RequireRegisteredTypeLib(KsDataServerLib::LIBID_KsDataServer, "KsDataServer");
}

// The notification kind is ignored: whatever AData holds is converted to wide text and becomes the
// wait message. The body runs inside SafeCall, whose result is what the server receives.
HRESULT TDBClientImpl::Notify(LONG, VARIANT AData) {
  return SafeCall([&] {
    TWaitFormW::SetCenterOnMainForm(true);
    TWaitFormW::ShowWait(OleVariant(AData).ToWide());
  });
}

}  // namespace ufDBConfig

// Two steps: the database returns its settings as IDispatch, which is then queried for
// IDatabaseSettings. A failure in either step goes through OleCheck.
ComPtr<KsDataServerLib::IDatabaseSettings> DatabaseSettingsOf(
    KsDataServerLib::IDatabase& database) {
  ComPtr<IDispatch> settings;
  OleCheck(database.get_Settings(&settings));
  ComPtr<KsDataServerLib::IDatabaseSettings> result;
  OleCheck(settings->QueryInterface(IidOf<KsDataServerLib::IDatabaseSettings>(), result.AsOut()));
  return result;
}

TfrmDBConfig::TfrmDBConfig(IDBClientClient& client, KsDataServerLib::IDatabase* database,
                           KsDataServerLib::IDatabaseSettings* settings)
    : TAncCommonForm(MainForm()), FClient(client), FDatabase(database), FSettings(settings) {
  setObjectName(QStringLiteral("frmDBConfig"));
  setWindowTitle(Q(lngDatabaseAccessSettings()));

  cbLocation = new QComboBox(this);
  cbLocation->setObjectName(QStringLiteral("cbLocation"));
  cbLocation->addItems({Q(lngThisComputer()), Q(lngRemoteComputer())});
  edHost = new QLineEdit(this);
  edHost->setObjectName(QStringLiteral("edHost"));
  auto* hint = new QLabel(Q(lngSelectThisComputerIfTheDatabaseIsLocated()), this);
  hint->setWordWrap(true);
  auto* clientBox = new QGroupBox(Q(lngDatabaseClientSettings()), this);
  auto* clientFields = new QFormLayout(clientBox);
  clientFields->addRow(Q(lngDatabaseLocation()), cbLocation);
  clientFields->addRow(Q(lngDatabaseServer()), edHost);
  clientFields->addRow(hint);

  edPath = new QLineEdit(this);
  edPath->setObjectName(QStringLiteral("edPath"));
  btBrowse = new QToolButton(this);
  btBrowse->setObjectName(QStringLiteral("btBrowse"));
  btBrowse->setText(QStringLiteral("..."));
  auto* path = new QHBoxLayout;
  path->addWidget(edPath);
  path->addWidget(btBrowse);
  auto* attention = new QLabel(Q(lngAttentionYouShouldSpecifyALocalFolderIf()), this);
  attention->setWordWrap(true);
  btRestore = new QPushButton(Q(lngRestoreDBFromArchive()), this);
  btRestore->setObjectName(QStringLiteral("btRestore"));
  btReindexing = new QPushButton(Q(lngReindex()), this);
  btReindexing->setObjectName(QStringLiteral("btReindexing"));
  auto* commands = new QHBoxLayout;
  commands->addWidget(btRestore);
  commands->addWidget(btReindexing);
  commands->addStretch();
  auto* serverBox = new QGroupBox(Q(lngDatabaseServerSettings()), this);
  auto* serverFields = new QFormLayout(serverBox);
  serverFields->addRow(Q(lngDatabaseFolder()), path);
  serverFields->addRow(attention);
  serverFields->addRow(commands);

  const TDialogButtons buttons = AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(clientBox);
  layout->addWidget(serverBox);
  layout->addLayout(buttons.Row);
  // Wide enough for 60 digit characters of the dialog's font.
  setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 60);

  // Restore and Reindex need the database object. The folder edit and its browse button need the
  // settings object. The server group stays usable when either one is given.
  btRestore->setEnabled(FDatabase != nullptr);
  btReindexing->setEnabled(FDatabase != nullptr);
  serverBox->setEnabled(FSettings != nullptr || FDatabase != nullptr);
  edPath->setEnabled(FSettings != nullptr);
  btBrowse->setEnabled(FSettings != nullptr);
  const QString host = HostOf(FClient);
  // An empty host selects "this computer", and any other host selects "remote computer". The host
  // text is still copied into edHost either way.
  cbLocation->setCurrentIndex(host.isEmpty() ? kThisComputer : kRemoteComputer);
  edHost->setText(host);
  if (FSettings) {
    BStr folder;
    OleCheck(FSettings->get_DatabaseFolder(&folder));
    edPath->setText(QString::fromStdU16String(std::u16string(folder.View())));
  }
  // The signal connections are made only after the starting values are set, so setCurrentIndex
  // above did not reach UpdateHost. It is called by hand here to match edHost to the starting
  // location.
  UpdateHost();

  connect(cbLocation, &QComboBox::currentIndexChanged, this, [this] { UpdateHost(); });
  connect(btBrowse, &QToolButton::clicked, this, [this] { Browse(); });
  connect(btRestore, &QPushButton::clicked, this, [this] { Restore(); });
  connect(btReindexing, &QPushButton::clicked, this, [this] { Reindex(); });
}

// The form lives on the stack for the modal run. FRestored is copied out after exec whatever its
// result, so a restore done before Cancel is still reported.
bool TfrmDBConfig::Execute(IDBClientClient& client, KsDataServerLib::IDatabase* database,
                           KsDataServerLib::IDatabaseSettings* settings, bool* restored) {
  TfrmDBConfig form(client, database, settings);
  const bool accepted = form.exec() == QDialog::Accepted;
  if (restored) *restored = form.FRestored;
  return accepted;
}

bool TfrmDBConfig::IsRemote() const { return cbLocation->currentIndex() == kRemoteComputer; }

void TfrmDBConfig::UpdateHost() { edHost->setEnabled(IsRemote()); }

// For a remote server the trimmed host must not be empty, e.g. "  srv " is stored as "srv". For a
// local server an empty host is written, and the typed text is dropped.
void TfrmDBConfig::accept() {
  const QString host = edHost->text().trimmed();
  if (IsRemote() && host.isEmpty()) {
    MessageDlgW(u"Enter the name of the database server's computer", mtError, MsgDlgBtn(mbOK),
                mbOK);
    edHost->setFocus();
    return;
  }
  // The folder is written before the host. If writing the folder fails, the dialog stays open on
  // the path field, and the host is left unwritten.
  try {
    if (FSettings)
      OleCheck(FSettings->put_DatabaseFolder(BStr(edPath->text().toStdU16String()).Get()));
  } catch (const std::exception& error) {
    ShowDBFailure(error);
    edPath->setFocus();
    return;
  }
  OleCheck(
      FClient.put_DBServerHost(BStr(IsRemote() ? host.toStdU16String() : std::u16string()).Get()));
  TAncCommonForm::accept();
}

// TDirTreeFormW::Execute updates folder through its reference. The edit changes only when that
// call returns true.
void TfrmDBConfig::Browse() {
  std::string folder = edPath->text().toStdString();
  if (TDirTreeFormW::Execute(Q(lngDatabaseFolder()).toStdU16String(), u"", folder, true))
    edPath->setText(QString::fromStdString(folder));
}

// The wait box stays up for the whole command, and it shows the restoring text for both Restore
// and Reindex.
template <class Command>
void TfrmDBConfig::WithSink(Command&& command) {
  TWaitScopeW wait(lngRestoring());
  // Each command gets a new sink object, which is handed to the database before the command runs.
  const ComPtr<IDBClient> sink = MakeComObject<ufDBConfig::TDBClientImpl>();
  OleCheck(FDatabase->AddClient(sink.Get()));
  try {
    command();
  } catch (...) {
    // On failure, EndOpen's own result is ignored so that the command's exception is the one
    // rethrown.
    FDatabase->EndOpen();
    throw;
  }
  // On success, a failing EndOpen is checked and raised like any other failure.
  OleCheck(FDatabase->EndOpen());
}

// Returns an empty string when there is no settings object.
std::u16string TfrmDBConfig::DatabaseName() const {
  BStr folder;
  if (FSettings) OleCheck(FSettings->get_DatabaseFolder(&folder));
  return std::u16string(folder.View());
}

// Uses Qt's own dialog, limited to one existing file. If the dialog is cancelled or nothing is
// chosen, nothing happens.
void TfrmDBConfig::Restore() {
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("OD"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().constFirst();
  try {
    const std::u16string database = DatabaseName();
    // Declining the question leaves the database and FRestored untouched.
    if (!ConfirmRestore(database, file)) return;
    WithSink([&] {
      // The backup travels as a stream: the server may run on another computer.
      ComPtr<IStream> stream;
      // The path is converted to the local 8-bit encoding because the ANSI variant of the stream
      // function is called.
      OleCheck(SHCreateStreamOnFileA(QFile::encodeName(file).constData(), STGM_READ, &stream));
      OleCheck(FDatabase->Restore(stream.Get()));
    });
    // This is set only after WithSink returned, so a failed restore never counts as restored.
    FRestored = true;
    ReportRestored(database, file);
  } catch (const std::exception& error) {
    ShowDBFailure(error);
  }
}

// Failures from the reindex or from EndOpen are shown to the user, and the dialog stays open.
void TfrmDBConfig::Reindex() {
  try {
    WithSink([&] { OleCheck(FDatabase->Reindex()); });
  } catch (const std::exception& error) {
    ShowDBFailure(error);
  }
}
