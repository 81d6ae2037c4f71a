// Chart files (".csd"): a chart's description, its profile and its points in a compressed
// tree-store document.
#pragma once

#include <string>
#include <vector>

#include "tools/chart/uPerfChartModel.h"
#include "tools/foundation/uUnkeptText.h"
#include "typelibs/CollectionLib.h"

struct TChartFileData {
  TStatDataInfo Info;
  std::vector<TChartPoint> Points;
};

// Writes the file through the tree store, which replaces an existing file only once the new
// one is complete. `profile` is written as it stands; the caller holds its lock.
void SaveChartFile(const std::u16string& fileName, const TStatDataInfo& info,
                   const std::vector<TChartPoint>& points, IVBProfile* profile);

// What of the test's description and the drive's profile the file cannot keep (the points are
// numbers); the caller holds the profile's lock.
TUnkeptText UnkeptInChartFile(const TStatDataInfo& info, IVBProfile* profile);

// Reads a whole chart file, its profile into `profile` (a fresh object the caller adopts only
// when this returns). Missing values read as their defaults; a file that is no tree-store
// document or whose points are damaged raises Exception. Points carry no error flag; a
// point that starts a line after a gap is marked so.
TChartFileData LoadChartFile(const std::u16string& fileName, IVBProfile* profile);
