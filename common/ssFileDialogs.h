// The open and save dialogs of the suite's windows, described as the windows give them: a
// filter of "Name|pattern" pairs, a 1-based filter index, a default extension and a start
// folder. The dialog answers with the file and the filter chosen.
#pragma once

#include <QString>

class QWidget;

struct TFileDialogRequest {
  QString Name;  // the dialog's object name ("OD", "SD" ...)
  QString Title;
  QString Filter;       // "LBA file (*.lba)|*.lba|Any file (*.*)|*.*"
  int FilterIndex = 1;  // proposed; on OK the chosen one (0: none)
  QString DefaultExt;
  QString InitialDir;
  QString FileName;   // proposed; on OK the chosen file
  bool Save = false;  // a save dialog, which asks before replacing the file it gives
};

// Shows the dialog modally; true with FileName set when the user chose a file. Every window's
// save dialog passes here: a name typed without an extension takes the one of the chosen filter
// (SetDialogFilters), and the question about replacing a file names the file so made.
bool ExecuteFileDialog(TFileDialogRequest& request, QWidget* parent);
