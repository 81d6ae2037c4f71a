#include "outside/datastorage/StorageDbSearch.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "common/DatabaseSearch.h"
#include "outside/datastorage/StorageDbConnections.h"
#include "outside/datastorage/StorageDbRows.h"

namespace storagedb {

namespace {

// The first bytes of a content search's needle that a PostgreSQL server looks for.
constexpr qsizetype kServerNeedleBytes = 16;

// The capital I with a dot above, whose lower case PostgreSQL's lower() takes as "i" and Qt as
// "i" with a combining dot.
constexpr char16_t kDottedCapitalI = 0x0130;
// The Kelvin sign, whose lower case is "k".
constexpr char16_t kKelvinSign = 0x212A;

// Names compared without case: lower case, with the final sigma as any other sigma and the
// dotted capital I as "i", the same on both engines (SQLite's own lower() knows ASCII only).
QString FoldCase(const QString& text) {
  QString folded = QString(text).replace(QChar(kDottedCapitalI), QLatin1Char('i')).toLower();
  folded.replace(QChar(0x03C2), QChar(0x03C3));
  return folded;
}

char FoldAscii(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool IsAscii(const unsigned char* text, int bytes) {
  return std::all_of(text, text + bytes, [](unsigned char c) { return c < 0x80; });
}

// ks_fold(text) runs for every row a search looks at. A text of ASCII alone, nearly every name,
// folds byte by byte on the stack, and SQLite copies it into the result's buffer, which it keeps
// from row to row; any other text goes through FoldCase.
void FoldFunction(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const unsigned char* text = sqlite3_value_text(values[0]);
  const int bytes = sqlite3_value_bytes(values[0]);
  if (!text) return sqlite3_result_error_nomem(context);
  if (IsAscii(text, bytes)) {
    QVarLengthArray<char, 256> folded(bytes);
    std::transform(text, text + bytes, folded.begin(), FoldAscii);
    return sqlite3_result_text(context, folded.data(), bytes, SQLITE_TRANSIENT);
  }
  const QByteArray folded =
      FoldCase(QString::fromUtf8(reinterpret_cast<const char*>(text), bytes)).toUtf8();
  sqlite3_result_text(context, folded.constData(), static_cast<int>(folded.size()),
                      SQLITE_TRANSIENT);
}

// Whether `needle` occurs in `data`, in time linear in both (the C library's two-way search);
// SQLite's instr() compares the whole needle at every position.
bool HoldsBytes(const void* data, std::size_t size, const QByteArray& needle) {
  return needle.isEmpty() || ::memmem(data, size, needle.constData(),
                                      static_cast<std::size_t>(needle.size())) != nullptr;
}

// ks_contains(data, needle): 1 when the blob holds the needle.
void ContainsFunction(sqlite3_context* context, int, sqlite3_value** values) {
  const void* data = sqlite3_value_blob(values[0]);
  const int size = sqlite3_value_bytes(values[0]);
  const void* needle = sqlite3_value_blob(values[1]);
  const int length = sqlite3_value_bytes(values[1]);
  if ((!data && size > 0) || (!needle && length > 0)) return sqlite3_result_error_nomem(context);
  sqlite3_result_int(context,
                     HoldsBytes(data, static_cast<std::size_t>(size),
                                QByteArray::fromRawData(static_cast<const char*>(needle), length)));
}

QString Fold(TEngine engine, const QString& expression) {
  return engine == TEngine::PostgreSQL
             ? QStringLiteral("translate(lower(%1), '\u03C2', '\u03C3')").arg(expression)
             : QStringLiteral("ks_fold(%1)").arg(expression);
}

// The distinct texts of a column in the rows a query over a folder's subtree (kSubtree, then
// "SELECT DISTINCT <column> `from`") gives, in order.
QStringList SubtreeTexts(const QSqlDatabase& db, std::int64_t folderId, const QString& column,
                         const QString& from) {
  TQuery query(db, kSubtree + QStringLiteral("SELECT DISTINCT %1 %2 ORDER BY 1")
                                  .arg(StoredText(EngineOf(db), column), from));
  query.Bind(qlonglong(folderId)).Run();
  QStringList texts;
  while (query.Next()) texts << query.Text(0);
  return texts;
}

// The pattern of the folder search as a regular expression: "%" and "*" any text, "?" one
// character, every other character itself; no case.
QRegularExpression FolderPattern(const QString& pattern) {
  QString expression, literal;
  const auto flush = [&] {
    expression += QRegularExpression::escape(literal);
    literal.clear();
  };
  for (const QChar c : pattern.isEmpty() ? QStringLiteral("%") : pattern) {
    if (c == QLatin1Char('%') || c == QLatin1Char('*') || c == QLatin1Char('?')) {
      flush();
      expression += c == QLatin1Char('?') ? QStringLiteral(".") : QStringLiteral(".*");
    } else {
      literal += c;
    }
  }
  flush();
  return QRegularExpression(
      QRegularExpression::anchoredPattern(expression),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

// What SQLite's lower(), which knows ASCII alone, gives for the names whose fold is `folded`,
// when that is ASCII with few k's and i's: itself, and with the Kelvin sign in place of any of
// its k's and the dotted capital I in place of any of its i's (the only letters beyond ASCII
// that fold into ASCII). None otherwise.
QStringList AsciiLowerForms(const QString& folded) {
  constexpr qsizetype kMostLetters = 5;
  if (folded.count(QLatin1Char('k')) + folded.count(QLatin1Char('i')) > kMostLetters ||
      !std::all_of(folded.begin(), folded.end(), [](QChar c) { return c.unicode() < 0x80; }))
    return {};
  QStringList forms{folded};
  for (qsizetype at = 0; at < folded.size(); ++at) {
    const QChar other = folded[at] == QLatin1Char('k')   ? QChar(kKelvinSign)
                        : folded[at] == QLatin1Char('i') ? QChar(kDottedCapitalI)
                                                         : QChar();
    if (other.isNull()) continue;
    for (qsizetype i = 0, known = forms.size(); i < known; ++i)
      forms << QString(forms[i]).replace(at, 1, other);
  }
  return forms;
}

// Builds the text of a search with its bound values beside it; nothing from the criteria
// ever enters the text itself.
class TSqlBuilder {
 public:
  explicit TSqlBuilder(TEngine engine) : FEngine(engine) {}
  QString Text;
  QVariantList Values;

  TSqlBuilder& Add(const QString& text) {
    Text += text;
    return *this;
  }
  TSqlBuilder& Add(const QString& text, const QVariant& value) {
    Text += text;
    Values << value;
    return *this;
  }
  // `subject` equals the text (`needle` the expression of its "?").
  void Equals(const QString& subject, const QString& needle, const QString& text) {
    const TTextEquals equals = TextEquals(FEngine, subject, needle, text);
    Text += equals.Sql;
    Values << equals.Values;
  }
  // `haystack` contains the next bound value.
  QString Contains(const QString& haystack) const {
    return FEngine == TEngine::PostgreSQL ? QStringLiteral("strpos(%1, ?) > 0").arg(haystack)
                                          : QStringLiteral("instr(%1, ?) > 0").arg(haystack);
  }
  QString ContainsBytes(const QString& haystack) const {
    return FEngine == TEngine::PostgreSQL ? QStringLiteral("position(? in %1) > 0").arg(haystack)
                                          : QStringLiteral("ks_contains(%1, ?)").arg(haystack);
  }

  // A text column against a text by mode (0 equals, 1 contains, 2 begins, 3 ends); without
  // case, both sides are folded alike.
  void Match(const QString& column, const QString& text, int mode, bool caseSensitive) {
    const QString subject = caseSensitive ? column : Fold(FEngine, column);
    const QString bound = QStringLiteral("CAST(? AS TEXT)");
    const QString needle = caseSensitive ? bound : Fold(FEngine, bound);
    switch (mode) {
      case 0:
        if (caseSensitive)
          Add(QStringLiteral(" AND ")).Equals(subject, needle, text);
        else
          Add(QStringLiteral(" AND %1 = %2").arg(subject, needle), text);
        break;
      case 1:
        Add(QStringLiteral(" AND ") + (FEngine == TEngine::PostgreSQL
                                           ? QStringLiteral("strpos(%1, %2) > 0")
                                           : QStringLiteral("instr(%1, %2) > 0"))
                                          .arg(subject, needle),
            text);
        break;
      case 2:
        Add(QStringLiteral(" AND substr(%1, 1, length(%2)) = %2").arg(subject, needle));
        Values << text << text;
        break;
      case 3:
        Add(QStringLiteral(
                " AND length(%1) >= length(%2) AND substr(%1, length(%1) - length(%2) + 1) = %2")
                .arg(subject, needle));
        Values << text << text << text;
        break;
      default: Fail(QStringLiteral("Unknown name search method %1").arg(mode));
    }
  }

  // One comparison of a profile value with a criterion value: a double with the profile's number,
  // a text with its text.
  void Compare(const char* op, const QVariant& value) {
    if (value.typeId() == QMetaType::Double) {
      Add(QStringLiteral("p.value_num %1 ?").arg(QLatin1String(op)), value);
      return;
    }
    const QString text = value.toString();
    CheckStoredText(text, "A profile value");
    if (QLatin1String(op) == QLatin1String("="))
      Equals(QStringLiteral("p.value_text"), QStringLiteral("CAST(? AS TEXT)"), text);
    else
      Add(QStringLiteral("p.value_text %1 ?").arg(QLatin1String(op)), text);
  }

  // A profile entry's name without case, as module names are matched. The index on lower(name)
  // serves where the engine's lower() folds alike: on PostgreSQL for a name without sigma (whose
  // final form the fold takes as any other), on SQLite for a name of ASCII (AsciiLowerForms).
  void ProfileName(const QString& name) {
    const QString folded = FoldCase(name);
    if (FEngine == TEngine::PostgreSQL && !folded.contains(QChar(0x03C3))) {
      Add(QStringLiteral(" AND "))
          .Equals(QStringLiteral("lower(p.name)"), QStringLiteral("lower(CAST(? AS TEXT))"), name);
      return;
    }
    if (const QStringList forms =
            FEngine == TEngine::PostgreSQL ? QStringList() : AsciiLowerForms(folded);
        !forms.isEmpty()) {
      const QStringList marks(forms.size(), QStringLiteral("?"));
      Add(QStringLiteral(" AND lower(p.name) IN (%1)").arg(marks.join(QLatin1Char(','))));
      for (const QString& form : forms) Values << form;
      return;
    }
    Match(QStringLiteral("p.name"), name, 0, false);
  }

  void Condition(const TProfileCondition& condition) {
    static const char* const kOperators[] = {"=", "<", "<=", ">", ">="};
    if (condition.Operator < 0 || condition.Operator > 8)
      Fail(QStringLiteral("Unknown profile search operator %1").arg(condition.Operator));
    CheckStoredText(condition.Name, "A profile name");
    // "Exists" and "Not exists" look at each module's own entries (by the primary key); a
    // comparison first collects the modules whose entry matches, through the profile indexes.
    if (condition.Operator >= 7) {
      Add(condition.Operator == 8 ? QStringLiteral(" AND NOT EXISTS")
                                  : QStringLiteral(" AND EXISTS"));
      Add(QStringLiteral(" (SELECT 1 FROM profiles p WHERE p.module_id = m.id"));
      ProfileName(condition.Name);
      Add(QStringLiteral(")"));
      return;
    }
    Add(QStringLiteral(" AND m.id IN (SELECT p.module_id FROM profiles p WHERE 1 = 1"));
    ProfileName(condition.Name);
    if (condition.Operator <= 4) {
      Add(QStringLiteral(" AND "));
      Compare(kOperators[condition.Operator], condition.Value);
    } else if (condition.Operator == 5) {
      Add(QStringLiteral(" AND (1 = 0"));
      const QVariantList values = condition.Value.typeId() == QMetaType::QVariantList
                                      ? condition.Value.toList()
                                      : QVariantList{condition.Value};
      for (const QVariant& value : values) {
        Add(QStringLiteral(" OR "));
        Compare("=", value);
      }
      Add(QStringLiteral(")"));
    } else if (condition.Operator == 6) {
      const QString text = condition.Value.toString();
      CheckStoredText(text, "A profile value");
      Match(QStringLiteral("p.value_text"), text, 1, false);
    }
    Add(QStringLiteral(")"));
  }

 private:
  TEngine FEngine;
};

}  // namespace

void AddFoldFunction(const QSqlDatabase& db) {
  const QVariant handle = db.driver()->handle();
  sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
  sqlite3_create_function_v2(connection, "ks_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             FoldFunction, nullptr, nullptr, nullptr);
}

void AddContainsFunction(const QSqlDatabase& db) {
  sqlite3_create_function_v2(SqliteHandle(db), "ks_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                             nullptr, ContainsFunction, nullptr, nullptr, nullptr);
}

}  // namespace storagedb

using namespace storagedb;

std::vector<TModuleRow> TStorageDb::Search(const TSearchCriteria& criteria) {
  CheckStoredText(criteria.NameText, "A search text");
  CheckStoredText(criteria.Key, "A module key");
  const bool byContent = criteria.ContentFlag && !criteria.Content.isEmpty();
  if (byContent && criteria.Content.size() > kMostSearchContentBytes)
    Fail(QStringLiteral("The content to search for holds %1 bytes; a search looks for at most %2")
             .arg(criteria.Content.size())
             .arg(kMostSearchContentBytes));
  // PostgreSQL's own search compares the whole needle at every position of the data: the server
  // looks for the needle's first bytes alone, and the rows it finds are checked here in linear
  // time.
  const bool contentHere =
      byContent && FEngine == TEngine::PostgreSQL && criteria.Content.size() > kServerNeedleBytes;
  TSqlBuilder sql(FEngine);
  const bool inFolder = criteria.Folder > 0;
  if (inFolder && criteria.Nested) sql.Add(kSubtree, qlonglong(criteria.Folder));
  sql.Add(QStringLiteral("SELECT %1%2 FROM modules m WHERE 1 = 1")
              .arg(ModuleColumns(FEngine), contentHere ? QStringLiteral(", m.data") : QString()));
  if (inFolder && criteria.Nested)
    sql.Add(QStringLiteral(" AND m.folder_id IN (SELECT id FROM subtree)"));
  else if (inFolder)
    sql.Add(QStringLiteral(" AND m.folder_id = ?"), qlonglong(criteria.Folder));
  else if (!criteria.Nested)
    sql.Add(QStringLiteral(" AND 1 = 0"));  // the root itself holds no modules
  if (!criteria.NameText.isEmpty())
    sql.Match(QStringLiteral("m.name"), criteria.NameText, criteria.NameMode,
              criteria.NameCaseSensitive);
  if (criteria.DateFlag && criteria.DateValueKind != 0) {
    const QString column =
        criteria.DateSearchKind == 0 ? QStringLiteral("m.created") : QStringLiteral("m.modified");
    const QDateTime now = QDateTime::currentDateTime();
    double from = criteria.DateBeg, to = criteria.DateEnd;
    // Looking back reaches at most ten thousand years.
    constexpr int kMostMonths = 120000;
    constexpr qint64 kMostDays = 3660000;
    if ((criteria.DateValueKind == 2 && criteria.DateLastMonths < 0) ||
        (criteria.DateValueKind == 3 && criteria.DateLastDays < 0))
      Fail(QStringLiteral("The number of months or days to look back must not be negative"));
    if (criteria.DateValueKind == 2)
      from = OleFrom(now.addMonths(-std::min(criteria.DateLastMonths, kMostMonths))),
      to = OleFrom(now);
    if (criteria.DateValueKind == 3)
      from = OleFrom(now.addDays(-std::min<qint64>(criteria.DateLastDays, kMostDays))),
      to = OleFrom(now);
    // A range picked as days ends at midnight; it means the whole of its last day.
    const bool wholeLastDay = criteria.DateValueKind == 1 && to == std::floor(to);
    sql.Add(QStringLiteral(" AND %1 >= ?").arg(column), from)
        .Add(wholeLastDay ? QStringLiteral(" AND %1 < ?").arg(column)
                          : QStringLiteral(" AND %1 <= ?").arg(column),
             wholeLastDay ? to + 1 : to);
  }
  if (byContent)
    sql.Add(QStringLiteral(" AND ") + sql.ContainsBytes(QStringLiteral("m.data")),
            FEngine == TEngine::PostgreSQL ? criteria.Content.left(kServerNeedleBytes)
                                           : criteria.Content);
  for (const TProfileCondition& condition : criteria.Profile) sql.Condition(condition);
  if (criteria.ModuleKind >= 0 && criteria.ModuleKind <= 7)
    sql.Add(QStringLiteral(" AND m.kind = ?"), criteria.ModuleKind);
  if (!criteria.Key.isEmpty())
    sql.Add(QStringLiteral(" AND "))
        .Equals(QStringLiteral("m.module_key"), QStringLiteral("CAST(? AS TEXT)"), criteria.Key);
  sql.Add(QStringLiteral(" ORDER BY m.folder_id, m.name, m.id"));

  TQuery query(Db(), sql.Text);
  for (const QVariant& value : sql.Values) query.Bind(value);
  query.Run();
  std::vector<TModuleRow> rows;
  while (query.Next()) {
    if (contentHere) {
      const QByteArray data = query.Value(9).toByteArray();
      if (!HoldsBytes(data.constData(), static_cast<std::size_t>(data.size()), criteria.Content))
        continue;
    }
    rows.push_back(ModuleFrom(query));
  }
  return rows;
}

std::vector<TFolderRow> TStorageDb::SearchFolders(std::int64_t underId, int depth, double from,
                                                  double to, const QString& pattern) {
  CheckStoredText(pattern, "A search pattern");
  // Every folder is read from one snapshot: a folder whose parent another session moves
  // meanwhile is seen in one place, never in neither.
  const TSnapshot snapshot(Db(), FEngine);
  // Depth below `underId` follows from the depth of `underId` itself.
  const int baseDepth = underId > 0 ? static_cast<int>(FolderChain(underId).size()) : 0;
  const QRegularExpression matcher = FolderPattern(pattern);
  std::vector<TFolderRow> found;
  std::set<std::int64_t> seen{underId};
  std::vector<std::pair<std::int64_t, int>> pending{{underId, baseDepth}};
  while (!pending.empty()) {
    const auto [id, level] = pending.back();
    pending.pop_back();
    if (FFolderSearchStep) FFolderSearchStep(id);
    for (const TFolderRow& child : ChildFolders(id)) {
      if (!seen.insert(child.Id).second) continue;  // a damaged database's loop
      if (level + 1 == depth) {
        if (child.Modified >= from && child.Modified <= to && matcher.match(child.Name).hasMatch())
          found.push_back(child);
      } else if (level + 1 < depth) {
        pending.emplace_back(child.Id, level + 1);
      }
    }
  }
  return found;
}

QStringList TStorageDb::FolderKeys(std::int64_t folderId) {
  return SubtreeTexts(Db(), folderId, QStringLiteral("m.module_key"),
                      QStringLiteral("FROM modules m WHERE m.module_key <> ''"
                                     " AND m.folder_id IN (SELECT id FROM subtree)"));
}

QStringList TStorageDb::FolderProfileNames(std::int64_t folderId) {
  return SubtreeTexts(Db(), folderId, QStringLiteral("p.name"),
                      QStringLiteral("FROM profiles p JOIN modules m ON m.id = p.module_id"
                                     " WHERE m.folder_id IN (SELECT id FROM subtree)"));
}
