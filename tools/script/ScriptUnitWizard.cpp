/*
 * Lists every stored unit in a tree, with the projects whose unit lists contain it as children.
 * From there the user can view a unit's script read-only, search the listed units for text, delete
 * units no project uses, and pick a project. Fill builds the tree from TProjectList and the
 * engine's unit list, filtered by the mode combo. ViewUnit swaps the tree for the editor until
 * ExitCmd swaps it back. FindUnits fills the find list and FFoundUnits side by side, which GoTo
 * relies on to map a row back to its unit; SelectProject stores FSelected and accepts, and
 * BrowseUnits returns it.
 */
#include "tools/script/ScriptUnitWizard.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/ssActions.h"
#include "common/ssDlgExt.h"
#include "common/ssWaitTypesW.h"
#include "platform/com/ErrorInfo.h"
#include "tools/script/ScriptCommand.h"
#include "tools/script/ScriptSearch.h"

namespace {

// Stored under kKindRole on each tree item; 0, the value Kind gives for no item, matches neither
// kind.
enum TNodeKind { nkUnit = 1, nkProject = 2 };
// Unit nodes keep the unit's identifier under kUnitIdRole, while project children keep the
// project's identifier under the same role, so what IdOf returns depends on Kind.
constexpr int kKindRole = Qt::UserRole, kUnitIdRole = Qt::UserRole + 1;

// Draws a 16x16 page icon, pale yellow for units and pale blue for projects.
QPixmap NodeImage(int kind) {
  QPixmap image(16, 16);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QColor(90, 90, 90));
  painter.setBrush(kind == nkUnit ? QColor(255, 250, 220) : QColor(200, 225, 255));
  painter.drawRect(2, 1, 11, 13);
  painter.drawLine(4, 5, 11, 5);
  painter.drawLine(4, 8, 11, 8);
  return image;
}

// Gives 0 for a null item, so callers can test the current item's kind before dereferencing it, as
// the short-circuit tests in UpdateActions and DeleteUnit do.
int Kind(const QTreeWidgetItem* item) { return item ? item->data(0, kKindRole).toInt() : 0; }
std::int32_t IdOf(const QTreeWidgetItem* item) { return item->data(0, kUnitIdRole).toInt(); }

}  // namespace

// Loads each listed project in full; one whose load throws a std::exception is dropped, so its
// units count as used by no project and can appear under the lost mode.
TProjectList::TProjectList(TStorageScriptEngine& engine) {
  for (const TNamedId& listed : engine.ListProjects()) {
    auto project = std::make_unique<TMyProject>(engine);
    try {
      project->LoadById(listed.Id);
    } catch (const std::exception&) {
      continue;  // a project that cannot be read uses no unit
    }
    FItems.push_back(std::move(project));
  }
}

// Commands registered through AddActions run inside RunCommand; the "Find" and "Search panel"
// entries get no handler there because they are wired by hand below.
TScriptUnitWizardForm::TScriptUnitWizardForm(TStorageScriptEngine& engine, QWidget* owner)
    : TAncCommonForm(owner), FEngine(engine) {
  setObjectName(QStringLiteral("ScriptUnitWizardForm"));
  setWindowTitle(QStringLiteral("Units"));
  auto* tools = new QToolBar(this);
  tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  FTree = new QTreeWidget(this);
  FTree->setObjectName(QStringLiteral("UnitTree"));
  FTree->setHeaderHidden(true);
  FTree->setContextMenuPolicy(Qt::ActionsContextMenu);
  AddActions(
      *this,
      {.AddTo = {tools, FTree},
       .Runner = [](const std::function<void()>& run) { RunCommand(run); }},
      {
          {"Delete", QStringLiteral("Delete"), QKeySequence(), kNoActionIcon,
           [this] { DeleteUnit(); }},
          {"View", QStringLiteral("View"), QKeySequence(), kNoActionIcon, [this] { ViewUnit(); }},
          {"Find", QStringLiteral("Find")},
          {"Go to", QStringLiteral("Go to"), QKeySequence(), kNoActionIcon, [this] { GoTo(); }},
          {"Search panel", QStringLiteral("Search panel")},
          {"Select", QStringLiteral("Select"), QKeySequence(), kNoActionIcon,
           [this] { SelectProject(); }},
          {"Exit", QStringLiteral("Exit"), QKeySequence(), kNoActionIcon, [this] { ExitCmd(); }},
      });
  // The search dialog is given the last text and case flag, and FindUnits runs with those fields
  // only when the dialog returns true.
  connect(Action("Find"), &QAction::triggered, this, [this] {
    if (TScriptSearchForm::Execute("Text search", FSearchText, FSearchCase))
      RunCommand([this] { FindUnits(FSearchText, FSearchCase); });
  });
  // Checking the panel shows the find list; FindUnits checks it after a search and Fill unchecks
  // it.
  Action("Search panel")->setCheckable(true);
  connect(Action("Search panel"), &QAction::toggled, this,
          [this](bool on) { FFindList->setVisible(on); });

  FMode = new QComboBox(this);
  FMode->setObjectName(QStringLiteral("cbMode"));
  // The item order matches TMode, so currentIndex is compared directly with umAll (0), umShared
  // (1) and umLost (2).
  FMode->addItems({QStringLiteral("All"), QStringLiteral("More then one project"),
                   QStringLiteral("Lost units only")});
  // Any mode change rebuilds the whole tree.
  connect(FMode, &QComboBox::currentIndexChanged, this, [this] { RunCommand([this] { Fill(); }); });
  tools->addWidget(FMode);
  FViewEdit = new TRAHLEditor(this);
  FViewEdit->setObjectName(QStringLiteral("ViewEdit"));
  FViewEdit->setReadOnly(true);
  FViewEdit->hide();
  FFindList = new QTreeWidget(this);
  FFindList->setObjectName(QStringLiteral("lvFind"));
  FFindList->setRootIsDecorated(false);
  FFindList->setHeaderLabels(
      {QStringLiteral("Unit"), QStringLiteral("Row"), QStringLiteral("Text")});
  FFindList->hide();
  connect(FFindList, &QTreeWidget::itemDoubleClicked, this,
          [this] { RunCommand([this] { GoTo(); }); });
  auto* top = new QWidget(this);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->addWidget(FTree);
  topLayout->addWidget(FViewEdit);
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->addWidget(top);
  FSplitter->addWidget(FFindList);
  // The tree or editor part takes three times the find list's share of extra height.
  FSplitter->setStretchFactor(0, 3);
  FStatus = new QStatusBar(this);
  FStatus->setSizeGripEnabled(false);
  // Two status labels, Panel0 for the unit and Panel1 for its projects, which UpdateStatus and
  // StatusText look up by these names.
  for (int i = 0; i < 2; ++i) {
    auto* panel = new QLabel(FStatus);
    panel->setObjectName(QStringLiteral("Panel%1").arg(i));
    FStatus->addWidget(panel, 1);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tools);
  layout->addWidget(FSplitter, 1);
  layout->addWidget(FStatus);
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] {
    UpdateActions();
    UpdateStatus();
  });
  resize(760, 560);
}

// Runs the form modally over the main form, with the editor settings stored under "Script Edit
// Settings" at the engine's root path applied with VB highlighting; projectId gets the value
// SelectProject stored and is written only when the dialog is accepted.
bool TScriptUnitWizardForm::BrowseUnits(TStorageScriptEngine& engine, std::int32_t& projectId) {
  TScriptUnitWizardForm form(engine, MainForm());
  form.FitToWorkArea();
  ComPtr<IPrefstoreObject> settings = CoPrefstoreObject::Create();
  OleCheck(settings->SetStorage(engine.DocumentRef().Get(), 0, BStr::FromUtf8(engine.RootPath())));
  THEditParams params("Script Edit Settings", hlVB);
  params.Load(*settings);
  params.ApplyTo(*form.FViewEdit);
  form.SetMode(umAll);
  if (form.exec() != QDialog::Accepted) return false;
  projectId = form.FSelected;
  return true;
}

QAction* TScriptUnitWizardForm::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

// setCurrentIndex emits no change signal when the index is already current, so Fill is called
// directly in that case; otherwise the signal handler fills.
void TScriptUnitWizardForm::SetMode(TMode mode) {
  if (FMode->currentIndex() == mode)
    Fill();
  else
    FMode->setCurrentIndex(mode);
}

// For each unit, scans every loaded project's unit list for its identifier. Example: a unit used
// by one project is shown under "All", skipped under "More then one project" because it has fewer
// than two users, and skipped under "Lost units only" because it has one.
void TScriptUnitWizardForm::Fill() {
  TWaitScopeW wait(u"Loading ...");
  TProjectList projects(FEngine);
  FTree->clear();
  QTreeWidgetItem* first = nullptr;
  for (const TNamedId& unit : FEngine.ListUnits()) {
    std::vector<const TMyProject*> users;
    for (const auto& project : projects.Items())
      for (int i = 0; i < project->UnitCount(); ++i)
        if (project->Unit(i).Id == unit.Id) users.push_back(project.get());
    const int mode = FMode->currentIndex();
    if ((mode == umShared && users.size() < 2) || (mode == umLost && !users.empty())) continue;
    auto* node = new QTreeWidgetItem(FTree, {QString::fromStdString(unit.Name)});
    node->setData(0, kKindRole, nkUnit);
    node->setIcon(0, NodeImage(nkUnit));
    node->setData(0, kUnitIdRole, unit.Id);
    for (const TMyProject* user : users) {
      auto* child = new QTreeWidgetItem(node, {QString::fromStdString(user->Name)});
      child->setData(0, kKindRole, nkProject);
      child->setIcon(0, NodeImage(nkProject));
      child->setData(0, kUnitIdRole, user->Id);
    }
    node->setExpanded(true);
    if (!first) first = node;
  }
  // Makes the first shown unit current, or none when nothing passed the filter.
  FTree->setCurrentItem(first);
  // Old find results are dropped because they refer to the previous tree.
  FFindList->clear();
  FFoundUnits.clear();
  Action("Search panel")->setChecked(false);
  FViewEdit->hide();
  FTree->show();
  FMode->setEnabled(true);
  // Called here as well, since an unchanged or absent current item raises no currentItemChanged.
  UpdateActions();
  UpdateStatus();
}

// While the editor is shown, the tree commands are off. Delete needs a unit with no project
// children; Select needs a project node or a unit with exactly one project, the same rule
// SelectProject applies.
void TScriptUnitWizardForm::UpdateActions() {
  const QTreeWidgetItem* item = FTree->currentItem();
  const bool treeShown = !FViewEdit->isVisible();
  Action("Delete")->setEnabled(treeShown && Kind(item) == nkUnit && item->childCount() == 0);
  Action("View")->setEnabled(treeShown && Kind(item) == nkUnit);
  Action("Find")->setEnabled(treeShown);
  Action("Go to")->setEnabled(FFindList->isVisible() && FFindList->currentItem());
  // The panel can be toggled only once a search has produced rows.
  Action("Search panel")->setEnabled(FFindList->topLevelItemCount() > 0);
  Action("Select")->setEnabled(Kind(item) == nkProject ||
                               (Kind(item) == nkUnit && item->childCount() == 1));
}

void TScriptUnitWizardForm::UpdateStatus() {
  const QTreeWidgetItem* item = FTree->currentItem();
  QString unit = QStringLiteral("none"), project = QStringLiteral("none");
  // Example: a unit with three projects shows 'Projects : "3"'; with exactly one it names that
  // project instead.
  if (Kind(item) == nkUnit) {
    unit = QStringLiteral("Unit : \"%1\"").arg(item->text(0));
    project = item->childCount() == 1
                  ? QStringLiteral("Project : \"%1\"").arg(item->child(0)->text(0))
                  : QStringLiteral("Projects : \"%1\"").arg(item->childCount());
  } else if (Kind(item) == nkProject) {
    unit = QStringLiteral("Unit : \"%1\"").arg(item->parent()->text(0));
    project = QStringLiteral("Project : \"%1\"").arg(item->text(0));
  }
  findChild<QLabel*>(QStringLiteral("Panel0"))->setText(unit);
  findChild<QLabel*>(QStringLiteral("Panel1"))->setText(project);
}

QString TScriptUnitWizardForm::StatusText(int panel) const {
  return findChild<QLabel*>(QStringLiteral("Panel%1").arg(panel))->text();
}

void TScriptUnitWizardForm::DeleteUnit() {
  QTreeWidgetItem* item = FTree->currentItem();
  // Repeats the enabling rule because it can also be called directly.
  if (Kind(item) != nkUnit || item->childCount() > 0) return;
  if (MessageDlgEx("Do You want to delete unit \"" + item->text(0).toStdString() + "\"?",
                   mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
    return;
  // The unit is removed from storage before its tree item is deleted.
  FEngine.DeleteUnit(IdOf(item));
  delete item;
  UpdateActions();
  UpdateStatus();
}

void TScriptUnitWizardForm::ViewUnit() {
  const QTreeWidgetItem* item = FTree->currentItem();
  if (Kind(item) != nkUnit) return;
  // Loads the unit's script and swaps the tree for the editor; the mode combo is disabled so no
  // refill can happen while viewing.
  FViewEdit->SetLinesText(FEngine.UnitScript(IdOf(item)));
  FTree->hide();
  FViewEdit->show();
  FMode->setEnabled(false);
  UpdateActions();
}

// Searches only the units currently in the tree, so the mode filter narrows it. For each unit only
// the first matching line gets a row, with its 1-based line number, and FFoundUnits gets that
// unit's identifier at the same index.
void TScriptUnitWizardForm::FindUnits(const std::string& text, bool caseSensitive) {
  FSearchText = text;
  FSearchCase = caseSensitive;
  FFindList->clear();
  FFoundUnits.clear();
  for (int i = 0; i < FTree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* node = FTree->topLevelItem(i);
    TVBStrings lines;
    lines.SetText(FEngine.UnitScript(IdOf(node)));
    for (int line = 0; line < lines.Count(); ++line) {
      if (FindText(lines[line], text, 0, caseSensitive) == std::string::npos) continue;
      new QTreeWidgetItem(FFindList, {node->text(0), QString::number(line + 1),
                                      QString::fromStdString(lines[line])});
      FFoundUnits.push_back(IdOf(node));
      break;
    }
  }
  Action("Search panel")->setChecked(true);
  UpdateActions();
}

void TScriptUnitWizardForm::GoTo() {
  QTreeWidgetItem* row = FFindList->currentItem();
  if (!row) return;
  // A row's position in the find list is its index into FFoundUnits, because both were appended
  // together in FindUnits.
  const std::int32_t unitId = FFoundUnits[static_cast<size_t>(FFindList->indexOfTopLevelItem(row))];
  for (int i = 0; i < FTree->topLevelItemCount(); ++i)
    if (IdOf(FTree->topLevelItem(i)) == unitId) FTree->setCurrentItem(FTree->topLevelItem(i));
  // ViewUnit acts on the tree's current item, so the loop above must select the unit first.
  ViewUnit();
  const int line = row->text(1).toInt() - 1;
  const QString searched = QString::fromStdString(FSearchText);
  // The match is found again in the stored line text, ignoring case, and highlighted from its
  // start column to start plus the search text's length.
  const int index = row->text(2).indexOf(searched, 0, Qt::CaseInsensitive);
  if (index >= 0) FViewEdit->SelectColumns(line, index, index + static_cast<int>(searched.size()));
  FViewEdit->ensureLineVisible(line);
}

// A unit with a single project selects that project; the identifier is kept in FSelected for
// BrowseUnits.
void TScriptUnitWizardForm::SelectProject() {
  const QTreeWidgetItem* item = FTree->currentItem();
  if (Kind(item) == nkProject)
    FSelected = IdOf(item);
  else if (Kind(item) == nkUnit && item->childCount() == 1)
    FSelected = IdOf(item->child(0));
  else
    return;
  accept();
}

// Exit first leaves the viewer and returns to the tree; only an Exit with the tree shown closes
// the dialog as rejected.
void TScriptUnitWizardForm::ExitCmd() {
  if (FViewEdit->isVisible()) {
    FViewEdit->hide();
    FTree->show();
    FMode->setEnabled(true);
    UpdateActions();
    return;
  }
  reject();
}
