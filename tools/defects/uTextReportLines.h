// Lines into a text report object of the report server (ITextReport), which a host hands in
// already initialised, and its preview.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct IDispatch;

// The first `headerLines` lines go into the page header, which repeats on every page; the
// others are ordinary report lines. Raises when the object is no text report.
void AddTextReportLines(IDispatch* report, const std::vector<std::u16string>& lines, std::size_t headerLines);
// Opens the report's preview, from which the user prints or saves.
void ShowTextReport(IDispatch* report);
