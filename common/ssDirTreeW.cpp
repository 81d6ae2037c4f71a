#include "common/ssDirTreeW.h"
#include "common/AncCommon.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "common/ssActions.h"
#include "common/ssDlgExtW.h"
#include "common/ssSysExt.h"
#include "common/uCommonLang.h"
#include "platform/storage/Volumes.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"
#include "platform/win32/Messages.h"

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int FilledRole = Qt::UserRole + 1;

QString ToQ(const std::string& text) { return QString::fromStdString(text); }
QString ToQ(const std::u16string& text) { return QString::fromStdU16String(text); }
QString DirTreeText(int id) { return ToQ(LoadDirTreeStringW(id)); }

[[noreturn]] void RaiseForPath(DWORD code, const std::string& path) {
  throw EOSError(code, SysErrorMessage(code) + " " + path);
}

// The absolute form of a folder path, without "." or ".." steps or a trailing '/'.
std::string NormalFolder(const std::string& dir) {
  std::string path = std::filesystem::absolute(dir).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// The path of folder `name` below the folder of `parent`.
QString ChildItemPath(const QTreeWidgetItem* parent, const QString& name) {
  return ToQ(IncludeBackslash(parent->data(0, PathRole).toString().toStdString())) + name;
}

bool IsFolder(const std::string& path) { return !path.empty() && QFileInfo(ToQ(path)).isDir(); }

// The top of a file system: "/" or a folder another volume is mounted on.
bool IsMountRoot(const std::string& path) {
  if (path == "/") return true;
  struct stat self {};
  struct stat parent {};
  return stat(path.c_str(), &self) == 0 && stat(ParentOf(path).c_str(), &parent) == 0 &&
         parent.st_dev != self.st_dev;
}

}  // namespace

std::u16string LoadDirTreeStringW(int id) { return LoadModuleStringW(OwnResourceModule, id); }

std::string ChildFolderPath(const std::string& parent, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    RaiseForPath(ERROR_INVALID_NAME, name);
  return IncludeBackslash(parent) + name;
}

void DeleteFolderTree(const std::string& folder) {
  const std::string path = NormalFolder(folder);
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) RaiseForPath(ERROR_PATH_NOT_FOUND, path);
  if (S_ISLNK(info.st_mode)) {
    if (!DeleteFileA(path.c_str())) RaiseLastOSError();
    return;
  }
  // Clearing a volume's top would empty the volume before the folder itself refused to go.
  if (IsMountRoot(path)) RaiseForPath(ERROR_ACCESS_DENIED, path);
  DeleteDir(path);
}

// --- The dialog ------------------------------------------------------------------------------

TDirTreeFormW::TDirTreeFormW(QWidget* owner) : TAncCommonWForm(owner) {
  setObjectName("DirTreeFormW");
  resize(439, 359);
  AddActions(
      *this, {.AddTo = {this}},
      {
          {"actNew", QString(), QKeySequence("Ctrl+N"), QStyle::SP_FileDialogNewFolder, nullptr,
           &actNew},
          {"actEdit", QString(), QKeySequence(Qt::Key_F2), QStyle::SP_FileDialogDetailedView,
           nullptr, &actEdit},
          {"actDel", QString(), QKeySequence("Ctrl+D"), QStyle::SP_TrashIcon, nullptr, &actDel},
          {"actExplore", QString(), QKeySequence("Ctrl+E"), QStyle::SP_DirOpenIcon, nullptr,
           &actExplore},
          {"actNet", QString(), QKeySequence(), QStyle::SP_DriveNetIcon, nullptr, &actNet},
      });

  lbDescr = new QLabel(this);
  lbDescr->setObjectName("lbDescr");
  lbDescr->setWordWrap(true);
  lbDescr->hide();

  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setIconSize(QSize(20, 20));
  DriveCB = new QComboBox(ToolBar);
  DriveCB->setObjectName("DriveCB");
  DriveCB->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  DriveCB->setMinimumContentsLength(16);
  ToolBar->addWidget(DriveCB);
  ToolBar->addActions({actNew, actEdit, actDel, actExplore});

  ListPanel = new QWidget(this);
  ListPanel->setObjectName("ListPanel");
  DirLabel = new QLabel(ListPanel);
  DirLabel->setObjectName("DirLabel");
  DirLabel->setCursor(Qt::PointingHandCursor);
  // A long path wraps after its slashes instead of widening the dialog or running past its edge.
  DirLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  DirLabel->setWordWrap(true);
  DirLabel->installEventFilter(this);
  DirectoryLB = new QTreeWidget(ListPanel);
  DirectoryLB->setObjectName("DirectoryLB");
  DirectoryLB->setHeaderHidden(true);
  DirectoryLB->setContextMenuPolicy(Qt::ActionsContextMenu);
  DirectoryLB->addActions({actNew, actEdit, actDel, actExplore, actNet});
  auto* listLayout = new QVBoxLayout(ListPanel);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(DirLabel);
  listLayout->addWidget(DirectoryLB);

  EditPanel = new QWidget(this);
  EditPanel->setObjectName("EditPanel");
  lbEdit = new QLabel(EditPanel);
  lbEdit->setObjectName("lbEdit");
  DirEdit = new QLineEdit(EditPanel);
  DirEdit->setObjectName("DirEdit");
  auto* editLayout = new QVBoxLayout(EditPanel);
  editLayout->setContentsMargins(0, 0, 0, 0);
  editLayout->addWidget(lbEdit);
  editLayout->addWidget(DirEdit);
  EditPanel->hide();

  OkButton = new QPushButton("&OK", this);
  OkButton->setObjectName("OkButton");
  btCancel = new QPushButton(this);
  btCancel->setObjectName("btCancel");
  for (QPushButton* button : {OkButton, btCancel}) button->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(btCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbDescr);
  layout->addWidget(ToolBar);
  layout->addWidget(ListPanel, 1);
  layout->addWidget(EditPanel);
  layout->addLayout(buttons);

  LoadTexts();
  FillDrives();

  connect(DirectoryLB, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* item) { FillChildren(item); });
  connect(DirectoryLB, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    DirLabel->setText(item ? item->data(0, PathRole).toString() : QString());
  });
  connect(DriveCB, &QComboBox::activated, this, [this](int index) {
    Guarded([&] { SetDirectory(DriveCB->itemData(index).toString().toStdString()); });
    // The box keeps showing the drive of the tree, also when the chosen one failed.
    DriveCB->setCurrentIndex(DriveIndexOf(Directory()));
  });
  connect(actNew, &QAction::triggered, this, [this] { SetMode(dmNewFolder); });
  connect(actEdit, &QAction::triggered, this, [this] { SetMode(dmRename); });
  connect(actNet, &QAction::triggered, this, [this] { SetMode(dmNetwork); });
  connect(actDel, &QAction::triggered, this, [this] { Guarded([this] { DeleteCurrent(); }); });
  connect(actExplore, &QAction::triggered, this, [this] { Guarded([this] { Explore(); }); });
  connect(OkButton, &QPushButton::clicked, this, [this] { Guarded([this] { Confirm(); }); });
  connect(btCancel, &QPushButton::clicked, this, &TDirTreeFormW::reject);
}

void TDirTreeFormW::LoadTexts() {
  btCancel->setText(DirTreeText(56004));
  const std::pair<QAction*, int> actions[] = {
      {actNew, 56005}, {actEdit, 56006}, {actDel, 56007}, {actNet, 56008}, {actExplore, 56009}};
  for (const auto& [action, id] : actions) {
    action->setText(DirTreeText(id));
    action->setToolTip(action->text());
  }
}

void TDirTreeFormW::FillDrives() {
  const DWORD letters = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(letters & (DWORD{1} << i))) continue;
    const char letter = static_cast<char>('a' + i);
    const std::string root = storage::VolumeMountPoint(letter);
    if (!root.empty())
      DriveCB->addItem(QString("%1: %2").arg(QChar(letter), ToQ(root)), ToQ(NormalFolder(root)));
  }
  // Every folder belongs to some entry: the file system's root when no volume holds it.
  if (DriveCB->findData(QString("/")) < 0) DriveCB->insertItem(0, "/", QString("/"));
}

int TDirTreeFormW::DriveIndexOf(const std::string& path) const {
  int best = -1;
  std::size_t bestLength = 0;
  for (int i = 0; i < DriveCB->count(); ++i) {
    const std::string root = DriveCB->itemData(i).toString().toStdString();
    const bool holds = root == "/" || path == root || path.starts_with(root + "/");
    if (holds && (best < 0 || root.size() > bestLength)) {
      best = i;
      bestLength = root.size();
    }
  }
  return best;
}

void TDirTreeFormW::FillChildren(QTreeWidgetItem* item) {
  if (item->data(0, FilledRole).toBool()) return;
  item->setData(0, FilledRole, true);
  const QString path = item->data(0, PathRole).toString();
  const QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                 QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) {
    auto* child = new QTreeWidgetItem(item, {name});
    child->setData(0, PathRole, ChildItemPath(item, name));
    child->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // Whether it has subfolders is found out when it is opened.
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::string TDirTreeFormW::Directory() const {
  const QTreeWidgetItem* item = DirectoryLB->currentItem();
  return item ? item->data(0, PathRole).toString().toStdString() : std::string();
}

void TDirTreeFormW::SetDirectory(const std::string& dir) {
  if (!IsFolder(dir)) RaiseForPath(ERROR_PATH_NOT_FOUND, dir);
  const std::string path = NormalFolder(dir);
  const int drive = DriveIndexOf(path);
  const std::string root = drive >= 0 ? DriveCB->itemData(drive).toString().toStdString() : "/";
  DriveCB->setCurrentIndex(drive);

  // The tree is read again from the drive's root down the path.
  DirectoryLB->clear();
  auto* item = new QTreeWidgetItem(DirectoryLB, {ToQ(root)});
  item->setData(0, PathRole, ToQ(root));
  item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
  for (const auto& step : std::filesystem::path(path.substr(root.size()))) {
    const QString name = ToQ(step.string());
    if (name.isEmpty() || name == "/") continue;
    item->setExpanded(true);
    FillChildren(item);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < item->childCount() && !next; ++i)
      if (item->child(i)->text(0) == name) next = item->child(i);
    if (!next) {
      // A folder that cannot be listed still leads to a folder below it that can be reached.
      next = new QTreeWidgetItem(item, {name});
      next->setData(0, PathRole, ChildItemPath(item, name));
    }
    item = next;
  }
  item->setExpanded(true);
  FillChildren(item);
  DirectoryLB->setCurrentItem(item);
  DirectoryLB->scrollToItem(item);
}

void TDirTreeFormW::SetStartDirectory(const std::string& dir) {
  // Each step is tried once: a folder that cannot be shown gives the program's folder, then
  // the root, and no step asks for itself again.
  const std::string steps[] = {dir, QCoreApplication::applicationDirPath().toStdString(), "/"};
  for (const std::string& step : steps) {
    try {
      SetDirectory(step);
      return;
    } catch (const std::exception&) {
    }
  }
}

void TDirTreeFormW::SetAllowNew(bool allowNew) {
  FAllowNew = allowNew;
  actNew->setVisible(allowNew && FMode == dmBrowse);
}

void TDirTreeFormW::SetDescription(const QString& description) {
  lbDescr->setText(description);
  lbDescr->setVisible(!description.isEmpty());
}

void TDirTreeFormW::SetMode(int mode) {
  if (mode == FMode) return;
  FMode = mode;
  const bool browsing = mode == dmBrowse;
  ToolBar->setVisible(browsing);
  ListPanel->setEnabled(browsing);
  EditPanel->setVisible(!browsing);
  OkButton->setDefault(!browsing);
  actNew->setVisible(browsing && FAllowNew);
  for (QAction* action : {actNet, actEdit, actDel}) action->setVisible(browsing);
  switch (mode) {
    case dmNewFolder:
      lbEdit->setText(DirTreeText(56000));
      DirEdit->setText("NewFolder");
      break;
    case dmRename:
      lbEdit->setText(DirTreeText(56001));
      DirEdit->setText(ToQ(std::filesystem::path(Directory()).filename().string()));
      break;
    case dmGoTo:
      lbEdit->setText("Go to");
      DirEdit->setText(ToQ(Directory()));
      break;
    case dmNetwork: lbEdit->setText(DirTreeText(56002)); break;
    default: break;
  }
  if (!browsing) DirEdit->setFocus();
}

void TDirTreeFormW::Confirm() {
  if (FMode == dmBrowse) {
    accept();
    return;
  }
  const std::string text = DirEdit->text().toStdString();
  switch (FMode) {
    case dmNewFolder: {
      const std::string path = ChildFolderPath(Directory(), text);
      if (!CreateDirectoryA(path.c_str(), nullptr)) RaiseLastOSError();
      SetDirectory(path);
      break;
    }
    case dmRename: {
      const std::string current = Directory();
      const std::string path = ChildFolderPath(ParentOf(current), text);
      if (!MoveFileA(current.c_str(), path.c_str())) RaiseLastOSError();
      SetDirectory(path);
      break;
    }
    case dmGoTo:
      if (!IsFolder(text)) {
        DirEdit->setFocus();
        return;
      }
      SetStartDirectory(text);
      break;
    case dmNetwork: SetDirectory(text); break;
  }
  SetMode(dmBrowse);
  DirectoryLB->setFocus();
}

void TDirTreeFormW::DeleteCurrent() {
  const std::string current = Directory();
  QString question = DirTreeText(56003);
  question.replace("%s", ToQ(current));
  if (MessageDlgW(question.toStdU16String(), mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo),
                  0) != mrYes)
    return;
  DeleteFolderTree(current);
  SetDirectory(ParentOf(current));
}

void TDirTreeFormW::Explore() { ShellExec(Directory(), "", "", SW_SHOWNORMAL, "explore"); }

void TDirTreeFormW::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    MessageDlgW(Utf8ToWide(error.what()), mtError, MsgDlgBtn(mbOK), 0);
  }
}

void TDirTreeFormW::reject() {
  if (FMode != dmBrowse)
    SetMode(dmBrowse);
  else
    TAncCommonWForm::reject();
}

void TDirTreeFormW::showEvent(QShowEvent* event) {
  TAncCommonWForm::showEvent(event);
  DirectoryLB->setFocus();
}

bool TDirTreeFormW::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DirLabel && event->type() == QEvent::MouseButtonRelease) SetMode(dmGoTo);
  return TAncCommonWForm::eventFilter(watched, event);
}

bool TDirTreeFormW::Execute(const std::u16string& caption, const std::u16string& description,
                            std::string& dir, bool allowNew) {
  TDirTreeFormW form;
  form.setWindowTitle(ToQ(caption));
  form.SetAllowNew(allowNew);
  form.SetStartDirectory(dir);
  form.SetDescription(ToQ(description));
  if (QWidget* mainForm = MainForm())
    form.move(mainForm->frameGeometry().center() - form.rect().center());
  if (form.exec() != QDialog::Accepted) return false;
  dir = form.Directory();
  return true;
}
