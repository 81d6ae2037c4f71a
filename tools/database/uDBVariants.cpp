#include "tools/database/uDBVariants.h"

#include <QDate>

#include "platform/com/ErrorInfo.h"
#include "typelibs/CollectionLib.h"

std::vector<OleVariant> CollectionItems(IDispatch* collection) {
  std::vector<OleVariant> items;
  if (!collection) return items;
  ComPtr<IVBCollection> list;
  OleCheck(collection->QueryInterface(IidOf<IVBCollection>(), list.AsOut()));
  LONG count = 0;
  OleCheck(list->get_Count(&count));
  items.resize(static_cast<std::size_t>(std::max<LONG>(count, 0)));
  for (LONG i = 0; i < count; ++i) OleCheck(list->get_Items(i, items[static_cast<std::size_t>(i)].Out()));
  return items;
}

std::vector<OleVariant> ArrayItems(const OleVariant& array) {
  std::vector<OleVariant> items;
  if (!array.IsArray()) return items;
  for (LONG i = array.ArrayLowBound(), high = array.ArrayHighBound(); i <= high; ++i) items.push_back(array.ArrayGet(i));
  return items;
}

DATE DateOfToday() { return static_cast<DATE>(QDate(1899, 12, 30).daysTo(QDate::currentDate())); }
