// The question an export asks before it writes a package over a file that is there already.
#pragma once

#include <QString>

// True when a package may be written as `file`: there is no such file, or the user agrees to
// replace it, asked as the save dialogs ask ("%1 already exists.\nDo you want to replace it?",
// Yes and No, No the default).
bool MayReplacePackage(const QString& file);
