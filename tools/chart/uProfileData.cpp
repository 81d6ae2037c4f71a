/*
 * Copies a profile reached through COM into plain categories and elements, renders that copy as
 * aligned text, and writes a chart's description into a profile's "Base" category. Read walks the
 * categories by index and each category's table by index. OleCheck turns any failing call into an
 * exception, so Read returns a copy only when every call has succeeded.
 */
#include "tools/chart/uProfileData.h"

#include <algorithm>

#include "common/ssComExt.h"
#include "common/ssStrProcs.h"
#include "common/ssStrProcsExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/chart/uPerfChartModel.h"

std::u16string TProfileElem::DisplayText() const { return VarToDisplayW(Value); }

TProfileData TProfileData::Read(IVBProfile* profile) {
  TProfileData data;
  LONG categories = 0;
  OleCheck(profile->get_Count(&categories));
  for (LONG i = 0; i < categories; ++i) {
    TProfileCategory category;
    BStr name;
    OleCheck(profile->get_Names(i, &name));
    category.Name = std::u16string(name.View());
    ComPtr<IVBTable> table;
    OleCheck(profile->get_Items(i, &table));
    LONG elems = 0;
    OleCheck(table->get_Count(&elems));
    for (LONG j = 0; j < elems; ++j) {
      TProfileElem elem;
      BStr elemName;
      OleCheck(table->get_Names(j, &elemName));
      elem.Name = std::u16string(elemName.View());
      // The variant is written straight into the element's own value.
      OleCheck(table->get_Values(j, elem.Value.Out()));
      category.Elems.push_back(std::move(elem));
    }
    data.FCategories.push_back(std::move(category));
  }
  return data;
}

std::u16string TProfileData::Text() const {
  // The longest trimmed element name across all categories sets the column that every value lines
  // up behind.
  std::size_t width = 0;
  for (const TProfileCategory& category : FCategories)
    for (const TProfileElem& elem : category.Elems)
      width = std::max(width, TrimW(elem.Name).size());
  std::u16string text;
  const auto addLine = [&text](const std::u16string& line) {
    // CRLF goes between lines only, with none after the last.
    if (!text.empty()) text += u"\r\n";
    text += line;
  };
  for (const TProfileCategory& category : FCategories) {
    addLine(category.Name);
    for (const TProfileElem& elem : category.Elems) {
      std::u16string name = TrimW(elem.Name);
      // Only pads, since no trimmed name is longer than width: "Ab" with width 4 becomes "Ab..",
      // and its line " Ab.....value".
      name.resize(width, u'.');
      addLine(u" " + name + u"..." + elem.DisplayText());
    }
  }
  return text;
}

void SetChartBaseCategory(IVBProfile* profile, const TPerfChartModel& model) {
  // Numbers are stored as their grouped decimal text, not as numbers.
  const auto grouped = [](std::int64_t value) {
    return OleVariant(Utf8ToUtf16(IntToGroupedStr(value)));
  };
  const TStatDataInfo& info = model.Info();
  ComPtr<IVBTable> base;
  OleCheck(profile->get_Categorirs(BStr(u"Base"), &base));
  OleCheck(base->SetEntry(BStr(u"Test name"), OleVariant(info.TestName)));
  OleCheck(base->SetEntry(BStr(u"Start LBA"), grouped(info.BegLBA)));
  OleCheck(base->SetEntry(BStr(u"Final LBA"), grouped(info.EndLBA)));
  OleCheck(base->SetEntry(BStr(u"Sector count"), grouped(info.CmdSize)));
  // "Type" holds the unit title, which is empty for a chart with no rate kind. "Points" holds the
  // number of points drawn so far.
  OleCheck(base->SetEntry(BStr(u"Type"), OleVariant(model.UnitTitle())));
  OleCheck(
      base->SetEntry(BStr(u"Points"), grouped(static_cast<std::int64_t>(model.Series().size()))));
}
