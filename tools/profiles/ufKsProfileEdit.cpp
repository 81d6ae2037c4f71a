#include "tools/profiles/ufKsProfileEdit.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "common/NDateEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "common/ssVisibleText.h"
#include "common/uCommonLang.h"
#include "tools/profiles/uProfileForms.h"
#include "tools/profiles/ufProfDirInUse.h"

namespace {

constexpr char kUnknownHDD[] = "-UnknownHDD";

QLabel* Label(QWidget* parent, const char* name, const std::u16string& text, QWidget* buddy) {
  auto* label = new QLabel(Q(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setBuddy(buddy);
  return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

void MakeReadOnly(QLineEdit* edit) {
  edit->setReadOnly(true);
  SetFieldColor(edit, false);
}

}  // namespace

TfrmKsProfileEdit::TfrmKsProfileEdit(const QString& caption, const THDDProfile& profile,
                                     bool createMode)
    : TAncCommonWForm(MainForm()), FProfile(profile), FCreateMode(createMode) {
  setObjectName(QStringLiteral("frmKsProfileEdit"));
  setWindowTitle(caption);
  const bool unnamed = profile.Name.empty();
  edName = Edit(this, "edName", unnamed ? QString::fromLatin1(kUnknownHDD) : Q(profile.Name));
  edDir = Edit(this, "edDir",
               QString::fromStdString(unnamed ? std::string(kUnknownHDD) : profile.Root));
  mmDescr = new QPlainTextEdit(QString::fromStdString(profile.Description()), this);
  mmDescr->setObjectName(QStringLiteral("mmDescr"));
  edCreated = Edit(this, "edCreated", ProfileDateText(profile.Created));
  edAccessed = Edit(this, "edAccessed", ProfileDateText(profile.Accessed));
  MakeReadOnly(edCreated);
  MakeReadOnly(edAccessed);
  if (!createMode) MakeReadOnly(edDir);

  // The folder follows the name until the user writes a folder of his own; what he writes keeps
  // to the characters a folder name may hold.
  connect(edName, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!FDirEdited && FCreateMode)
      edDir->setText(QString::fromStdString(ProfileRootFromName(text.toStdString())));
  });
  connect(edDir, &QLineEdit::textEdited, this, [this](const QString& text) {
    FDirEdited = true;
    const QString safe = QString::fromStdString(ProfileRootFromName(text.toStdString()));
    if (safe != text) {
      const int cursor = edDir->cursorPosition();
      edDir->setText(safe);
      edDir->setCursorPosition(cursor);
    }
  });

  auto* fields = new QGridLayout;
  fields->addWidget(Label(this, "lbName", lngProfileName_10088(), edName), 0, 0);
  fields->addWidget(edName, 0, 1, 1, 3);
  fields->addWidget(Label(this, "lbDir", lngProfileFolder(), edDir), 1, 0);
  fields->addWidget(edDir, 1, 1, 1, 3);
  fields->addWidget(Label(this, "lbDescr", lngNotice_10090(), mmDescr), 2, 0, Qt::AlignTop);
  fields->addWidget(mmDescr, 2, 1, 1, 3);
  fields->addWidget(Label(this, "lbCreated", lngCreated_10091(), edCreated), 3, 0);
  fields->addWidget(edCreated, 3, 1);
  fields->addWidget(Label(this, "lbAccessed", lngUsed_10092(), edAccessed), 3, 2);
  fields->addWidget(edAccessed, 3, 3);
  fields->setColumnStretch(1, 1);
  fields->setColumnStretch(3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(AddOkCancel(*this, Q(lngCancel())).Row);
  resize(460, 300);
}

THDDProfile* TfrmKsProfileEdit::OtherProfile(
    const std::function<bool(const THDDProfile&)>& same) const {
  for (const auto& other : FProfile.Utility())
    if (other.get() != &FProfile && other->Key != FProfile.Key && same(*other)) return other.get();
  return nullptr;
}

void TfrmKsProfileEdit::accept() {
  // A name or folder with nothing visible would show as an empty row.
  const QString name = edName->text().trimmed();
  if (ShowsNothing(name.toStdU16String())) {
    edName->setFocus();
    return;
  }
  if (ShowsNothing(edDir->text().toStdU16String())) {
    edDir->setFocus();
    return;
  }
  if (OtherProfile([&](const THDDProfile& other) {
        return QString::fromStdU16String(other.Name).compare(name, Qt::CaseInsensitive) == 0;
      })) {
    MessageDlgW(FormatW(lngProfileAlreadyExists(), {name.toStdU16String()}), mtWarning,
                MsgDlgBtn(mbOK), mbOK);
    edName->setFocus();
    return;
  }
  FChosen = nullptr;
  if (FCreateMode) {
    // Two profiles cannot share a folder: the user may take the profile that has it.
    THDDProfile folderOf(FProfile);
    folderOf.Root = edDir->text().toStdString();
    const QString folder = QString::fromStdString(folderOf.Directory());
    if (THDDProfile* other = OtherProfile([&](const THDDProfile& profile) {
          return QString::fromStdString(profile.Directory()).compare(folder, Qt::CaseInsensitive) ==
                 0;
        })) {
      int choice = TfrmProfDirInUse::dcRenameExisting;
      if (!ExecuteProfDirInUse(name.toStdU16String(), *other, choice)) return;
      if (choice == TfrmProfDirInUse::dcRenameExisting) other->Name = name.toStdU16String();
      FChosen = other;
    }
  }
  TAncCommonWForm::accept();
}

void TfrmKsProfileEdit::ApplyTo(THDDProfile& profile) const {
  profile.Name = edName->text().trimmed().toStdU16String();
  profile.Root = edDir->text().trimmed().toStdString();
  profile.SetDescription(mmDescr->toPlainText().toStdString());
}

bool ExecuteKsProfileEdit(const QString& caption, THDDProfile& profile, bool createMode,
                          THDDProfile*& chosen) {
  TfrmKsProfileEdit form(caption, profile, createMode);
  chosen = nullptr;
  if (form.exec() != QDialog::Accepted) return false;
  chosen = form.Chosen();
  if (!chosen) form.ApplyTo(profile);
  return true;
}
