/*
 * Edits a profile's named parameters in a three-column grid. LoadProfile copies a table's names
 * and variant values into TProfileParamGrid, which shows each row as name, type text and value.
 * The add, edit and delete actions change that list through the edit dialog and then report
 * through OnChanged. ParamValueFromText turns typed text into a variant of the type ParamTypeOf
 * assigns, and the converters throw an exception that quotes bad text. Read-only mode hides the
 * toolbar and disables the actions.
 */
#include "tools/profiles/fmProfile.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/ssActions.h"
#include "common/ssComExt.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "common/uCommonLang.h"
#include "platform/win32/CodePage.h"
#include "tools/profiles/ufProfileEdit.h"

// The strings come from the module's own resources, by id.
std::u16string LoadProfileStringW(int id) { return LoadModuleStringW(OwnResourceModule, id); }

#define PROFILE_LANG_DEFINE_ACCESSOR(name, id) \
  std::u16string name() { return LoadProfileStringW(id); }
// The accessor list expands into one function per entry, each loading its string by id.
PROFILE_LANG_ACCESSORS(PROFILE_LANG_DEFINE_ACCESSOR)
#undef PROFILE_LANG_DEFINE_ACCESSOR

namespace {

std::string Quoted(const std::u16string& text) { return "'" + WideToUtf8(text) + "'"; }

// The class library's integer conversion: decimal with a sign, or hexadecimal after '$' or "0x".
std::int32_t TextToInteger(const std::u16string& text) {
  // The text is trimmed before any parsing.
  const std::string digits = Trim(WideToUtf8(text));
  const char* first = digits.data();
  const char* last = first + digits.size();
  int base = 10;
  // A '$' or "0x" prefix switches to base 16 and is skipped.
  if (digits.starts_with('$')) {
    base = 16, first += 1;
  } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16, first += 2;
  }
  // Text that is empty after the prefix is refused.
  bool ok = first != last;
  std::int32_t value = 0;
  if (ok && base == 16) {
    // Hex is parsed as unsigned 32-bit and then reinterpreted: "$FFFFFFFF" gives -1, and nine or
    // more significant digits overflow and fail.
    std::uint32_t bits = 0;
    const auto [end, error] = std::from_chars(first, last, bits, 16);
    // Trailing characters fail, so "12a" is refused.
    ok = error == std::errc() && end == last;
    value = static_cast<std::int32_t>(bits);
  } else if (ok) {
    // A leading '+' is skipped before parsing; the int32 range applies, so "2147483648" fails.
    const auto [end, error] = std::from_chars(*first == '+' ? first + 1 : first, last, value);
    ok = error == std::errc() && end == last;
  }
  if (!ok) throw Exception(Quoted(text) + " is not a valid integer value");
  return value;
}

double TextToReal(const std::u16string& text) {
  bool ok = false;
  // The text is trimmed; values Qt cannot parse set ok to false.
  const double value = QString::fromStdU16String(text).trimmed().toDouble(&ok);
  // Infinity and NaN are refused along with parse failures.
  if (!ok || !std::isfinite(value))
    throw Exception(Quoted(text) + " is not a valid floating point value");
  return value;
}

DATE TextToDate(const std::u16string& text) {
  try {
    // A failure of the variant conversion is rethrown with the quoted text.
    return OleVariant(text).ChangeType(VT_DATE).date;
  } catch (const std::exception&) {
    throw Exception(Quoted(text) + " is not a valid date");
  }
}

bool TextToLogical(const std::u16string& text) {
  const QString word = QString::fromStdU16String(text);
  // The comparison ignores case but does not trim, so " true" is refused.
  if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  throw Exception("\"" + WideToUtf8(text) + "\" is not logical value");
}

}  // namespace

// --- values ----------------------------------------------------------------------------------

TProfileParamType ParamTypeOf(const VARIANT& value) {
  // Only VT_I4 counts as an integer; any other type not listed is edited as a string.
  switch (value.vt) {
    case VT_I4: return ptInteger;
    case VT_R4:
    case VT_R8: return ptReal;
    case VT_DATE: return ptDate;
    case VT_BOOL: return ptLogical;
    default: return ptString;
  }
}

OleVariant ParamValueFromText(TProfileParamType type, const std::u16string& text) {
  switch (type) {
    case ptInteger: return OleVariant(TextToInteger(text));
    case ptReal: return OleVariant(TextToReal(text));
    case ptDate: return OleVariant::Date(TextToDate(text));
    case ptLogical: return OleVariant(TextToLogical(text));
    default: return OleVariant(text);
  }
}

std::u16string ParamEditText(const VARIANT& value) {
  // Edit text is plain decimal, so it parses back through TextToInteger.
  if (value.vt == VT_I4) return Utf8ToWide(std::to_string(value.lVal));
  return VarToDisplayW(value);
}

std::u16string ParamDisplayText(const VARIANT& value) {
  if (value.vt != VT_I4) return VarToDisplayW(value);
  char hex[16];
  // Display adds the unsigned hex form: -1 shows as "-1  (0xFFFFFFFF)".
  std::snprintf(hex, sizeof hex, "%X", static_cast<std::uint32_t>(value.lVal));
  return Utf8ToWide(std::to_string(value.lVal) + "  (0x" + hex + ")");
}

// --- TProfileParamGrid -----------------------------------------------------------------------

TProfileParamGrid::TProfileParamGrid(QTableWidget* grid) : TDBProfileGrid(grid, TOwnTexts{}) {
  // The grid is set up once the base has taken the table.
  InitGrid();
}

void TProfileParamGrid::FillHeader(QStringList& cells) {
  cells = {Q(lngPrfParameter()), Q(lngPrfType()), Q(lngPrfValue())};
}

void TProfileParamGrid::FillRow(int index, QStringList& cells) {
  const TDBProfileRecord& record = Items(index);
  cells = {QString::fromStdString(record.Name),
           QString::fromStdString(VarTypeToText(record.Value->Value)),
           Q(ParamDisplayText(record.Value->Value))};
}

// --- TframeProfile ---------------------------------------------------------------------------

TframeProfile::TframeProfile(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("frameProfile"));
  sgProfile = new QTableWidget(0, 3, this);
  sgProfile->setObjectName(QStringLiteral("sgProfile"));
  sgProfile->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgProfile->setSelectionMode(QAbstractItemView::SingleSelection);
  sgProfile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgProfile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sgProfile->verticalHeader()->hide();
  // Row height is 22 px at 96 dpi, scaled to the screen: 144 dpi gives 33.
  sgProfile->verticalHeader()->setDefaultSectionSize(
      static_cast<int>(std::lround(22.0 * logicalDpiY() / 96)));
  sgProfile->horizontalHeader()->setHighlightSections(false);
  sgProfile->horizontalHeader()->setStretchLastSection(true);
  sgProfile->setColumnWidth(0, 160);
  sgProfile->setColumnWidth(1, 90);
  FList = std::make_unique<TProfileParamGrid>(sgProfile);

  // Each action is also stored in its member pointer for the toolbar and UpdateActions.
  AddActions(*this, {},
             {
                 {"actAdd", Q(lngPrfAdd()), QKeySequence(), kNoActionIcon,
                  [this] { AddParameter(); }, &actAdd},
                 {"actEdit", Q(lngPrfEdit()), QKeySequence(), kNoActionIcon,
                  [this] { EditParameter(); }, &actEdit},
                 {"actDel", Q(lngPrfDelete()), QKeySequence(), kNoActionIcon,
                  [this] { DeleteParameter(); }, &actDel},
             });

  tbProfile = new QToolBar(this);
  tbProfile->setObjectName(QStringLiteral("tbProfile"));
  tbProfile->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tbProfile->addActions({actAdd, actEdit, actDel});
  // The grid's context menu offers the same three actions.
  sgProfile->setContextMenuPolicy(Qt::ActionsContextMenu);
  sgProfile->addActions({actAdd, actEdit, actDel});
  // Changing the current cell re-evaluates the actions.
  connect(sgProfile, &QTableWidget::currentCellChanged, this, [this] { UpdateActions(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(tbProfile);
  layout->addWidget(sgProfile);
  UpdateActions();
}

TframeProfile::~TframeProfile() = default;

void TframeProfile::LoadProfile(IVBTable* table) {
  // Read whole first: a table that fails half way leaves the grid as it was.
  LONG count = 0;
  OleCheck(table->get_Count(&count));
  std::vector<std::pair<std::u16string, OleVariant>> entries;
  for (LONG i = 0; i < count; ++i) {
    BStr name;
    OleCheck(table->get_Names(i, &name));
    OleVariant value;
    OleCheck(table->get_Values(i, &value));
    entries.emplace_back(name.Wide(), std::move(value));
  }
  // The list is cleared and refilled within one update bracket.
  FList->BeginUpdate();
  FList->Clear();
  for (const auto& [name, value] : entries) FList->AddParam(name, value);
  FList->EndUpdate();
  UpdateActions();
}

void TframeProfile::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  // A table that cannot change offers no commands.
  tbProfile->setVisible(!readOnly);
  UpdateActions();
}

void TframeProfile::UpdateActions() {
  // Edit and Delete need at least one row; all three actions are off in read-only mode.
  const bool hasRow = FList->Count() > 0;
  actAdd->setEnabled(!FReadOnly);
  actEdit->setEnabled(!FReadOnly && hasRow);
  actDel->setEnabled(!FReadOnly && hasRow);
}

void TframeProfile::Changed() {
  UpdateActions();
  if (OnChanged) OnChanged();
}

void TframeProfile::AddParameter() {
  if (FReadOnly) return;
  // A new parameter starts as an empty string, so its type is string until the dialog changes it.
  auto value = std::make_unique<TDBProfileValue>(TDBProfileValue{OleVariant(u"")});
  TDBProfileRecord record{};
  record.Value = value.get();
  // Index -1 tells the dialog that the record is new.
  if (!ExecuteProfileEdit(Q(lngPrfParameterAddition()), *FList, record, -1)) return;
  const int index = FList->AddRecord(&record);
  value.release();  // the list owns it now
  FList->SetCurrentIndex(index);
  Changed();
}

void TframeProfile::EditParameter() {
  if (FReadOnly || FList->CurrentIndex() < 0) return;
  TDBProfileRecord record{};
  FList->GetCurrent(&record);
  // The current index is passed so the dialog knows which record is being edited.
  if (!ExecuteProfileEdit(Q(lngPrfParameterEditing()), *FList, record, FList->CurrentIndex()))
    return;
  FList->SetCurrent(&record);
  Changed();
}

void TframeProfile::DeleteParameter() {
  if (FReadOnly || FList->CurrentIndex() < 0) return;
  // Deleting changes the row count, so Changed refreshes the actions.
  FList->DeleteCurrent();
  Changed();
}
