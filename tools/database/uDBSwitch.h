// A switch of database in the access settings of a database window, for both generations: the
// database the settings name now is opened, and when it cannot be, the settings go back to the
// database the window shows and it is opened again. What the settings keep for the next start is
// thus always the database the window shows.
#pragma once

#include <functional>
#include <string>

// What a switch does to the database and its settings.
struct TDBSwitchSteps {
  std::function<void()> Reopen;  // closes the database and opens it, raising when it cannot
  std::function<void(const std::u16string&)> PointAt;  // the settings name that database
  std::function<void()> Keep;                          // the settings are kept for later starts
};

// Opens `wanted`, the database the settings name after the user changed them; `shown` is the one
// open before. A failure to open `wanted` when it is another database raises, after `shown` was
// opened again and kept, why it failed and which database stays; any other failure raises as it
// came. True when another database is open now.
bool SwitchDatabase(const std::u16string& shown, const std::u16string& wanted,
                    const TDBSwitchSteps& steps);
