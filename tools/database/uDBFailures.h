// The text a database window shows for a failed request to the database server. The server's
// own messages name what failed and why; an SQL engine's raw text ("NOT NULL constraint failed:
// modules.data", "duplicate key value violates unique constraint ...") names tables and columns
// the user never sees, so it is replaced by what it means for the user, after the server's own
// account of what failed when the server gave one.
#pragma once

#include <exception>
#include <string>
#include <string_view>

std::u16string DBFailureText(std::u16string_view message);
std::u16string DBFailureText(const std::exception& error);

// Shows the failure as an error message, below the heading when one is given.
void ShowDBFailure(const std::exception& error, const std::u16string& heading = {});
