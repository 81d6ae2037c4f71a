// The gate every open of a file's bytes by name in the process passes through, and the files
// that database sessions of the process hold. SQLite's locks are POSIX record locks, which the
// close of any descriptor of a file in the process drops: a file that a session holds is read
// through the one descriptor the gate keeps for it, never opened and closed beside it; it is not
// opened for writing; and no session comes into a file while an open beside it is under way.
// Files are known by device and inode, whatever path, link or second name reaches them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <compare>
#include <functional>
#include <string>

// A file as the system tells it apart.
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  auto operator<=>(const TFileIdentity&) const = default;
};

// What an open for reading does with a file that a session of this process holds.
enum class THeldFile {
  Share,   // reads it through the gate's descriptor of it
  Refuse,  // opens nothing: Held() tells why
};

// A descriptor that GateOpen gave. Where the file is held by a session, the descriptor is the
// gate's own, lent to one user at a time (its position set to the start, blocking reads): the
// caller may read and seek it, and never closes it. Otherwise it is the caller's own, closed with
// the object.
class TGateFile {
 public:
  TGateFile() = default;
  ~TGateFile();
  TGateFile(TGateFile&& other) noexcept;
  TGateFile& operator=(TGateFile&& other) noexcept;
  TGateFile(const TGateFile&) = delete;
  TGateFile& operator=(const TGateFile&) = delete;

  int Get() const noexcept { return FFd; }
  bool Valid() const noexcept { return FFd >= 0; }
  // The errno value of a failed open; EBUSY where the file is held and was not to be opened so.
  int Error() const noexcept { return FError; }
  // A session of this process holds the file.
  bool Held() const noexcept { return FHeld; }
  // Ends the use now: the errno value of a failing close of an own descriptor, else 0.
  int Close() noexcept;

 private:
  friend TGateFile GateOpen(const std::string&, int, mode_t, THeldFile);
  void Release() noexcept;

  int FFd = -1;
  int FError = 0;
  bool FHeld = false;
  bool FCounted = false;  // an own descriptor of a regular file, counted beside the sessions
  TFileIdentity FIdentity;
};

// Opens `path` as open(2) opens it with `flags` (and `mode` where it is made). A write open of a
// held file, or any open of it with THeldFile::Refuse, opens nothing (Held(), Error() EBUSY).
TGateFile GateOpen(const std::string& path, int flags, mode_t mode = 0666,
                   THeldFile held = THeldFile::Share);

// Whether a session of this process holds the file `path` reaches; nothing is opened.
bool HeldBySession(const std::string& path);

// The hold of a database file by a session of this process, from before the session opens it
// until after its connections are closed.
class TFileHold {
 public:
  // Holds the existing file `path`. `first` runs when no other session holds it, and no other
  // thread opens it meanwhile; opens beside it under way are waited for up to `wait`, then `busy`
  // runs (it raises). `first` may raise: nothing is held then. Raises EOSError naming `path`
  // where it cannot be reached.
  TFileHold(const std::string& path, const std::function<void()>& first,
            std::chrono::milliseconds wait, const std::function<void()>& busy);
  ~TFileHold();
  TFileHold(const TFileHold&) = delete;
  TFileHold& operator=(const TFileHold&) = delete;

  const TFileIdentity& Identity() const noexcept { return FIdentity; }
  // The path through which the first of the sessions that hold the file now came in.
  const std::string& FirstName() const noexcept { return FFirstName; }

 private:
  TFileIdentity FIdentity;
  std::string FFirstName;
};
