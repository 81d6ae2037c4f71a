// The report server's texts, read by number (1000 to 1086) from its own string table.
#pragma once

#include <QString>
#include <string>

std::u16string FolioTextW(int id);
inline QString FolioText(int id) { return QString::fromStdU16String(FolioTextW(id)); }
