/*
 * Collects the names a Qt window shows and the bold names its help page uses, then compares the
 * two. TNameCollector walks each present widget of the window, records each text with the titles
 * of the tabs it lies on, and marks the texts the page must name. DialogNames and MainWindowNames
 * wrap the collector; the latter replaces the required set with the top-level tabs and menu
 * commands. ReadHelpPage scans the HTML with one regular expression for h2, li and b tags. It
 * tracks the open heading and list item to assign each bold name to a tab's section.
 * HelpPageDifferences joins both results into one report line per mismatch.
 */
#include "tests/bench/window/HelpPages.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QToolBox>
#include <QTreeView>
#include <fstream>
#include <sstream>

#include "tests/support/Screenshot.h"

namespace {

// A window's text as the user reads it: no shortcut mark, blanks and line breaks as one blank.
std::string Plain(const QString& text) { return ShownText(text).simplified().toStdString(); }

// A page's text between two tags, its own tags and character references read.
std::string PageText(const QString& html) {
  // Parsing as an HTML fragment turns references such as &amp; into their characters and drops
  // inner tags; simplified then collapses blanks.
  return QTextDocumentFragment::fromHtml(html).toPlainText().simplified().toStdString();
}

// Controls that take input: a label naming one must appear on the page, and a button inside one
// belongs to it.
bool IsInput(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
         qobject_cast<const QAbstractItemView*>(widget);
}

// The layout that holds the widget, searched from `layout` down through its nested layouts.
QLayout* HoldingLayout(QLayout* layout, const QWidget& widget) {
  // itemAt(i)->layout() is null for widget and spacer items, which ends that branch of the search.
  if (!layout) return nullptr;
  if (layout->indexOf(&widget) >= 0) return layout;
  for (int i = 0; i < layout->count(); ++i)
    if (QLayout* holding = HoldingLayout(layout->itemAt(i)->layout(), widget)) return holding;
  return nullptr;
}

// The control a label names: its buddy, the field of its form row, or the widget right of it.
const QWidget* LabelledControl(const QLabel& label) {
  // A buddy wins. Otherwise the search starts at the parent widget's own layout and finds the
  // nested layout that actually holds the label.
  if (label.buddy()) return label.buddy();
  QLayout* layout =
      HoldingLayout(label.parentWidget() ? label.parentWidget()->layout() : nullptr, label);
  if (!layout) return nullptr;
  const int index = layout->indexOf(&label);
  QLayoutItem* next = nullptr;
  if (auto* form = qobject_cast<QFormLayout*>(layout)) {
    int row = 0;
    QFormLayout::ItemRole role{};
    form->getItemPosition(index, &row, &role);
    // Only a label in the label role has a field; a label standing in the field role gives no
    // control.
    if (role == QFormLayout::LabelRole) next = form->itemAt(row, QFormLayout::FieldRole);
  } else if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    // The cell right after the label's span: a label at column 0 spanning 1 gives column 1.
    next = grid->itemAtPosition(row, column + columns);
  } else if (auto* box = qobject_cast<QBoxLayout*>(layout);
             box && box->direction() == QBoxLayout::LeftToRight) {
    // Only left-to-right boxes count. itemAt returns null when the label is the last item.
    next = box->itemAt(index + 1);
  }
  // The next item may be a spacer or a nested layout, whose widget() is null, so no control is
  // named.
  return next ? next->widget() : nullptr;
}

// Whether the widget shows with the window, whichever tab or band is in front: hidden only as
// a page behind another.
bool Present(const QWidget& widget, const QWidget& window) {
  // Walking up without reaching the window means the widget lies outside it. A hidden widget whose
  // parent is a stack or tool box is only an unselected page, so it still counts as present.
  for (const QWidget* w = &widget; w != &window; w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    if (!parent) return false;
    const bool page =
        qobject_cast<const QStackedWidget*>(parent) || qobject_cast<const QToolBox*>(parent);
    if (w->isHidden() && !page) return false;
  }
  return true;
}

// The titles of the tabs the widget lies on, nested tabs' as well.
std::set<std::string> TabsOf(const QWidget& widget, const QWidget& window) {
  std::set<std::string> tabs;
  // A tab page's parent is the tab widget's stack, so a page is recognised by its stack having a
  // QTabWidget parent. Each enclosing tab adds its title.
  for (const QWidget* w = &widget; w && w != &window; w = w->parentWidget()) {
    const auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
    const auto* tabWidget =
        stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabWidget)
      tabs.insert(Plain(tabWidget->tabText(tabWidget->indexOf(const_cast<QWidget*>(w)))));
  }
  return tabs;
}

class TNameCollector {
 public:
  explicit TNameCollector(const QWidget& window) : FWindow(window) {
    // Only widgets whose window() is this one are collected, which skips separate windows parented
    // to it.
    for (const QWidget* widget : window.findChildren<QWidget*>())
      if (widget->window() == &window && Present(*widget, window)) Collect(*widget);
    // The menus are windows of their own: their commands show off every tab.
    for (const QMenu* menu : window.findChildren<QMenu*>())
      for (const QAction* action : menu->actions()) Show(action->text(), {}, false);
  }

  TWindowNames Names() const { return FNames; }

 private:
  // Names that are empty after Plain are skipped. An empty tab set is stored as "", meaning off
  // every tab. Repeated texts merge their places, and a name once marked required stays required.
  void Show(const QString& text, const std::set<std::string>& tabs, bool required) {
    const std::string name = Plain(text);
    if (name.empty()) return;
    std::set<std::string>& places = FNames.Places[name];
    if (tabs.empty())
      places.insert("");
    else
      places.insert(tabs.begin(), tabs.end());
    if (required) FNames.Required.insert(name);
  }

  void Collect(const QWidget& widget) {
    const std::set<std::string> tabs = TabsOf(widget, FWindow);
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
      // A button inside an edit belongs to the edit; the dialog's own buttons need no words.
      static const std::set<std::string> kDialogButtons = {"Ok",   "OK", "Cancel",
                                                           "Help", "<<", ">>"};
      // Required unless the button sits inside an input or is one of the dialog buttons listed.
      Show(button->text(), tabs,
           !IsInput(button->parentWidget()) && !kDialogButtons.contains(Plain(button->text())));
    } else if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
      Show(group->title(), tabs, true);
    } else if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
      // A label is required only when it names an input control.
      Show(label->text(), tabs, IsInput(LabelledControl(*label)));
    } else if (const auto* box = qobject_cast<const QComboBox*>(&widget)) {
      // Combo box entries and attached actions are recorded as shown but never required.
      for (int i = 0; i < box->count(); ++i) Show(box->itemText(i), tabs, false);
    } else if (const auto* tabWidget = qobject_cast<const QTabWidget*>(&widget)) {
      for (int i = 0; i < tabWidget->count(); ++i) {
        Show(tabWidget->tabText(i), tabs, true);
        // Only tab widgets that lie on no tab give titles to Tabs; ReadHelpPage uses these to
        // recognise sections.
        if (tabs.empty()) FNames.Tabs.push_back(Plain(tabWidget->tabText(i)));
      }
    } else if (const auto* tree = qobject_cast<const QTreeView*>(&widget);
               tree && !tree->isHeaderHidden()) {
      const QHeaderView* header = tree->header();
      // Hidden columns are skipped, and a header without a model gives no columns.
      for (int section = 0; header->model() && section < header->count(); ++section)
        if (!tree->isColumnHidden(section))
          Show(header->model()->headerData(section, Qt::Horizontal).toString(), tabs, true);
    }
    for (const QAction* action : widget.actions()) Show(action->text(), tabs, false);
  }

  const QWidget& FWindow;
  TWindowNames FNames;
};

// The menu's title and its commands, those of its submenus too.
void RequireMenu(const QMenu& menu, std::set<std::string>& required) {
  // Hidden actions and separators are skipped, and submenus recurse, so their titles are required
  // as well.
  required.insert(Plain(menu.title()));
  for (const QAction* action : menu.actions()) {
    if (!action->isVisible() || action->isSeparator()) continue;
    if (action->menu())
      RequireMenu(*action->menu(), required);
    else
      required.insert(Plain(action->text()));
  }
}

// Quotes and joins the titles in set order: {"A", "B"} gives "A", "B" with each in quotes.
std::string Listed(const std::set<std::string>& tabs) {
  std::string listed;
  for (const std::string& tab : tabs) listed += (listed.empty() ? "\"" : ", \"") + tab + "\"";
  return listed;
}

}  // namespace

// A dialog keeps every name the collector marked required.
TWindowNames DialogNames(const QWidget& dialog) { return TNameCollector(dialog).Names(); }

TWindowNames MainWindowNames(const QMainWindow& window) {
  TWindowNames names = TNameCollector(window).Names();
  // This replaces the collector's required set, so labels and buttons of the main window need not
  // be named; only the top-level tabs and the visible menus count.
  names.Required = {names.Tabs.begin(), names.Tabs.end()};
  for (const QAction* action : window.menuBar()->actions())
    if (action->isVisible() && action->menu()) RequireMenu(*action->menu(), names.Required);
  return names;
}

THelpPage ReadHelpPage(const std::string& html, const std::vector<std::string>& tabs) {
  // Group 1 captures the slash of a closing tag and group 2 the element. Attributes are allowed
  // after a blank, in any letter case.
  static const QRegularExpression tag(QStringLiteral(R"(<(/?)(h2|li|b)(?:\s[^>]*)?>)"),
                                      QRegularExpression::CaseInsensitiveOption);
  const QString text = QString::fromStdString(html);
  const std::set<std::string> tabTitles(tabs.begin(), tabs.end());
  THelpPage page;
  // The open sections: a heading's, and a list item's within it.
  std::string headingTab, itemTab;
  // Each start is the position right after an opening tag, where that section's text begins.
  qsizetype headingStart = 0, itemStart = 0;
  bool inItem = false, itemNamed = false;
  qsizetype opened = -1;  // where the text of the open heading or bold name begins
  // Text is kept only for a section that belongs to a tab. A tab with several sections gets each
  // one on its own line.
  const auto keep = [&](const std::string& tab, qsizetype start, qsizetype end) {
    if (!tab.empty()) page.Sections[tab] += PageText(text.mid(start, end - start)) + "\n";
  };
  for (auto matches = tag.globalMatch(text); matches.hasNext();) {
    const QRegularExpressionMatch match = matches.next();
    const bool closing = !match.captured(1).isEmpty();
    const QString element = match.captured(2).toLower();
    // Both an opening and a closing li reset the item's state. A closing li first saves the item's
    // text into its tab's section.
    if (element == QLatin1String("li")) {
      if (closing) keep(itemTab, itemStart, match.capturedStart());
      inItem = !closing;
      itemNamed = false;
      itemTab.clear();
      itemStart = match.capturedEnd();
      continue;
    }
    if (!closing) {
      if (element == QLatin1String("h2")) {
        // An opening h2 ends the previous heading's section at the tag itself, so the new
        // heading's text is not included.
        keep(headingTab, headingStart, match.capturedStart());
        headingTab.clear();
      }
      opened = match.capturedEnd();
      continue;
    }
    // A closing tag with no open heading or bold name before it, such as a stray </b>, is ignored.
    if (opened < 0) continue;
    const std::string content = PageText(text.mid(opened, match.capturedStart() - opened));
    opened = -1;
    if (element == QLatin1String("h2")) {
      page.Headings.push_back(content);
      // A heading starts a tab's section only if its text equals a top-level tab title exactly;
      // the section's text begins after </h2>.
      headingTab = tabTitles.contains(content) ? content : "";
      headingStart = match.capturedEnd();
      continue;
    }
    // A list item that starts with a tab's name is that tab's section.
    if (inItem && !itemNamed && tabTitles.contains(content)) itemTab = content;
    itemNamed = true;
    page.Names.push_back({content, itemTab.empty() ? headingTab : itemTab});
  }
  // The last heading's section runs to the end of the page.
  keep(headingTab, headingStart, text.size());
  return page;
}

std::string ReadPage(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream html;
  // If the file cannot be opened, the stream insertion fails and the result stays empty.
  html << in.rdbuf();
  return html.str();
}

std::string HelpPageDifferences(const std::filesystem::path& file, const TWindowNames& window) {
  // A missing page gives this single line and skips every other comparison.
  if (!std::filesystem::is_regular_file(file)) return "there is no page " + file.string() + "\n";
  const THelpPage page = ReadHelpPage(ReadPage(file), window.Tabs);
  std::string differences;
  // Headings count as named, so a tab whose title appears only as a heading still satisfies
  // Required.
  std::set<std::string> named(page.Headings.begin(), page.Headings.end());
  for (const auto& [name, tab] : page.Names) {
    named.insert(name);
    const auto place = window.Places.find(name);
    if (place == window.Places.end()) {
      differences += "the page names \"" + name + "\", which the window does not show\n";
      continue;
    }
    // What lies only on tabs is named in the section of one of them.
    const std::set<std::string>& tabs = place->second;
    // A name shown off every tab may stand anywhere. Otherwise its section must belong to one of
    // its tabs: a name that lies only on "Disk" but is named under a "General" heading is
    // reported.
    if (!tabs.contains("") && !tabs.contains(tab))
      differences +=
          "the page names \"" + name + "\" " +
          (tab.empty() ? "outside the tabs' sections" : "under the tab \"" + tab + "\"") +
          "; the window shows it on " + Listed(tabs) + "\n";
  }
  // Required names are checked last, against bold names and headings together.
  for (const std::string& name : window.Required)
    if (!named.contains(name)) differences += "the page does not name \"" + name + "\"\n";
  return differences;
}
