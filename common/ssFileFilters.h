// The filters of the suite's file dialogs as the windows give them, "Name|pattern" pairs:
// "Text file (*.txt)|*.txt|HTML file (*.htm)|*.htm|Any file (*.*)|*.*". A save that can write
// several formats writes the one of the filter the user chose; only a filter of any file leaves
// the format to the file name's extension, whatever its letter case.
#pragma once

#include <QStringList>
#include <string>

class QFileDialog;

// The pairs as a Qt dialog's name filters, "Name (*.a *.b)"; "*.*" is any file ("*").
QStringList DialogNameFilters(const QString& filter);
// Gives the dialog the filters with the 1-based `index` chosen. A name typed without an
// extension takes the chosen filter's, or `defaultExt` under a filter of any file (and, where it
// is the chosen filter's in another letter case, as `defaultExt` writes it).
void SetDialogFilters(QFileDialog& dialog, const QString& filter, int index,
                      const QString& defaultExt);
// The 1-based index of the filter chosen in the dialog; 0 when none is.
int ChosenFilterIndex(const QFileDialog& dialog);

// A file name's extension with its dot, in lower case (".txt"); empty when it has none.
std::string LowerExtension(const std::string& fileName);
// The format a save writes, as an extension in lower case: the chosen filter's (1-based index),
// or the file name's when that filter takes any file or there is no such filter.
std::string SavedFormat(const std::string& filter, int index, const std::string& fileName);
