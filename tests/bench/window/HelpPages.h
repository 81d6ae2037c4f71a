// A help page against the window it describes. A page names the window's tabs, fields, buttons
// and commands in bold, exactly as the window shows them; a tab's section (a heading, or a list
// item that starts with the tab's name) names only what lies on that tab. The window gives its
// names from its widgets, so a page and its window cannot drift apart unnoticed.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

class QMainWindow;
class QWidget;

// The names a window shows.
struct TWindowNames {
  // The titles of its tabs, of tab widgets that do not lie on another tab.
  std::vector<std::string> Tabs;
  // Each text the window shows, with the titles of the tabs it lies on (none: off every tab).
  std::map<std::string, std::set<std::string>> Places;
  // What its page must name.
  std::set<std::string> Required;
};

// The names of a shown dialog, the controls of every tab and band included. Its page must name
// the tabs and bands, the check boxes, radio buttons, groups, the labels of edits, lists and
// sliders, the columns of its lists, and the buttons but Ok, Cancel, Help, << and >>.
TWindowNames DialogNames(const QWidget& dialog);
// The names of a shown main window. Its page must name the tabs and the menus with their
// commands; the windows in its tabs have pages of their own.
TWindowNames MainWindowNames(const QMainWindow& window);

// What a help page names: each bold name with the tab whose section it stands in ("" outside
// every tab's section), its headings, and what it says of each tab.
struct THelpPage {
  struct TName {
    std::string Name;
    std::string Tab;
  };
  std::vector<TName> Names;
  std::vector<std::string> Headings;
  std::map<std::string, std::string> Sections;  // by tab: the text of its sections
};
THelpPage ReadHelpPage(const std::string& html, const std::vector<std::string>& tabs);
// The file's text; empty when it cannot be read.
std::string ReadPage(const std::filesystem::path& file);

// How the page and the window differ, one line each: a bold name the window does not show, a
// name in the section of a tab it does not lie on, a tab or field the page does not name. Empty
// when they agree.
std::string HelpPageDifferences(const std::filesystem::path& page, const TWindowNames& window);
