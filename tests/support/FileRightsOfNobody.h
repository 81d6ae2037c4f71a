// A test's way to open files as a user without rights would, also when the tests run as root
// (CI does), whose rights override every file's permissions.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

// While it lives, this thread opens files as the user "nobody" would: for root, the thread's
// file-system user id becomes nobody's, which also drops the capabilities that override file
// permissions, for this thread alone (the kernel keeps that id per thread); its end gives them
// back. A test process that is not root keeps its own rights, which a file's permissions
// already bind.
class TFileRightsOfNobody {
 public:
  TFileRightsOfNobody() {
    if (geteuid() == 0) {
      FPrevious = static_cast<uid_t>(setfsuid(kNobody));
      FDropped = static_cast<uid_t>(setfsuid(kUnchanged)) == kNobody;
    }
  }
  ~TFileRightsOfNobody() {
    if (FDropped) setfsuid(FPrevious);
  }
  TFileRightsOfNobody(const TFileRightsOfNobody&) = delete;
  TFileRightsOfNobody& operator=(const TFileRightsOfNobody&) = delete;

  // False when root's rights could not be dropped (the process may not change its ids).
  bool Held() const { return geteuid() != 0 || FDropped; }

 private:
  static constexpr uid_t kNobody = 65534;
  static constexpr uid_t kUnchanged = static_cast<uid_t>(-1);  // asks for the id alone
  uid_t FPrevious = 0;
  bool FDropped = false;
};
