#include "tools/defects/uDefEditCells.h"

#include <algorithm>
#include <tuple>

#include "common/ssComExt.h"
#include "common/uCommonLang.h"
#include "platform/win32/CodePage.h"
#include "tools/defects/ufDefectsAttrEdit.h"

namespace {

constexpr int kAttrColumn = 4;

template <class T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsIntegerType(VARTYPE type) {
  return type == VT_I1 || type == VT_UI1 || type == VT_I2 || type == VT_UI2 || type == VT_I4 ||
         type == VT_UI4 || type == VT_INT || type == VT_UINT;
}

// The value of an integer Variant; with `asUnsigned`, its bits read as an unsigned number of
// the Variant's width.
std::int64_t IntegerValue(const OleVariant& value, bool asUnsigned) {
  const std::int64_t number = value.ToInt64();
  if (!asUnsigned) return number;
  switch (value.vt) {
    case VT_I1:
    case VT_UI1: return static_cast<std::uint8_t>(number);
    case VT_I2:
    case VT_UI2: return static_cast<std::uint16_t>(number);
    default: return static_cast<std::uint32_t>(number);
  }
}

std::u16string Blanks(int count) {
  return std::u16string(static_cast<std::size_t>(std::max(count, 0)), u' ');
}

// The class library's trim: every character up to 32 goes at both ends.
std::u16string TrimText(const std::u16string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return text.substr(first, last - first);
}

std::u16string FitField(const std::u16string& text, TTextAlign align, int width) {
  std::u16string field = TrimText(text);
  const int missing = width - static_cast<int>(field.size());
  switch (align) {
    case TTextAlign::Right: return Blanks(missing) + field;
    case TTextAlign::Center: return Blanks(missing / 2) + field + Blanks(missing - missing / 2);
    default:
      if (missing < 0) field.resize(static_cast<std::size_t>(width));
      return field + Blanks(missing);
  }
}

}  // namespace

std::u16string DefectNumberText(std::int64_t value, bool hex) {
  if (!hex) return Utf8ToWide(IntToGroupedStr(value));
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string digits;
  std::uint64_t rest = magnitude;
  do {
    digits.insert(digits.begin(), kDigits[rest & 0xF]);
    rest >>= 4;
  } while (rest != 0);
  return value < 0 ? u"-" + digits : digits;
}

std::vector<TDefectColumn> DefectColumns(const TDefectList& list, int viewMode) {
  std::vector<TDefectColumn> columns;
  if (viewMode == vmNone) return columns;
  columns.push_back({u"NN", TTextAlign::Right, 100});
  if (viewMode == vmLBA) {
    columns.push_back({lngInitLBA(), TTextAlign::Right, 100});
    columns.push_back({lngFinLBA(), TTextAlign::Right, 100});
    if (list.Version == 2 || list.Version == 3)
      columns.push_back({lngNum(), TTextAlign::Right, 100});
  } else {
    columns.push_back({lngCylinder_10155(), TTextAlign::Right, 100});
    columns.push_back({lngHead_10156(), TTextAlign::Right, 60});
    columns.push_back(
        {viewMode == vmPCHS ? lngSector_10157() : u"Byte From Index", TTextAlign::Right, 100});
  }
  for (const auto& attr : list.Attribs()) {
    const bool number =
        attr->AttrType == VT_I2 || attr->AttrType == VT_I4 || (attr->Options & doArrayAsInt64) != 0;
    columns.push_back({attr->Name, number ? TTextAlign::Right : TTextAlign::Left, 100});
  }
  return columns;
}

std::u16string TDefectCells::Num(std::int64_t value) const {
  return DefectNumberText(value, FHexView);
}

std::u16string TDefectCells::Text(const TDefectListItem& item, int column) const {
  const auto dec = [](std::int64_t value) { return DefectNumberText(value, false); };
  if (column >= kAttrColumn) return AttrText(item, column - kAttrColumn);
  switch (item.Kind) {
    case DIK_LBA:
      switch (column) {
        case 0: return dec(std::int64_t{item.Index} + 1);
        case 1: return Num(item.LBA);
        case 2: return Num(item.EndLBA);
        default: return Num(item.LbaCount());
      }
    case DIK_CYL:
      switch (column) {
        case 0: return dec(std::int64_t{item.Index} + 1);
        case 1: return dec(item.Cylinder);
        case 2: return u"Cyl";
        default: return {};
      }
    default:
      switch (column) {
        case 0: return Num(std::int64_t{item.Index} + 1);
        case 1: return Num(item.Cylinder);
        case 2: return Num(item.Head);
        default: return item.Kind == DIK_TRACK ? u"Track" : Num(item.Sector);
      }
  }
}

std::u16string TDefectCells::AttrText(const TDefectListItem& item, int index) const {
  if (index >= item.AttrCount() || index >= FList.Attribs().Count()) return {};
  const OleVariant value = item.GetAttr(index);
  const TDefectListAttr& attr = *FList.Attribs().GetItem(index);
  if (value.IsNull()) return {};
  if ((attr.Options & doArrayAsInt64) != 0 && value.IsArray()) return Num(AttrInt64(value));
  if (IsIntegerType(value.vt)) return Num(IntegerValue(value, (attr.Options & doUnsigned) != 0));
  return VarToDisplayW(value);
}

int TDefectCells::Compare(const TDefectListItem& a, const TDefectListItem& b, int column) const {
  const bool lba = a.Kind == DIK_LBA;
  const auto chs = [](const TDefectListItem& item) {
    return std::tuple(item.Cylinder, item.Head, item.Sector);
  };
  switch (column) {
    case 0: return Order(a.Index, b.Index);
    case 1: return lba ? Order(a.LBA, b.LBA) : Order(chs(a), chs(b));
    case 2:
      return lba ? Order(a.EndLBA, b.EndLBA)
                 : Order(std::tuple(a.Head, a.Cylinder, a.Sector),
                         std::tuple(b.Head, b.Cylinder, b.Sector));
    case 3: return lba ? Order(a.LbaCount(), b.LbaCount()) : Order(a.Sector, b.Sector);
    default: break;
  }
  const int index = column - kAttrColumn;
  if (index < a.AttrCount() && index < b.AttrCount()) {
    const OleVariant left = a.GetAttr(index), right = b.GetAttr(index);
    // Values that cannot be compared count as equal.
    switch (VarCmp(&left, &right, 0, 0)) {
      case VARCMP_LT: return -1;
      case VARCMP_GT: return 1;
      default: break;
    }
  }
  return lba ? Order(a.LBA, b.LBA) : Order(chs(a), chs(b));
}

std::vector<std::u16string> DefectTextLines(
    const std::vector<TDefectColumn>& columns, int rowCount,
    const std::function<std::u16string(int row, int column)>& cell) {
  const auto line = [&](const std::function<std::u16string(int column)>& text) {
    std::u16string result;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) result += u" : ";
      result += FitField(text(static_cast<int>(i)), columns[i].Align, columns[i].Width / 6);
    }
    return result;
  };
  const std::u16string header =
      line([&](int column) { return columns[static_cast<std::size_t>(column)].Caption; });
  const std::u16string dashes(header.size(), u'-');
  std::vector<std::u16string> lines{dashes, header, dashes};
  lines.reserve(static_cast<std::size_t>(rowCount) + 4);
  for (int row = 0; row < rowCount; ++row)
    lines.push_back(line([&](int column) { return cell(row, column); }));
  lines.push_back(dashes);
  return lines;
}
