/*
 * Holds the database window's rules that need no widgets. It maps module and folder kinds to image
 * indexes and draws those images, formats dates and folder paths, and proposes export and backup
 * file names. It also decides how the export list changes when a folder is added or deleted, pairs
 * modules of two folders for comparison, and writes the indented folder report. Every function is
 * free-standing and keeps no state.
 */
#include "tools/database/uDBWizardTypes.h"

#include <QDate>
#include <QDateTime>
#include <QPainter>
#include <QPixmap>
#include <QString>

#include <algorithm>

#include "common/ssFormat.h"
#include "platform/com/ComApi.h"
#include "platform/win32/Exceptions.h"

namespace {

constexpr int kModuleKindCount = 8;
// Counted in UTF-16 units, extension included.
constexpr std::size_t kLongestExportName = 230;

void CheckModuleKind(int kind) {
  if (kind < 0 || kind >= kModuleKindCount)
    throw Exception(QStringLiteral("Wrong Module kind (%1)").arg(kind).toStdString());
}

}  // namespace

int WizardModuleImage(int kind) {
  CheckModuleKind(kind);
  // Kind 7 gets image 13; every other kind is shifted by two, so kind 0 gives 2 and kind 6 gives
  // 8.
  return kind == 7 ? 13 : kind + 2;
}

// Kinds 1 to 4 give images 9 to 12; anything else, including 0 and negatives, gives imgNewFolder
// (1).
int WizardFolderImage(int kind) { return kind >= 1 && kind <= 4 ? 8 + kind : imgNewFolder; }

std::u16string DateTimeText(const OleVariant& date) {
  if (date.IsEmpty() || date.IsNull()) return {};
  const double days = date.ToDouble();
  // The value is days with the time as fraction. Milliseconds are rounded, so 1.5 gives noon of
  // the day after the epoch.
  if (days == 0) return {};  // the zero date marks a time never set, not 30.12.1899
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  return epoch.addMSecs(qRound64(days * 86400000.0))
      .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
      .toStdU16String();
}

std::u16string FolderPathText(const std::u16string& fullName) {
  // Splitting "a/b/c/d" on "/" leaves "c/d"; "a/b" or a name without slashes gives "".
  const QStringList parts = QString::fromStdU16String(fullName).split(QLatin1Char('/'));
  if (parts.size() <= 2) return {};
  return parts.mid(2).join(QLatin1Char('/')).toStdU16String();
}

std::u16string SafeFileName(std::u16string name) {
  static constexpr std::u16string_view kForbidden = u"\\/:*?\"<>|";
  for (char16_t& c : name)
    if (c < u' ' || kForbidden.find(c) != std::u16string_view::npos) c = u'-';
  return name;
}

std::u16string ExportFileName(const std::vector<std::u16string>& folderNames) {
  if (folderNames.empty()) return {};
  std::u16string joined;
  // Names are joined with "_": {"A", "B"} gives "A_B.ksr". The extension is added before cleaning,
  // which keeps its dot since "." is allowed.
  for (const std::u16string& name : folderNames) joined += (joined.empty() ? u"" : u"_") + name;
  joined = SafeFileName(joined + u".ksr");
  // Over 230 units, a name such as "Exported 3 folders" replaces the joined names, and it has no
  // extension.
  if (joined.size() > kLongestExportName)
    return FormatW(u"Exported %d folders", {static_cast<std::int64_t>(folderNames.size())});
  return joined;
}

std::u16string BackupFileName(const std::u16string& alias, const QDate& date) {
  // Year, month and day come from Qt's zero-padded formats, so month and day always take two
  // digits.
  return FormatW(u"%s_%s-%s-%s.gbk", {alias, date.toString(QStringLiteral("yyyy")).toStdU16String(),
                                      date.toString(QStringLiteral("MM")).toStdU16String(),
                                      date.toString(QStringLiteral("dd")).toStdU16String()});
}

TExportChange AddToExportList(const std::vector<TExportEntry>& list, const TExportEntry& folder,
                              bool isDatabaseRoot) {
  TExportChange change;
  if (isDatabaseRoot) {
    // The whole database replaces everything: every index is removed, Existing stays -1 and the
    // root is appended alone.
    for (int i = 0; i < static_cast<int>(list.size()); ++i) change.Removed.push_back(i);
    return change;
  }
  const auto above = [](const std::vector<qint32>& path, qint32 id) {
    return std::find(path.begin(), path.end(), id) != path.end();
  };
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    const qint32 listed = list[static_cast<std::size_t>(i)].Id;
    // The folder counts as already listed when its own id is listed, when an entry with id 0 is
    // listed, or when one of its ancestors is listed. The first such index is selected and nothing
    // is removed.
    if (listed == folder.Id || listed == 0 || above(folder.Path, listed)) {
      change.Existing = i;
      return change;
    }
  }
  for (int i = 0; i < static_cast<int>(list.size()); ++i)
    if (above(list[static_cast<std::size_t>(i)].Path, folder.Id)) change.Removed.push_back(i);
  return change;
}

std::vector<int> ExportEntriesWithin(const std::vector<TExportEntry>& list, qint32 folderId) {
  std::vector<int> within;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    const TExportEntry& entry = list[static_cast<std::size_t>(i)];
    // Each index appears once, even when both the id matches and the path holds it.
    if (entry.Id == folderId ||
        std::find(entry.Path.begin(), entry.Path.end(), folderId) != entry.Path.end())
      within.push_back(i);
  }
  return within;
}

std::vector<TModulePair> PairModules(
    const std::vector<TCmpModule>& first, const std::vector<TCmpModule>& second,
    const std::function<bool(int firstIndex, int secondIndex)>& equal) {
  std::vector<TModulePair> pairs;
  // Each first-list module takes its first accepted partner. Second-list modules are not marked as
  // used, so one can pair with several first-list modules.
  for (int i = 0; i < static_cast<int>(first.size()); ++i)
    for (int j = 0; j < static_cast<int>(second.size()); ++j)
      if (equal(i, j)) {
        pairs.push_back({first[static_cast<std::size_t>(i)], second[static_cast<std::size_t>(j)]});
        break;
      }
  return pairs;
}

bool EqualKeys(const std::vector<OleVariant>& a, const std::vector<OleVariant>& b) {
  // Sizes are compared first because three-iterator std::equal assumes b is at least as long as a.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::u16string FolderReportText(
    const TReportFolder& folder, int depth,
    const std::function<std::vector<TReportFolder>(qint32 id)>& children) {
  std::u16string text = folder.Name + u"\n";
  // Recursive through a std::function that captures itself. children is called only for levels up
  // to depth, so depth 0 gives the name alone. At depth 1, children(folder.Id) is called once and
  // each child gets three spaces.
  const std::function<void(qint32, int)> addLevel = [&](qint32 id, int level) {
    if (level > depth) return;
    for (const TReportFolder& child : children(id)) {
      text += std::u16string(static_cast<std::size_t>(level) * 3, u' ') + child.Name + u"\n";
      addLevel(child.Id, level + 1);
    }
  };
  addLevel(folder.Id, 1);
  return text;
}

namespace {

QColor ImageColor(int index) {
  static const QColor kColors[] = {
      QColor(120, 140, 200), QColor(250, 225, 130), QColor(200, 200, 200), QColor(140, 200, 140),
      QColor(120, 170, 230), QColor(230, 160, 100), QColor(200, 140, 220), QColor(230, 210, 90),
      QColor(250, 250, 250), QColor(240, 180, 60),  QColor(120, 190, 240), QColor(150, 210, 120),
      QColor(230, 140, 140), QColor(170, 170, 120)};
  // Indexes outside 0 to 13 take the colour of the nearest end.
  return kColors[std::clamp(index, 0, 13)];
}

}  // namespace

QIcon WizardImage(int index, int state) {
  QPixmap image(16, 16);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QColor(80, 80, 80));
  painter.setBrush(ImageColor(index));
  // The database is a box with an ellipse lid. imgNewFolder and 9 to 12 are folders with a tab,
  // and every other index is a page with three text lines.
  if (index == imgDatabase) {
    painter.drawRect(2, 3, 11, 10);
    painter.drawEllipse(2, 1, 11, 4);
  } else if (index == imgNewFolder || (index >= 9 && index <= 12)) {
    painter.drawRect(1, 4, 14, 10);
    painter.drawRect(1, 2, 6, 2);
  } else {
    painter.drawRect(3, 1, 10, 14);
    painter.drawLine(5, 5, 11, 5);
    painter.drawLine(5, 8, 11, 8);
    painter.drawLine(5, 11, 9, 11);
  }
  // Any other state draws no mark. The mark is a 9-pixel disc in the lower right, red with "1" or
  // blue with "2".
  if (state == imgCompareFirst || state == imgCompareSecond) {
    painter.setBrush(state == imgCompareFirst ? QColor(220, 40, 40) : QColor(40, 80, 220));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(7, 7, 9, 9);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(8);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(7, 7, 9, 9), Qt::AlignCenter, state == imgCompareFirst ? "1" : "2");
  }
  return QIcon(image);
}
