/*
 * Turns the windows' "Name|pattern" filters into Qt name filters. It keeps the dialog's default
 * suffix on the chosen filter's extension and maps a filter index and file name to the format a
 * save writes. Filters and patterns are matched by position: the nth name filter goes with the nth
 * pattern string.
 */
#include "common/ssFileFilters.h"

#include <QFileDialog>
#include <algorithm>
#include <filesystem>

namespace {

// The patterns of each filter, in order: "*.txt", "*.htm;*.html", "*.*".
QStringList FilterPatterns(const QString& filter) {
  const QStringList pieces = filter.split(QLatin1Char('|'));
  QStringList patterns;
  // Odd pieces hold the patterns; a last name without a pattern gives none.
  for (int i = 1; i < pieces.size(); i += 2) patterns << pieces[i];
  return patterns;
}

// The extension a filter's first pattern names ("*.txt": "txt"); empty for any file ("*.*").
QString PatternSuffix(const QString& patterns) {
  const QString first = patterns.split(QLatin1Char(';')).value(0).trimmed();
  // "*.txt" gives "txt". "*.*" and "*.t?t" give nothing, through the wildcard test below.
  if (!first.startsWith(QLatin1String("*."))) return {};
  const QString suffix = first.mid(2);
  return suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? QString()
                                                                                : suffix;
}

}  // namespace

QStringList DialogNameFilters(const QString& filter) {
  const QStringList pieces = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < pieces.size(); i += 2) {
    QString name = pieces[i].trimmed();
    const int open = name.lastIndexOf(QLatin1Char('('));
    // "Text file (*.txt)" becomes "Text file". A name that starts with "(" is kept whole, as open
    // must be above 0.
    if (open > 0 && name.endsWith(QLatin1Char(')'))) name = name.left(open).trimmed();
    QStringList patterns = pieces[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      // Qt's "*.*" needs a dot in the name, and "*" matches any file.
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    filters << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

void SetDialogFilters(QFileDialog& dialog, const QString& filter, int index,
                      const QString& defaultExt) {
  const QStringList filters = DialogNameFilters(filter);
  const QStringList patterns = FilterPatterns(filter);
  dialog.setNameFilters(filters);
  // The lists are copied into the lambda because the connection outlives this call.
  const auto followFilter = [&dialog, filters, patterns, defaultExt](const QString& chosen) {
    // A filter not in the list gives index -1, so value() gives an empty pattern and the default
    // extension.
    const QString suffix = PatternSuffix(patterns.value(static_cast<int>(filters.indexOf(chosen))));
    // The window's own letter case where its default is the filter's.
    const bool own = suffix.isEmpty() || suffix.compare(defaultExt, Qt::CaseInsensitive) == 0;
    dialog.setDefaultSuffix(own ? defaultExt : suffix);
  };
  if (index >= 1 && index <= filters.size()) dialog.selectNameFilter(filters[index - 1]);
  // filterSelected fires only on a change, so the first selection is followed here.
  followFilter(dialog.selectedNameFilter());
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
}

int ChosenFilterIndex(const QFileDialog& dialog) {
  // With no filter selected, indexOf gives -1, and this returns 0.
  return static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
}

std::string LowerExtension(const std::string& fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string SavedFormat(const std::string& filter, int index, const std::string& fileName) {
  const QString suffix =
      PatternSuffix(FilterPatterns(QString::fromStdString(filter)).value(index - 1));
  return suffix.isEmpty() ? LowerExtension(fileName) : "." + suffix.toLower().toStdString();
}
