/*
 * Builds a help adapter from a help bridge object and a folder of pages. Its show callback passes
 * a topic to the object and reports any raised failure in an error message box. Its has callback
 * checks that the topic's page is a file in the folder. A null object gives an empty adapter.
 */
#include "bench/options/uHelpAdapter.h"

#include <algorithm>
#include <system_error>

#include "common/ssDlgExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Modules.h"

THelpAdapter MakeHelpAdapter(ComPtr<IHelpBridgeObject> help, std::filesystem::path helpFile) {
  if (!help) return {};
  const auto show = [help](const std::string& topic) {
    try {
      OleCheck(help->ShowTopic(BStr::FromUtf8(topic).Get()));
    } catch (const std::exception& failure) {
      MessageDlgEx(failure.what(), mtError, MsgDlgBtn(mbOK), 0);
    }
  };
  // A topic names a page below the help file, "\" or "/" between folders, maybe with an anchor.
  const auto has = [helpFile = std::move(helpFile)](const std::string& topic) {
    std::string page = topic.substr(0, topic.find('#'));
    std::replace(page.begin(), page.end(), '\\', '/');
    std::error_code error;
    // For "Disk\Scan.htm#top", the anchor is dropped and the slash turned before joining. The
    // error_code overload reports a failing check as no page instead of throwing.
    return !page.empty() && std::filesystem::is_regular_file(helpFile / page, error);
  };
  return THelpAdapter(show, has);
}

std::filesystem::path ProgramHelpFile() {
  return std::filesystem::path(ModuleFileName(nullptr)).parent_path() / "DriveBench.chm";
}
