/*
 * Builds the restore confirmation and the completion message. Both name the database and the
 * backup file, and the confirmation also gives the date the backup file was last written.
 */
#include "tools/database/uDBRestore.h"

#include <QDateTime>
#include <QFileInfo>

#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"

namespace {

// The backup's own date is the time its file was written.
std::u16string BackupDate(const QString& backupFile) {
  const QDateTime written = QFileInfo(backupFile).lastModified();
  // A missing or unreadable file gives an invalid time. The text then says "unknown date" instead
  // of showing an empty date.
  return written.isValid() ? written.toString(QStringLiteral("dd.MM.yyyy HH:mm")).toStdU16String()
                           : std::u16string(u"unknown date");
}

}  // namespace

bool ConfirmRestore(const std::u16string& database, const QString& backupFile) {
  // No is the default button, so pressing Enter does not replace the database. Only an explicit
  // Yes returns true, and closing the dialog counts as No.
  return MessageDlgW(FormatW(u"The whole database \"%s\" will be replaced by the backup \"%s\" "
                             u"of %s. Everything stored in the database since then will be "
                             u"lost.\nDo you want to restore the database?",
                             {database, backupFile.toStdU16String(), BackupDate(backupFile)}),
                     mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) == mrYes;
}

void ReportRestored(const std::u16string& database, const QString& backupFile) {
  MessageDlgW(FormatW(u"Restore complete.\nThe database \"%s\" has been restored from the "
                      u"backup \"%s\"",
                      {database, backupFile.toStdU16String()}),
              mtInformation, MsgDlgBtn(mbOK), mbOK);
}
