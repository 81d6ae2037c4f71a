// The sample hex-editor plug-ins: a whole-data plug-in that reads the data and changes nothing,
// a selection-only plug-in that inverts the selected bytes, and one that always fails. The
// server registers them under the plug-in key in category "Samples" as well as a COM server.
#pragma once

#include "platform/com/ComApi.h"

inline constexpr CLSID CLASS_HexSampleSummary = MakeGuid("{5B1D6C40-2E7A-4F31-9C55-0A8B7E3D1F01}");
inline constexpr CLSID CLASS_HexSampleInvert = MakeGuid("{5B1D6C40-2E7A-4F31-9C55-0A8B7E3D1F02}");
inline constexpr CLSID CLASS_HexSampleFailing = MakeGuid("{5B1D6C40-2E7A-4F31-9C55-0A8B7E3D1F03}");
inline constexpr const char* kHexSampleCategory = "Samples";
