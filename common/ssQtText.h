#pragma once

// The suite's strings as Qt's: UTF-16 from the platform layer, UTF-8 from everywhere else.

#include <QString>

#include <string>

inline QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
inline QString Q(const std::string& text) { return QString::fromStdString(text); }
