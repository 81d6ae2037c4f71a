// The plain copy of a profile that the profile view shows: categories in profile order, each
// with its elements in table order; and the text of the whole profile for the clipboard.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "typelibs/CollectionLib.h"

struct TProfileElem {
  std::u16string Name;
  OleVariant Value;

  // The value as the user sees it.
  std::u16string DisplayText() const;
};

struct TProfileCategory {
  std::u16string Name;
  std::vector<TProfileElem> Elems;
};

class TProfileData {
 public:
  // Reads every category and element of the profile; a failing read raises.
  static TProfileData Read(IVBProfile* profile);

  const std::vector<TProfileCategory>& Categories() const { return FCategories; }
  // One line per category and after it one line per element: a blank, the trimmed name
  // padded with "." to the longest element name, "..." and the value's display text.
  std::u16string Text() const;

 private:
  std::vector<TProfileCategory> FCategories;
};

class TPerfChartModel;
// Sets the category "Base" of a page's profile copy to the description of the model's chart.
void SetChartBaseCategory(IVBProfile* profile, const TPerfChartModel& model);
