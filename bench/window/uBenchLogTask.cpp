#include "bench/window/uBenchLogTask.h"

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

std::string TBenchLogTask::GetLogFolder() {
  BStr folder;
  OleCheck(FProfile.get_DirReports(&folder));
  return folder.Utf8();
}
