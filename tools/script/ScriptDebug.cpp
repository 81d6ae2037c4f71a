#include "tools/script/ScriptDebug.h"

#include <QLayout>

#include "common/ssDlgExt.h"
#include "platform/com/ErrorInfo.h"
#include "tools/script/ScriptCommand.h"
#include "tools/script/ScriptSearch.h"

namespace {
constexpr char kWindowSection[] = "ScriptEditor";
}

TScriptDebugForm::TScriptDebugForm(TMyProject& project, QWidget* owner)
    : TVBDebugForm(project, owner), FProject(project) {
  setObjectName(QStringLiteral("ScriptDebugForm"));
  FStatusBar = new QStatusBar(this);
  FStatusBar->setObjectName(QStringLiteral("StatusBar"));
  FStatusBar->setSizeGripEnabled(false);
  // The last panel tells how the last run ended.
  const int widths[] = {50, 60, 80, 70, 50, 120, 0};
  for (size_t i = 0; i < FPanels.size(); ++i) {
    FPanels[i] = new QLabel(FStatusBar);
    FPanels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    if (widths[i]) FPanels[i]->setMinimumWidth(widths[i]);
    FStatusBar->addWidget(FPanels[i], widths[i] ? 0 : 1);
  }
  layout()->addWidget(FStatusBar);
  QAction* context = FHelpMenu->addAction(QStringLiteral("Context"));
  context->setObjectName(QStringLiteral("actHelpContext"));
  connect(context, &QAction::triggered, this,
          [this] { RunCommand([this] { FProject.ShowHelp(); }); });
  QAction* keyword = FHelpMenu->addAction(QStringLiteral("Keyword"));
  keyword->setObjectName(QStringLiteral("actHelpKeyword"));
  connect(keyword, &QAction::triggered, this, [this] {
    TVBUnit* unit = SelectedUnit();
    if (unit && unit->Editor().hasSelectedText())
      RunCommand([&] { FProject.ShowHelpKeyword(unit->Editor().selectedText().toStdString()); });
  });
}

void TScriptDebugForm::Execute(TMyProject& project) {
  TScriptDebugForm form(project, MainForm());
  form.Execute();
}

int TScriptDebugForm::Execute() {
  FitToWorkArea();
  FSettings = CoPrefstoreObject::Create();
  const TStorageScriptEngine& engine = FProject.Engine();
  OleCheck(FSettings->SetStorage(engine.DocumentRef().Get(), 0, BStr::FromUtf8(engine.RootPath())));
  LONG treeSize = FTree->width();
  OleCheck(FSettings->ReadInteger(BStr(u"ScriptEditor"), BStr(u"TreeSize"), treeSize, &treeSize));
  VARIANT_BOOL treeView = ToVariantBool(Action("actShowProject")->isChecked());
  OleCheck(FSettings->ReadBool(BStr(u"ScriptEditor"), BStr(u"TreeView"), treeView, &treeView));
  FSplitter->setSizes(
      {static_cast<int>(treeSize), std::max(width() - static_cast<int>(treeSize), 200)});
  Action("actShowProject")->setChecked(treeView != VARIANT_FALSE);
  FProject.EditParams().Load(*FSettings);
  FHelpMenu->menuAction()->setVisible(FProject.HasHelp());
  const int result = TVBDebugForm::Execute();
  OleCheck(FSettings->WriteInteger(BStr(u"ScriptEditor"), BStr(u"TreeSize"),
                                   FSplitter->sizes().value(0)));
  OleCheck(FSettings->WriteBool(BStr(u"ScriptEditor"), BStr(u"TreeView"),
                                ToVariantBool(Action("actShowProject")->isChecked())));
  FSettings = nullptr;
  return result;
}

void TScriptDebugForm::StoreSettings() {
  if (FSettings) FProject.EditParams().Store(*FSettings);
}

void TScriptDebugForm::EditorStatusChanged() {
  if (!FStatusBar) return;
  TVBUnit* unit = SelectedUnit();
  const bool withEditor = unit && unit->HasEditor();
  FPanels[0]->setText(withEditor ? QString::number(unit->Editor().CaretColumn()) : QString());
  FPanels[1]->setText(withEditor ? QString::number(unit->Editor().CaretLine()) : QString());
  FPanels[2]->setText(FProject.Modified ? QStringLiteral("Ch. project") : QString());
  FPanels[3]->setText(unit && unit->Modified ? QStringLiteral("Ch. unit") : QString());
  FPanels[4]->setText(Busy() ? QStringLiteral("Run") : QStringLiteral("Edit"));
  FPanels[5]->setText(unit ? QString::fromStdString(static_cast<TMyUnit*>(unit)->Name)
                           : QStringLiteral("[none]"));
  FPanels[6]->setText(Busy() ? QString() : LastRunText());
}

void TScriptDebugForm::FindCmd() {
  TVBUnit* unit = SelectedUnit();
  if (unit && unit->Editor().hasSelectedText())
    FSearchText = unit->Editor().selectedText().toStdString().substr(0, 255);
  if (TScriptSearchForm::Execute("Search", FSearchText, FSearchCase)) FindAgainCmd();
}

void TScriptDebugForm::FindAgainCmd() { FindNext(FSearchText, FSearchCase); }

void TScriptDebugForm::FindNext(const std::string& text, bool caseSensitive) {
  TVBUnit* unit = SelectedUnit();
  if (!unit) return;
  TRAHLEditor& editor = unit->Editor();
  const std::string all = editor.LinesText();
  const long caret = editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
  const std::size_t found = FindText(all, text, static_cast<std::size_t>(caret), caseSensitive);
  if (found == std::string::npos) {
    MessageDlgEx("Text \"" + text + "\" not found", mtWarning, MsgDlgBtn(mbOK), mbOK);
    return;
  }
  editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<long>(found),
                       static_cast<long>(found + text.size()));
}
