// What the tests of whole surface-test runs check: the ranges of a saved defect list, the
// lines of the log and the results of a chart page.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/chart/frPerformanceChart.h"
#include "tools/chart/uProfileData.h"
#include "tools/chart/ufPerfomanceChartSet.h"
#include "typelibs/DefListIntf.h"

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The first and last LBA of every item of a defect list file, read through the tools server.
inline Ranges DefectsIn(IKsDefectList* list) {
  Ranges ranges;
  LONG count = 0;
  OleCheck(list->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IDefectListItem> item;
    OleCheck(list->get_Defects(i, &item));
    std::int64_t first = 0, last = 0;
    OleCheck(item->get_LBA(&first));
    OleCheck(item->get_EndLBA(&last));
    ranges.emplace_back(first, last);
  }
  return ranges;
}

inline Ranges DefectsIn(const std::string& file) {
  ComPtr<IKsDefectList> list = CoKsDefectList::Create();
  OleCheck(list->LoadFromFile(BStr::FromUtf8(file)));
  return DefectsIn(list.Get());
}

// The expected lines appear in this order, each as the start of a logged line.
inline void ExpectLinesInOrder(const std::vector<std::string>& logged,
                               const std::vector<std::string>& expected) {
  auto at = logged.begin();
  for (const std::string& line : expected) {
    at =
        std::find_if(at, logged.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    if (at == logged.end()) {
      std::string all;
      for (const std::string& l : logged) all += l + "\n";
      ADD_FAILURE() << "missing in order: \"" << line << "\" in\n" << all;
      return;
    }
    ++at;
  }
}

// The "Results" of a chart page, by name; none for a page that does not exist.
inline std::map<std::u16string, std::string> ChartResults(TfrmPerfomanceChartSet& form, int page) {
  std::map<std::u16string, std::string> results;
  if (page < 0 || page >= form.Charts().Count()) return results;
  const TProfileData data = TProfileData::Read(form.Charts().Items(page).Frame->Profile());
  for (const TProfileCategory& category : data.Categories())
    if (category.Name == u"Results")
      for (const TProfileElem& elem : category.Elems) results[elem.Name] = elem.Value.ToString();
  return results;
}
