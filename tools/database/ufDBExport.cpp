/*
 * Builds the export dialog: a folder field, a tree of utility folders, families and drives with
 * tick boxes, and Export and Cancel buttons. The constructor reads the remembered export folder
 * from the host's storage and fills the tree from the shared TRootNode. FillTree records each
 * drive's tree item beside its node in FDrives. On Export, btExportClick runs Export, which copies
 * the ticks back into the drives' Selected flags and writes one package per family with ticked
 * drives into a folder per utility. Export then stamps each written family with the time of
 * export, and btExportClick reports the outcome or the failure.
 */
#include "tools/database/ufDBExport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/com/Com.h"
#include "tools/database/uDBDates.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBIncrement.h"
#include "tools/database/uDBPackageNames.h"
#include "tools/database/uDBReplaceQuestion.h"
#include "tools/database/uDBWizardTypes.h"
#include "tools/database/ufDBBach.h"

namespace {

constexpr char16_t kSettingsPath[] = u"root\\ToolsSettings\\DBExport";
constexpr char16_t kFolderValue[] = u"Dir";

// Adds one row under parent, or at the top level when parent is null, with the name in column 0
// and the count in column 1. Every row starts ticked, so a tree left untouched exports everything
// it shows.
QTreeWidgetItem* AddNode(QTreeWidget& tree, QTreeWidgetItem* parent, const std::u16string& name,
                         const QString& count, QStyle::StandardPixmap image) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);
  node->setText(0, Q(name));
  node->setText(1, count);
  node->setIcon(0, tree.style()->standardIcon(image));
  // A folder's box follows its children: ticked, unticked or partly ticked.
  node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  node->setCheckState(0, Qt::Checked);
  return node;
}

}  // namespace

std::u16string TfrmDBExport::FileNameOf(const std::u16string& name) { return SafeFileName(name); }

TfrmDBExport::TfrmDBExport(IDBClientClient* client, IDatabase* database, TRootNode& tree)
    : TAncCommonWForm(MainForm()), FDatabase(database), FTree(tree) {
  setObjectName(QStringLiteral("frmDBExport"));
  setWindowTitle(QStringLiteral("HDD to export"));
  edFolder = new QLineEdit(this);
  edFolder->setObjectName(QStringLiteral("edFolder"));
  btFolder = new QPushButton(QStringLiteral("..."), this);
  btFolder->setObjectName(QStringLiteral("btFolder"));
  // The button is as wide as the text "..." plus 16 pixels of padding.
  btFolder->setFixedWidth(btFolder->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
  vtHDD = new QTreeWidget(this);
  vtHDD->setObjectName(QStringLiteral("vtHDD"));
  vtHDD->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("HDD Count")});
  vtHDD->header()->resizeSection(0, 400);
  vtHDD->header()->resizeSection(1, 100);
  // The minimum width is the two column sections (400 + 100), both frame sides and 20 pixels of
  // slack.
  vtHDD->setMinimumSize(500 + 2 * vtHDD->frameWidth() + 20, 300);
  btExport = new QPushButton(QStringLiteral("Export"), this);
  btExport->setObjectName(QStringLiteral("btExport"));
  btCancel = new QPushButton(Q(lngCancel()), this);
  btCancel->setObjectName(QStringLiteral("btCancel"));

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edFolder);
  folderRow->addWidget(btFolder);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btExport);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Folder to export"), this));
  layout->addLayout(folderRow);
  layout->addWidget(vtHDD);
  layout->addLayout(buttons);

  connect(btExport, &QPushButton::clicked, this, [this] { btExportClick(); });
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btFolder, &QPushButton::clicked, this, [this] {
    // An empty result means the chooser was cancelled, and the field then keeps its text.
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), edFolder->text());
    if (!folder.isEmpty()) edFolder->setText(folder);
  });

  ComPtr<IDispatch> storage;
  // With no client, or no storage behind it, FStorage stays null and the folder is neither read
  // nor remembered.
  if (client) OleCheck(client->get_Storage(&storage));
  if (storage) OleCheck(storage->QueryInterface(IidOf<IArborData>(), FStorage.AsOut()));
  // Where no folder was remembered, the user's home folder stands for the system drive's root.
  OleVariant folder(QDir::homePath().toStdU16String());
  // The home path goes in as the default value, and the result is written back into the same
  // variant.
  if (FStorage)
    OleCheck(FStorage->GetValue(BStr(kSettingsPath).Get(), BStr(kFolderValue).Get(), folder,
                                folder.Out()));
  edFolder->setText(Q(folder.ToWide()));
  FillTree();
}

// Only drive rows are paired in FDrives. Utility and family rows take their tick state from their
// children and show the counts from DriveCount.
void TfrmDBExport::FillTree() {
  // Repaints are held off while every item is added and the tree expanded, then turned on once at
  // the end.
  vtHDD->setUpdatesEnabled(false);
  for (const auto& utility : FTree.Utilities) {
    QTreeWidgetItem* utilityNode = AddNode(
        *vtHDD, nullptr, utility->Name, QString::number(utility->DriveCount()), QStyle::SP_DirIcon);
    for (const auto& family : utility->Families) {
      QTreeWidgetItem* familyNode =
          AddNode(*vtHDD, utilityNode, family->Name, QString::number(family->DriveCount()),
                  QStyle::SP_DirOpenIcon);
      // The drive pointers are borrowed from FTree's families, and FTree is held by reference, so
      // the tree must outlive the dialog.
      for (const auto& drive : family->Drives)
        FDrives.emplace_back(
            AddNode(*vtHDD, familyNode, drive->Name, QString(), QStyle::SP_DriveHDIcon),
            drive.get());
    }
  }
  vtHDD->expandAll();
  vtHDD->setUpdatesEnabled(true);
}

// Any std::exception from Export is shown through ShowDBFailure. Neither that path nor a
// successful one closes the dialog, so the user can export again or cancel.
void TfrmDBExport::btExportClick() {
  TExported exported;
  try {
    exported = Export();
  } catch (const std::exception& error) {
    ShowDBFailure(error);
    return;
  }
  // A stopped export ends without a word, as the user asked; so does one that wrote nothing
  // because the user kept every package that was there.
  if (exported.Stopped || (exported.Declined && exported.Files.empty())) return;
  std::u16string done;
  // Files is empty here only when no family had a ticked drive. With one file, its path fills the
  // language string. With three, the text reads "3 export files have been saved in the folder …".
  if (exported.Files.empty())
    done = u"No drive is ticked: nothing was exported.";
  else if (exported.Files.size() == 1)
    done = FormatW(lngExportCompleteExportFileHasBeenSaved(),
                   {exported.Files.front().toStdU16String()});
  else
    done = u"Export complete.\n" + QString::number(exported.Files.size()).toStdU16String() +
           u" export files have been saved in the folder \"" +
           edFolder->text().trimmed().toStdU16String() + u"\"";
  MessageDlgW(done, mtInformation, MsgDlgBtn(mbOK), mbOK);
}

// The chosen folder is remembered before the utility names are checked, so an export refused below
// still keeps the folder for next time.
TfrmDBExport::TExported TfrmDBExport::Export() {
  const QString chosen = edFolder->text().trimmed();
  if (chosen.isEmpty()) {
    edFolder->setFocus();
    throw Exception("No folder to export into is given");
  }
  if (FStorage)
    OleCheck(FStorage->SetValue(BStr(kSettingsPath).Get(), BStr(kFolderValue).Get(),
                                OleVariant(chosen.toStdU16String())));
  // Selected is rewritten for every drive on each click, so the SelectedCount calls below follow
  // the current ticks.
  for (const auto& [node, drive] : FDrives) drive->Selected = node->checkState(0) == Qt::Checked;

  // A utility folder named "." or ".." would put its packages beside or above the chosen
  // folder: such a name is refused before anything is written.
  for (const auto& utility : FTree.Utilities) {
    const std::u16string name = FileNameOf(utility->Name);
    if (utility->SelectedCount() > 0 && (name == u"." || name == u".."))
      throw ExceptionW(u"The utility folder \"" + utility->Name +
                       u"\" cannot be exported: its name is no folder name.");
  }

  TExported exported;
  TPackageNames packages;
  const QDir root(chosen);
  for (const auto& utility : FTree.Utilities) {
    if (utility->SelectedCount() == 0) continue;
    // A utility named "Lab" with the chosen folder "D:/out" gets "D:/out/Lab". Its family "Main"
    // then goes to "D:/out/Lab/Main.ksr" before packages.Take.
    const QString folder = root.filePath(Q(FileNameOf(utility->Name)));
    // mkpath creates any missing parent folders and also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
      throw ExceptionW(u"Cannot create the folder \"" + folder.toStdU16String() + u"\".");
    for (const auto& family : utility->Families) {
      if (family->SelectedCount() == 0) continue;
      // One collection per family holds the ids of its ticked drives as LONG variants.
      ComPtr<IVBCollection> ids = CoVBCollection::Create();
      for (const auto& drive : family->Drives)
        if (drive->Selected) OleCheck(ids->Add(OleVariant(static_cast<LONG>(drive->Id))));
      const QString file =
          packages.Take(QDir(folder).filePath(Q(FileNameOf(family->Name) + u".ksr")));
      // A package the user keeps is skipped with Declined set, and the remaining families still
      // export.
      if (!MayReplacePackage(file)) {
        exported.Declined = true;
        continue;
      }
      // On a stop, the packages already written stay on disk with their families stamped, and
      // later families are left as they were.
      if (!TfrmDBBach::ExportPackage(FDatabase.Get(), ids.Get(), file.toStdU16String())) {
        exported.Stopped = true;
        return exported;
      }
      exported.Files.push_back(file);
      ComPtr<IDispatch> found;
      // The stamp follows the written package. If a call from here on fails, the file exists but
      // its family is unstamped, and the exception reaches btExportClick.
      OleCheck(FDatabase->FolderById(family->Id, &found));
      ComPtr<IDataFolder> familyFolder;
      OleCheck(found->QueryInterface(IidOf<IDataFolder>(), familyFolder.AsOut()));
      OleCheck(familyFolder->put_LastExported(DateTimeNow()));
      OleCheck(familyFolder->Save());
    }
  }
  return exported;
}

// Runs the dialog modally; the only lasting results are the written files, the stamps and the
// remembered folder.
void TfrmDBExport::Execute(IDBClientClient* client, IDatabase* database, TRootNode& tree) {
  TfrmDBExport form(client, database, tree);
  form.exec();
}
