// What the resource database's search dialogs, request files and servers agree on.
#pragma once

// The most bytes a content search looks for: what the search dialog takes, a request file may
// carry and a server searches for.
constexpr int kMostSearchContentBytes = 64 * 1024;
