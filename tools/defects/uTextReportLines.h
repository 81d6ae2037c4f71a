// Lines into a text report object of the report server (ITextReport) that a host hands in,
// and its preview.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "typelibs/FolioLib.h"

// The host's object as a text report; raises the interface's cast error when it is none.
ComPtr<ITextReport> AsTextReport(IDispatch* report);
// The first `headerLines` lines go into the page header, which repeats on every page; the
// others are ordinary report lines.
void AddTextReportLines(ITextReport& report, const std::vector<std::u16string>& lines,
                        std::size_t headerLines);
