#include "outside/helpbridge/HelpBridgeImpl.h"

#include <QApplication>
#include <QFile>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <algorithm>
#include <system_error>
#include <vector>

#include "common/ssAppWindow.h"
#include "common/ssDesktop.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsPage(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".htm" || extension == ".html";
}

// Whether `path` lies inside `folder`; both are canonical.
bool IsInside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

// ---- THelpFile ------------------------------------------------------------------------------

void THelpFile::CheckOpen() const {
  std::error_code error;
  if (!fs::is_directory(FFileName, error))
    throw Exception("Cannot open the help file " + Quoted(FFileName) + ".");
}

QUrl THelpFile::TopicUrl(std::u16string_view topic) const {
  CheckOpen();
  std::string name = WideToUtf8(topic);
  std::string anchor;
  if (const auto hash = name.find('#'); hash != std::string::npos) {
    anchor = name.substr(hash + 1);
    name.erase(hash);
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  const fs::path relative = fs::path(name).lexically_normal();
  std::error_code error;
  const fs::path folder = fs::canonical(FFileName, error);
  const fs::path page = relative.empty() || relative.is_absolute()
                            ? fs::path()
                            : fs::weakly_canonical(folder / relative, error);
  if (page.empty() || error || !IsInside(page, folder) || !fs::is_regular_file(page, error))
    throw Exception("The help file " + Quoted(FFileName) + " has no topic \"" + name + "\".");
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.string()));
  if (!anchor.empty()) url.setFragment(QString::fromStdString(anchor));
  return url;
}

QUrl THelpFile::KeywordUrl(std::u16string_view keyword) const {
  CheckOpen();
  const QString word = ToQString(keyword).trimmed();
  std::vector<fs::path> pages;
  std::error_code error;
  for (fs::recursive_directory_iterator it(FFileName, error), end; !error && it != end;
       it.increment(error))
    if (it->is_regular_file(error) && IsPage(it->path())) pages.push_back(it->path());
  std::sort(pages.begin(), pages.end());
  if (!word.isEmpty())
    for (const fs::path& page : pages) {
      QFile file(QString::fromStdString(page.string()));
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text =
          QTextDocumentFragment::fromHtml(QString::fromUtf8(file.readAll())).toPlainText();
      if (text.contains(word, Qt::CaseInsensitive))
        return QUrl::fromLocalFile(QString::fromStdString(page.string()));
    }
  throw Exception("No topic of the help file " + Quoted(FFileName) + " holds \"" +
                  word.toStdString() + "\".");
}

// ---- THelpBridgeForm ------------------------------------------------------------------------

THelpBridgeForm::THelpBridgeForm(QWidget* owner) : TAncCommonForm(owner) {
  setObjectName(QStringLiteral("frmHelp"));
  setWindowFlags(Qt::Window);
  FBrowser = new QTextBrowser(this);
  FBrowser->setObjectName(QStringLiteral("brTopic"));
  // Pages outside the help file are not followed.
  FBrowser->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBrowser);
  resize(640, 480);
}

void THelpBridgeForm::ShowPage(const QUrl& page, const QString& keyword) {
  // Help asked for from a modal dialog joins that dialog, so the dialog does not block it.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != this && !modal->isAncestorOf(this)) setParent(modal, windowFlags());
  FBrowser->setSource(page);
  if (!keyword.isEmpty()) FBrowser->find(keyword);
  show();
  raise();
  activateWindow();
}

// ---- THelpBridgeObject ----------------------------------------------------------------------

THelpBridgeObject::~THelpBridgeObject() { delete FForm.data(); }

const THelpFile& THelpBridgeObject::HelpFile() const {
  if (!FHelpFile) throw EOleSysError("Missing call \"Init\"", E_UNEXPECTED);
  return *FHelpFile;
}

THelpBridgeForm& THelpBridgeObject::Form() {
  if (!FForm) {
    FForm = new THelpBridgeForm(ServerAppOwner());
    FForm->setWindowTitle(QString::fromStdString(HelpFile().FileName().stem().string()) +
                          QStringLiteral(" Help"));
  }
  return *FForm;
}

HRESULT THelpBridgeObject::Init(LONG_PTR AppWindow, BSTR HelpFile) {
  return SafeCall([&] {
    const std::u16string fileName(BstrView(HelpFile));
    if (fileName.empty()) throw EOleSysError("No help file is named", E_INVALIDARG);
    SetServerAppWindow(reinterpret_cast<HWND>(AppWindow));
    FHelpFile.emplace(fs::path(WideToUtf8(fileName)));
    delete FForm.data();  // the next page opens in a window of the new owner
  });
}

void THelpBridgeObject::Open(const QUrl& page, const QString& keyword) {
  // Whenever the desktop cannot show the page, at once or once its opener has failed, the help
  // window shows it; unless this object has gone by then.
  OpenWithDesktop(page.toString(QUrl::FullyEncoded).toStdString(),
                  [this, alive = std::weak_ptr<void>(FAlive), page, keyword](const std::string&) {
                    if (!alive.expired()) Form().ShowPage(page, keyword);
                  });
}

HRESULT THelpBridgeObject::ShowTopic(BSTR Topic) {
  return SafeCall([&] { Open(HelpFile().TopicUrl(BstrView(Topic))); });
}

HRESULT THelpBridgeObject::ShowKeyword(BSTR Keyword) {
  return SafeCall([&] {
    const std::u16string_view keyword = BstrView(Keyword);
    Open(HelpFile().KeywordUrl(keyword), ToQString(keyword).trimmed());
  });
}
