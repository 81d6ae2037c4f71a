// How the test bench's windows ask for a help topic ("Settings.htm"). An empty adapter means
// the window has no help; a topic whose page the help file lacks has no help either. A window
// shows its Help command only for a topic the adapter has.
#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/com/ComApi.h"
#include "typelibs/HelpBridge.h"

class THelpAdapter {
 public:
  using TShow = std::function<void(const std::string& topic)>;
  using THas = std::function<bool(const std::string& topic)>;

  THelpAdapter() = default;
  // Every topic is taken to have a page.
  template <std::invocable<const std::string&> Show>
  requires(!std::same_as<std::remove_cvref_t<Show>, THelpAdapter>) THelpAdapter(Show show)
      : FShow(std::move(show)) {}
  THelpAdapter(TShow show, THas has) : FShow(std::move(show)), FHas(std::move(has)) {}

  explicit operator bool() const { return static_cast<bool>(FShow); }
  // Whether the topic has a page to show.
  bool Has(const std::string& topic) const { return FShow && (!FHas || FHas(topic)); }
  void operator()(const std::string& topic) const {
    if (FShow) FShow(topic);
  }

 private:
  TShow FShow;
  THas FHas;
};

// The suite's help: the pages of `helpFile` (a folder of HTML pages) shown through the help
// object, which opens them in the desktop's browser. A topic has help when its page is there;
// one that cannot be shown is reported in a message.
THelpAdapter MakeHelpAdapter(ComPtr<IHelpBridgeObject> help, std::filesystem::path helpFile);
// The help file of the suite's programs: "DriveBench.chm" beside the program.
std::filesystem::path ProgramHelpFile();
