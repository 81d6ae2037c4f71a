// A window's commands written as a table: each row becomes a named action of the window.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStyle>
#include <functional>
#include <initializer_list>

class QAction;
class QObject;
class QWidget;

// A row without a picture.
inline constexpr QStyle::StandardPixmap kNoActionIcon = QStyle::SP_CustomBase;

struct TActionRow {
  const char* Name;  // the action's object name
  QString Caption;
  QKeySequence Shortcut = {};
  QStyle::StandardPixmap Icon = kNoActionIcon;  // a picture of the application's style
  std::function<void()> Run = {};               // none: the window connects the action itself
  QAction** Field = nullptr;                    // where the window keeps the action, if it does
};

// Which tips of the actions repeat their captions.
enum class TActionTips { None, Tool, ToolAndStatus };

// What the rows of one table share.
struct TActionTable {
  // The widgets that take each action, in this order: the window or a list (where its
  // shortcut works), menus and tool bars (which show it).
  QList<QWidget*> AddTo = {};
  Qt::ShortcutContext Context = Qt::WindowShortcut;
  TActionTips Tips = TActionTips::None;
  // Runs a command, e.g. inside the window's error message; none: the command runs as it is.
  std::function<void(const std::function<void()>&)> Runner = {};
};

// The rows' actions, owned by `owner`, in the rows' order.
QList<QAction*> AddActions(QObject& owner, const TActionTable& table,
                           std::initializer_list<TActionRow> rows);
