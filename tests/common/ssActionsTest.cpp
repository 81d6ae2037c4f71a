/*
 * Checks AddActions, which turns rows of a table into named QActions owned by a window. The
 * options list the widgets that receive the actions, set their shortcut context, copy the text
 * into the tool and status tips, and supply a Runner that every command is called through. Each
 * row gives an object name, a text, an optional shortcut, a standard icon, a command and a pointer
 * that receives the created action.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "common/ssActions.h"

TEST(ActionTable, RowsBecomeNamedActionsOfTheTablesWidgets) {
  QWidget window;
  auto* list = new QListWidget(&window);
  auto* menu = new QMenu(&window);
  std::vector<std::string> ran;
  QAction* kept = nullptr;
  const QList<QAction*> actions =
      AddActions(window,
                 {.AddTo = {list, menu},
                  .Context = Qt::WidgetWithChildrenShortcut,
                  .Tips = TActionTips::ToolAndStatus,
                  .Runner =
                      [&](const std::function<void()>& run) {
                        ran.push_back("runner");
                        // A command runs only if the runner calls run; logging first shows that
                        // the runner wraps the command.
                        run();
                      }},
                 {{"actOpen", "Open...", QKeySequence(Qt::CTRL | Qt::Key_O),
                   QStyle::SP_DialogOpenButton, [&] { ran.push_back("open"); }, &kept},
                  {"actShow", "Show"}});

  ASSERT_EQ(actions.size(), 2);
  QAction* open = actions[0];
  EXPECT_EQ(kept, open);
  EXPECT_EQ(open->parent(), &window);
  EXPECT_EQ(open->objectName(), "actOpen");
  EXPECT_EQ(open->text(), "Open...");
  EXPECT_EQ(open->toolTip(), "Open...");
  EXPECT_EQ(open->statusTip(), "Open...");
  EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(open->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  EXPECT_FALSE(open->icon().isNull());
  EXPECT_TRUE(actions[1]->icon().isNull());
  EXPECT_EQ(list->actions(), actions);
  EXPECT_EQ(menu->actions(), actions);
  // The actions go only to the listed widgets, not to the window that owns them.
  EXPECT_TRUE(window.actions().isEmpty());

  open->trigger();
  actions[1]->trigger();  // a row without a command does nothing
  // The row without a command never reaches the runner, so "runner" is logged once.
  EXPECT_EQ(ran, (std::vector<std::string>{"runner", "open"}));
}
