#include "tools/chart/uChartFile.h"

#include "common/ssStrProcs.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/ArborLib.h"

namespace {

constexpr char16_t kInfoNode[] = u"Profile";
constexpr char16_t kProfileNode[] = u"ProfileExt";
constexpr char16_t kDataNode[] = u"Data";
constexpr char16_t kValuesName[] = u"Values";
// A point that starts a line after a gap carries a third number, 1; readers that take the first
// two draw the line across the gap, as charts did before they had gaps.
constexpr LONG kAfterGap = 1;
// A chart keeps at most kArborArrayLimit points of three items and 24 bytes each, behind the
// test's description and the drive's profile: about 200,000 items and 2 MB at the most.
constexpr TArborLoadLimits kChartLoadLimits{16 << 20, 1 << 20};

void Put(IArborData* doc, const char16_t* node, const char16_t* name, const OleVariant& value) {
  OleCheck(doc->SetValue(BStr(node), BStr(name), value));
}

OleVariant Get(IArborData* doc, const char16_t* node, const char16_t* name, const OleVariant& def) {
  OleVariant value;
  OleCheck(doc->GetValue(BStr(node), BStr(name), def, value.Out()));
  return value;
}

// A 64-bit LBA is kept as two 32-bit values, the low half under `name`, the high under name+"Ext".
void PutLBA(IArborData* doc, const char16_t* name, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  Put(doc, kInfoNode, name, OleVariant(static_cast<LONG>(static_cast<std::uint32_t>(bits))));
  Put(doc, kInfoNode, (std::u16string(name) + u"Ext").c_str(),
      OleVariant(static_cast<LONG>(static_cast<std::uint32_t>(bits >> 32))));
}

std::int64_t GetLBA(IArborData* doc, const char16_t* name) {
  const auto low =
      static_cast<std::uint32_t>(Get(doc, kInfoNode, name, OleVariant(LONG(0))).ToInt());
  const auto high = static_cast<std::uint32_t>(
      Get(doc, kInfoNode, (std::u16string(name) + u"Ext").c_str(), OleVariant(LONG(0))).ToInt());
  return static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
}

[[noreturn]] void RaiseDamaged(const std::u16string& fileName, const std::string& damage) {
  throw Exception("Chart file \"" + WideToUtf8(fileName) + "\" is damaged: " + damage);
}

// The description as a drive can have it: each LBA within a drive, the range in order (as a
// chart takes it, a last LBA just before the first is a range of no sectors).
void CheckDescription(const TStatDataInfo& info, const std::u16string& fileName) {
  if (const std::string refusal = DescriptionRefusal(info); !refusal.empty())
    RaiseDamaged(fileName, refusal);
  if (info.EndLBA + 1 < info.BegLBA)
    RaiseDamaged(fileName, "the test's range " + IntToGroupedStr(info.BegLBA) + " - " +
                               IntToGroupedStr(info.EndLBA) + " ends before it begins");
}

std::vector<TChartPoint> ReadPoints(const OleVariant& values, const std::u16string& fileName) {
  std::vector<TChartPoint> points;
  if (!values.IsArray()) return points;
  const LONG low = values.ArrayLowBound(), high = values.ArrayHighBound();
  for (LONG i = low; i <= high; ++i) {
    try {
      const OleVariant element = values.ArrayGet(i);
      const LONG first = element.ArrayLowBound();
      const LONG last = element.ArrayHighBound();
      if (last < first + 1) throw Exception("fewer than two numbers");
      const bool afterGap = last >= first + 2 && element.ArrayGet(first + 2).ToInt() == kAfterGap;
      const TChartPoint point{element.ArrayGet(first).ToDouble(),
                              element.ArrayGet(first + 1).ToDouble(), false, afterGap};
      if (const std::string refusal = PointRefusal(point.X, point.Y); !refusal.empty())
        throw Exception(refusal);
      points.push_back(point);
    } catch (const std::exception& e) {
      RaiseDamaged(fileName, "point " + std::to_string(i - low) + ": " + e.what());
    }
  }
  return points;
}

// A chart file without its points: the test's description and the drive's profile.
ComPtr<IArborData> DescriptionDocument(const TStatDataInfo& info, IVBProfile* profile) {
  ComPtr<IArborData> doc = CoArborData::Create();
  Put(doc.Get(), kInfoNode, u"TestName", OleVariant(info.TestName));
  PutLBA(doc.Get(), u"BegLBA", info.BegLBA);
  PutLBA(doc.Get(), u"EndLBA", info.EndLBA);
  PutLBA(doc.Get(), u"MaxLBA", info.MaxLBA);
  Put(doc.Get(), kInfoNode, u"Size", OleVariant(static_cast<LONG>(info.CmdSize)));
  Put(doc.Get(), kInfoNode, u"ProcessKind", OleVariant(static_cast<LONG>(info.ProcessKind)));
  OleCheck(profile->SaveToStorage(doc.Get(), BStr(kProfileNode)));
  return doc;
}

}  // namespace

TUnkeptText UnkeptInChartFile(const TStatDataInfo& info, IVBProfile* profile) {
  TUnkeptText unkept;
  unkept.CheckDocument(*DescriptionDocument(info, profile));
  return unkept;
}

void SaveChartFile(const std::u16string& fileName, const TStatDataInfo& info,
                   const std::vector<TChartPoint>& points, IVBProfile* profile) {
  ComPtr<IArborData> doc = DescriptionDocument(info, profile);
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(points.size()));
  if (!array) throw std::bad_alloc();
  OleVariant values = OleVariant::AdoptArray(array);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TChartPoint& p = points[i];
    values.ArrayPut(
        static_cast<LONG>(i),
        p.AfterGap ? OleVariant::ArrayOf({OleVariant(p.X), OleVariant(p.Y), OleVariant(kAfterGap)})
                   : OleVariant::ArrayOf({OleVariant(p.X), OleVariant(p.Y)}));
  }
  Put(doc.Get(), kDataNode, kValuesName, values);

  OleCheck(doc->SaveToFile(BStr(fileName), VARIANT_TRUE));
}

TChartFileData LoadChartFile(const std::u16string& fileName, IVBProfile* profile) {
  ComPtr<IArborData> doc = CoArborData::Create(kChartLoadLimits);
  OleCheck(doc->LoadFromFile(BStr(fileName)));
  TChartFileData data;
  TStatDataInfo& info = data.Info;
  info.TestName = Get(doc.Get(), kInfoNode, u"TestName", OleVariant(u"")).ToWide();
  info.BegLBA = GetLBA(doc.Get(), u"BegLBA");
  info.EndLBA = GetLBA(doc.Get(), u"EndLBA");
  info.MaxLBA = GetLBA(doc.Get(), u"MaxLBA");
  if (info.MaxLBA == 0) info.MaxLBA = info.EndLBA;  // files that predate the drive's size
  info.CmdSize = Get(doc.Get(), kInfoNode, u"Size", OleVariant(LONG(0))).ToInt();
  info.ProcessKind =
      static_cast<BYTE>(Get(doc.Get(), kInfoNode, u"ProcessKind", OleVariant(LONG(0))).ToInt());
  info.Reversed = false;
  CheckDescription(info, fileName);
  data.Points = ReadPoints(Get(doc.Get(), kDataNode, kValuesName, OleVariant(LONG(0))), fileName);
  OleCheck(profile->LoadFromStorage(doc.Get(), BStr(kProfileNode)));
  return data;
}
