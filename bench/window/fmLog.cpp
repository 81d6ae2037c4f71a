/*
 * Builds the log pane: a toolbar and a popup menu of actions over a TLogView whose lines each
 * carry their kind (message or error) in the line's object slot, so the view's colour callback can
 * tell them apart. Most commands run inside RunViewCommand. Saving, HTML export, search history
 * and the toolbar position take their folder and settings from the attached TLogTask when there is
 * one. While automatic saving is on, a TLogAutoSaveFile stays open and AddText appends each new
 * batch of lines to it. The constructor places the toolbar at the top; AttachTask then sets the
 * captions and colours and restores the stored position.
 */
#include "bench/window/fmLog.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QToolBar>
#include <filesystem>

#include "bench/options/uPrefstoreValues.h"
#include "bench/window/ViewSupport.h"
#include "common/ssDlgExt.h"
#include "common/ssFileFilters.h"
#include "common/ssSysExt.h"
#include "common/ufLogSearch.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"

namespace {

// Filters are description and pattern pairs joined by '|', as SetDialogFilters and the save
// requests take them.
constexpr const char* kLogFilter = "Log file (*.log)|*.log|Any file (*.*)|*.*";
constexpr const char* kHtmlFilter = "Web page HTML (*.htm,*.html)|*.htm;*.html";

// The file for automatic saving: the frame itself asks whether to add to an existing file, so
// the dialog does not ask to overwrite it. A test's dialog handler answers in its place.
bool ExecuteOpenForWritingDialog(TSaveDialogRequest& request) {
  // The current handler is read by installing an empty one, which hands back the old one; the old
  // one is then put straight back.
  TSaveDialogHandler handler = SetSaveDialogHandler({});
  SetSaveDialogHandler(handler);
  if (handler) return handler(request);
  QFileDialog dialog(nullptr, QString::fromStdString(request.Title),
                     QString::fromStdString(request.InitialDir));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // An existing file is accepted without a prompt; SetAutoSave then asks whether to append to it
  // or to overwrite it.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  SetDialogFilters(dialog, QString::fromStdString(request.Filter), request.FilterIndex,
                   QString::fromStdString(request.DefaultExt));
  // A cancelled dialog, or one with no file chosen, returns false and leaves request.FileName as
  // it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  request.FileName = dialog.selectedFiles().first().toStdString();
  return true;
}

// The kind is stored as the pointer-sized object of a line. Lines and ViewFont turn it back into
// an integer with reinterpret_cast<intptr_t>.
void* KindObject(TLogLineKind kind) { return reinterpret_cast<void*>(static_cast<intptr_t>(kind)); }

}  // namespace

TframeLog::TframeLog(QWidget* parent) : QWidget(parent) {
  setObjectName("frameLog");
  FToolBar = new QToolBar(this);
  FToolBar->setObjectName("tbForm");
  FToolBar->setIconSize(QSize(16, 16));
  FView = new TLogView(this);
  FView->setObjectName("tvLog");
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setBold(true);
  FView->setFont(font);
  FView->SetColor(Qt::white);
  // The callback only sets the colour; the font passed to it is left as set above.
  FView->OnFont = [this](int lineIndex, QFont&, QColor& color) { ViewFont(lineIndex, color); };
  // Copy and Copy as LBA are enabled only while the view has a selection.
  FView->OnChngSel = [this](TCustomLogView&, bool hasSelection) {
    FCopy->setEnabled(hasSelection);
    FCopyLba->setEnabled(hasSelection);
  };

  FClear = MakeAction("actLogClear");
  FSave = MakeAction("actLogSave");
  FAutoSaveAction = MakeAction("actLogAutoSave");
  FAutoSaveAction->setCheckable(true);
  FStopAutoscroll = MakeAction("actLogStopAutoscrol");
  FStopAutoscroll->setCheckable(true);
  FCopy = MakeAction("actLogCopy");
  FCopyLba = MakeAction("actLogCopyLBA");
  FCopy->setEnabled(false);
  FCopyLba->setEnabled(false);
  FFind = MakeAction("actLogFind");
  FFindNext = MakeAction("actLogFindNext");
  FToHtml = MakeAction("actLogToHTML");

  // Each nullptr becomes a separator. FCopyLba and FToHtml are not on the toolbar; they appear
  // only in the popup menu.
  for (QAction* action :
       std::initializer_list<QAction*>{FClear, nullptr, FSave, FAutoSaveAction, nullptr, FCopy,
                                       nullptr, FStopAutoscroll, nullptr, FFind, FFindNext}) {
    if (action)
      FToolBar->addAction(action);
    else
      FToolBar->addSeparator();
  }

  // Wraps a member-function pointer so that each command runs inside RunViewCommand. FCopy is
  // connected directly instead.
  const auto run = [this](QAction* action, auto command) {
    connect(action, &QAction::triggered, this,
            [this, command] { RunViewCommand(this, [this, command] { (this->*command)(); }); });
  };
  run(FSave, &TframeLog::SaveLog);
  run(FClear, &TframeLog::ClearLog);
  run(FCopyLba, &TframeLog::CopyAsLba);
  run(FFind, &TframeLog::Search);
  run(FFindNext, &TframeLog::FindNext);
  run(FToHtml, &TframeLog::SaveLogAsHtml);
  connect(FCopy, &QAction::triggered, this, [this] { FView->CopySelection(); });
  // The checked state passed here is the one the user asked for. SetAutoSave clears the check mark
  // first and sets it only once a file is open, so cancelling leaves the action unchecked.
  connect(FAutoSaveAction, &QAction::triggered, this, [this](bool checked) {
    RunViewCommand(this, [this, checked] { SetAutoSave(checked); });
  });
  // Uses toggled, not triggered, so a check state set from code also reaches the view.
  connect(FStopAutoscroll, &QAction::toggled, this,
          [this](bool checked) { FView->SetKeepPos(checked); });

  BuildMenu();
  FLayout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  FLayout->setContentsMargins(0, 0, 0, 0);
  FLayout->setSpacing(0);
  FLayout->addWidget(FToolBar);
  FLayout->addWidget(FView, 1);
  // This position holds until AttachTask reads the stored one.
  PlaceToolbar(tpTop);
}

TframeLog::~TframeLog() = default;

void TframeLog::SetImages(const TdmfImg& images) {
  const std::pair<QAction*, TToolImage> pictures[] = {{FClear, tiLogClear},
                                                      {FSave, tiLogSave},
                                                      {FAutoSaveAction, tiLogAutoSave},
                                                      {FCopy, tiLogCopy},
                                                      {FStopAutoscroll, tiLogStopAutoscroll},
                                                      {FFind, tiLogFind},
                                                      {FFindNext, tiLogFindNext}};
  // FCopyLba, FToHtml and the toolbar-position items get no picture here.
  for (const auto& [action, image] : pictures) action->setIcon(images.Icon(image));
}

// The action is parented to the frame, which owns it. Its text is set later by SetCaptions.
QAction* TframeLog::MakeAction(const char* name) {
  auto* action = new QAction(this);
  action->setObjectName(name);
  return action;
}

void TframeLog::BuildMenu() {
  FPopup = new QMenu(this);
  FPopup->setObjectName("pmLog");
  FToolbarMenu = new QMenu(FPopup);
  FToolbarMenu->setObjectName("miLogTB");
  FToolbarMenu->menuAction()->setObjectName("miLogTB");
  // A QActionGroup is exclusive by default, so only one toolbar position stays checked.
  FToolbarGroup = new QActionGroup(this);
  const auto toolbarItem = [this](const char* name, TToolbarPosition position) {
    QAction* item = MakeAction(name);
    item->setCheckable(true);
    FToolbarGroup->addAction(item);
    FToolbarMenu->addAction(item);
    connect(item, &QAction::triggered, this, [this, position] {
      RunViewCommand(this, [this, position] { SetToolbarPosition(position); });
    });
    return item;
  };
  FToolTop = toolbarItem("miToolTop", tpTop);
  FToolBottom = toolbarItem("miToolBottom", tpBottom);
  FToolLeft = toolbarItem("miToolLeft", tpLeft);
  FToolRight = toolbarItem("miToolRight", tpRight);

  for (QAction* action : std::initializer_list<QAction*>{
           FClear, FSave, nullptr, FAutoSaveAction, nullptr, FStopAutoscroll, nullptr, FCopy,
           FCopyLba, FToHtml, nullptr, FFind, FFindNext, nullptr}) {
    if (action)
      FPopup->addAction(action);
    else
      FPopup->addSeparator();
  }
  FPopup->addMenu(FToolbarMenu);
  // The popup opens at the click point, mapped from view coordinates to screen coordinates.
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { FPopup->popup(FView->mapToGlobal(position)); });
}

void TframeLog::SetCaptions() {
  const struct {
    QAction* action;
    const char* text;
  } captions[] = {
      {FFind, "Search"},
      {FFindNext, "Find again"},
      {FSave, "Save log data"},
      {FClear, "Clear log"},
      {FCopy, "Copy"},
      {FToHtml, "Save as HTML"},
      {FAutoSaveAction, "Save output to file automatically"},
      {FStopAutoscroll, "Don`t show added strings"},
      {FCopyLba, "Copy as LBA"},
      {FToolTop, "Top"},
      {FToolBottom, "Bottom"},
      {FToolLeft, "Left"},
      {FToolRight, "Right"},
  };
  for (const auto& [action, text] : captions) {
    action->setText(text);
    // The tooltip repeats the caption.
    action->setToolTip(text);
  }
  FToolbarMenu->setTitle("Toolbar layout");
}

void TframeLog::AttachTask(TLogTask* task) {
  SetCaptions();
  FTask = task;
  // Each attach resets both colours to the field defaults, overriding any earlier SetMessageColor
  // or SetErrorColor.
  FColors[lkMessage] = 0;
  FColors[lkError] = 0x0000FF;
  // The toolbar-layout submenu is offered only while the toolbar is shown.
  FToolbarMenu->menuAction()->setVisible(!FToolBar->isHidden());
  IPrefstoreObject* settings = Settings();
  // When no value is stored, tpTop is the default. Without a settings object nothing is read.
  const int stored =
      settings ? ReadPrefValue(settings, u"Settings", u"LogTools", OleVariant(LONG(tpTop))).ToInt()
               : tpTop;
  // PlaceToolbar indexes its arrays with position - tpTop, so only stored values 1 to 4 are used.
  // For example, a stored 0 or 7 falls back to tpTop.
  PlaceToolbar(stored >= tpTop && stored <= tpRight ? TToolbarPosition(stored) : tpTop);
  // Repaints so the reset colours show.
  FView->viewport()->update();
}

void TframeLog::AddText(std::string_view text, TLogLineKind kind) {
  const std::vector<std::string> pieces = SplitLogText(text);
  // Each piece from SplitLogText becomes its own line tagged with the kind.
  for (const std::string& piece : pieces) FView->Lines().AddObject(piece, KindObject(kind));
  // The lines are already in the view before the file write. If the write fails, the file is
  // dropped, the check mark cleared and the exception raised again.
  if (FAutoSave) {
    try {
      FAutoSave->Append(pieces);
    } catch (...) {
      FAutoSave.reset();
      FAutoSaveAction->setChecked(false);
      throw;
    }
  }
  // Follows new lines unless "Don't show added strings" is checked.
  if (!FStopAutoscroll->isChecked()) FView->ScrollToEnd();
}

void TframeLog::SetMessageColor(TColor color) {
  FColors[lkMessage] = color;
  FView->viewport()->update();
}

void TframeLog::SetErrorColor(TColor color) {
  FColors[lkError] = color;
  FView->viewport()->update();
}

std::vector<TLogLine> TframeLog::Lines() const {
  const TViewStringsExt& lines = FView->Lines();
  std::vector<TLogLine> result;
  result.reserve(lines.Count());
  for (int i = 0; i < lines.Count(); ++i) {
    // Any object value other than lkError reads back as a message.
    const auto kind =
        reinterpret_cast<intptr_t>(lines.GetObject(i)) == lkError ? lkError : lkMessage;
    result.push_back({lines.Get(i), kind});
  }
  return result;
}

void TframeLog::ViewFont(int lineIndex, QColor& color) const {
  // Only the low seven bits of the object are compared with lkError.
  const auto kind = reinterpret_cast<intptr_t>(FView->Lines().GetObject(lineIndex)) & 127;
  color = ColorFromTColor(FColors[kind == lkError ? lkError : lkMessage]);
}

std::string TframeLog::LogFolder() const {
  // IncludeBackslash ends the folder with a separator. Without a task the folder is empty.
  return FTask ? IncludeBackslash(FTask->GetLogFolder()) : std::string();
}

IPrefstoreObject* TframeLog::Settings() const { return FTask ? FTask->GetSettings() : nullptr; }

void TframeLog::SaveLog() {
  TSaveDialogRequest request{"Save log to file", kLogFilter, "log", LogFolder(), {}};
  if (!ExecuteSaveDialog(request)) return;
  std::vector<std::string> lines;
  // Only the text is saved; the line kinds are dropped.
  for (TLogLine& line : Lines()) lines.push_back(std::move(line.Text));
  SaveTextLines(request.FileName, lines);
  if (FTask) FTask->LogSaved(request.FileName);
}

void TframeLog::SaveLogAsHtml() {
  TSaveDialogRequest request{"Save log to file", kHtmlFilter, "htm", LogFolder(), "Log.htm"};
  if (!ExecuteSaveDialog(request)) return;
  // The page uses both line colours and the view's background colour. It is converted from UTF-8
  // to ANSI before WriteFileAtomically writes it.
  const std::string page =
      LogHtmlPage(Lines(), FColors[lkMessage], FColors[lkError], FView->Color(), "Log");
  WriteFileAtomically(request.FileName, Utf8ToAnsi(page));
  if (FTask) FTask->LogSavedAsHtml(request.FileName);
}

void TframeLog::ClearLog() { FView->Lines().Clear(); }

void TframeLog::SetAutoSave(bool on) {
  // Any open file is closed first, so turning saving on while it is already on asks for a file
  // again.
  FAutoSave.reset();
  FAutoSaveAction->setChecked(false);
  if (!on) return;
  TSaveDialogRequest request{"File to save output", kLogFilter, "log", LogFolder(), {}};
  if (!ExecuteOpenForWritingDialog(request)) return;
  bool append = false;
  // If the file exists: Yes appends, No overwrites (append stays false), and Cancel or closing the
  // box leaves saving off. A new file is never appended to.
  if (std::filesystem::exists(request.FileName)) {
    const std::string message =
        "File " + request.FileName + " already exists!\nDo you wish to add log data to this file?";
    const int answer = MessageDlgEx(message, mtWarning,
                                    MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo) | MsgDlgBtn(mbCancel), 0);
    if (answer != mrYes && answer != mrNo) return;
    append = answer == mrYes;
  }
  FAutoSave = std::make_unique<TLogAutoSaveFile>(request.FileName, append);
  FAutoSaveAction->setChecked(true);
}

void TframeLog::CopyAsLba() {
  const std::string digits = LbaDigits(FView->GetSelectedText());
  // When LbaDigits finds nothing in the selection, the clipboard is not touched.
  if (!digits.empty()) TTextClipboard().SetText(digits);
}

void TframeLog::Search() {
  TLogSearchHistory history = TLogSearchHistory::Read(Settings());
  // The dialog starts from the last search text and case setting and writes the user's choices
  // back into them.
  if (!TfrmLogSearch::Execute("Find in the log", history.Entries(), FSearchText,
                              FSearchCaseSensitive))
    return;
  // The confirmed text moves to the top of the stored history.
  history.PutOnTop(FSearchText);
  history.Write(Settings());
  // A new search starts again from the start position the fields are initialised with.
  FSearchLine = 0;
  FSearchColumn = 1;
  FindNext();
}

void TframeLog::FindNext() {
  if (FView->FindText(FSearchText, FSearchLine, FSearchColumn, FSearchCaseSensitive)) return;
  // When nothing is found, the start position is not reset here.
  MessageDlgEx("Text \"" + FSearchText + "\" not found", mtWarning, MsgDlgBtn(mbOK), 0);
}

void TframeLog::SetToolbarPosition(TToolbarPosition position) {
  PlaceToolbar(position);
  // The position applies at once, but it is stored only when there is a settings object.
  if (IPrefstoreObject* settings = Settings())
    WritePrefValue(settings, u"Settings", u"LogTools", OleVariant(LONG(position)));
}

void TframeLog::PlaceToolbar(TToolbarPosition position) {
  // Listed in tpTop..tpRight order and indexed by position - tpTop. For example, tpLeft (3) gives
  // index 2, LeftToRight, which puts the toolbar (added first) to the left of the view.
  static constexpr QBoxLayout::Direction kDirections[] = {
      QBoxLayout::TopToBottom, QBoxLayout::BottomToTop, QBoxLayout::LeftToRight,
      QBoxLayout::RightToLeft};
  FToolbarPosition = position;
  FLayout->setDirection(kDirections[position - tpTop]);
  // Side positions stand the toolbar upright.
  FToolBar->setOrientation(position == tpLeft || position == tpRight ? Qt::Vertical
                                                                     : Qt::Horizontal);
  QAction* const items[] = {FToolTop, FToolBottom, FToolLeft, FToolRight};
  // Checks the matching menu item; the exclusive group unchecks the others.
  items[position - tpTop]->setChecked(true);
}
