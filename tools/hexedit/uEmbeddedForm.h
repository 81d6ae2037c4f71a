// The windows a host embeds (the sector view, the binary-data editor) are made without owner and
// without border; once the host gives them a parent they become plain children of it.
#pragma once

#include <QEvent>
#include <QWidget>

inline void FollowHostParent(QWidget& form, const QEvent& event) {
  if (event.type() == QEvent::ParentChange && form.parentWidget() && form.isWindow())
    form.setWindowFlags(Qt::Widget);
}
