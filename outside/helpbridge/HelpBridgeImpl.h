// THelpBridgeObject: the help adapter of the HelpBridge server, with its pages (THelpFile) and
// its window (THelpBridgeForm). Pages open in the desktop's browser; whenever the desktop cannot
// show one (no opener, no browser, a browser that fails), in the help window.
//
// A help file here is a folder of HTML pages under the help file's name (the pages of a
// compiled help file, unpacked); a topic names a page below it, with "\" or "/" between
// folders and an optional "#anchor".
#pragma once

#include <QPointer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/AncCommon.h"
#include "platform/com/ComObject.h"
#include "typelibs/HelpBridge.h"

class QTextBrowser;

// Finds topics and keywords among the pages of one help file.
class THelpFile {
 public:
  explicit THelpFile(std::filesystem::path fileName) : FFileName(std::move(fileName)) {}

  const std::filesystem::path& FileName() const noexcept { return FFileName; }
  // The page of a topic with its anchor. Raises when the help file cannot be opened, and for a
  // topic that is missing or lies outside the help file.
  QUrl TopicUrl(std::u16string_view topic) const;
  // The first page, in path order, whose text holds the keyword (letter case aside). Raises
  // when the help file cannot be opened or no page holds it.
  QUrl KeywordUrl(std::u16string_view keyword) const;

 private:
  void CheckOpen() const;

  std::filesystem::path FFileName;
};

// The help window: one page at a time, links followed inside the help file.
class THelpBridgeForm : public TAncCommonForm {
 public:
  explicit THelpBridgeForm(QWidget* owner);

  // Shows the page; with a keyword, the first place it occurs is selected.
  void ShowPage(const QUrl& page, const QString& keyword = {});
  QTextBrowser* Browser() const noexcept { return FBrowser; }

 private:
  QTextBrowser* FBrowser;
};

class THelpBridgeObject : public ComObject<THelpBridgeObject, IHelpBridgeObject> {
 public:
  ~THelpBridgeObject() override;

  HRESULT Init(LONG_PTR AppWindow, BSTR HelpFile) override;
  HRESULT ShowTopic(BSTR Topic) override;
  HRESULT ShowKeyword(BSTR Keyword) override;

 private:
  const THelpFile& HelpFile() const;
  THelpBridgeForm& Form();
  void Open(const QUrl& page, const QString& keyword = {});

  std::optional<THelpFile> FHelpFile;
  QPointer<THelpBridgeForm> FForm;
  // Expires with the object: a page the desktop failed to show late finds it gone.
  std::shared_ptr<void> FAlive = std::make_shared<char>();
};
