// Whether a name a user typed shows anything: the check every name entry makes, so that no
// nameless row appears in a list.
#pragma once

#include <string_view>

// True when the text holds no visible character: it is empty, or white space, controls, format
// characters (zero-width space and joiners, byte order mark, soft hyphen, direction marks) and
// code points that fonts show as nothing are all it holds.
bool ShowsNothing(std::u16string_view text);
