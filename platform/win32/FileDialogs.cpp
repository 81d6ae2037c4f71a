// File dialogs that read no byte of the files they list. Qt's file dialog tells a file's kind by
// its content: it opens and closes each file it shows, and the close of a descriptor of a
// database that a session of the process holds drops the session's locks (SQLite's locks are
// POSIX record locks). Every file dialog of the process is Qt's own (a native one reads the files
// in the process too) and tells a file's kind by its name alone.
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace {

class TNameOnlyIconProvider : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    if (!info.isFile()) return QFileIconProvider::icon(info);  // a folder's kind needs no read
    const QMimeType kind = KindOf(info);
    QIcon shown = QIcon::fromTheme(kind.iconName());
    if (shown.isNull()) shown = QIcon::fromTheme(kind.genericIconName());
    return shown.isNull() ? QFileIconProvider::icon(QAbstractFileIconProvider::File) : shown;
  }
  QString type(const QFileInfo& info) const override {
    return info.isFile() ? KindOf(info).comment() : QFileIconProvider::type(info);
  }

 private:
  static QMimeType KindOf(const QFileInfo& info) {
    return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
  }
};

// Gives each file dialog the provider before it is first shown.
class TFileDialogKinds : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Polish)
      if (auto* dialog = qobject_cast<QFileDialog*>(object);
          dialog && dialog->iconProvider() != &FProvider)
        dialog->setIconProvider(&FProvider);
    return false;
  }

 private:
  TNameOnlyIconProvider FProvider;
};

void GuardFileDialogs() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QCoreApplication::instance()->installEventFilter(
      new TFileDialogKinds(QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(GuardFileDialogs)
