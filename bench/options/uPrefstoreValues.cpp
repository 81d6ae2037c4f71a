/*
 * Reads or writes one value in the settings server. Section and name are converted to BSTRs, and a
 * failing call is raised through OleCheck.
 */
#include "bench/options/uPrefstoreValues.h"

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

OleVariant ReadPrefValue(IPrefstoreObject* settings, std::u16string_view section,
                         std::u16string_view name, const OleVariant& defaultValue) {
  OleVariant result;
  OleCheck(settings->ReadValue(BStr(section).Get(), BStr(name).Get(), defaultValue, result.Out()));
  return result;
}

void WritePrefValue(IPrefstoreObject* settings, std::u16string_view section,
                    std::u16string_view name, const OleVariant& value) {
  OleCheck(settings->WriteValue(BStr(section).Get(), BStr(name).Get(), value));
}
