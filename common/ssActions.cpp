#include "common/ssActions.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

QList<QAction*> AddActions(QObject& owner, const TActionTable& table,
                           std::initializer_list<TActionRow> rows) {
  QList<QAction*> actions;
  for (const TActionRow& row : rows) {
    auto* action = new QAction(row.Caption, &owner);
    action->setObjectName(QString::fromLatin1(row.Name));
    if (row.Icon != kNoActionIcon) action->setIcon(QApplication::style()->standardIcon(row.Icon));
    if (table.Tips != TActionTips::None) action->setToolTip(row.Caption);
    if (table.Tips == TActionTips::ToolAndStatus) action->setStatusTip(row.Caption);
    action->setShortcut(row.Shortcut);
    action->setShortcutContext(table.Context);
    for (QWidget* widget : table.AddTo) widget->addAction(action);
    if (row.Run && table.Runner)
      QObject::connect(action, &QAction::triggered, action,
                       [run = row.Run, runner = table.Runner] { runner(run); });
    else if (row.Run)
      QObject::connect(action, &QAction::triggered, action, row.Run);
    if (row.Field) *row.Field = action;
    actions.append(action);
  }
  return actions;
}
