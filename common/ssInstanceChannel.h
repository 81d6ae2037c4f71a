// The channel through which a later instance of a program asks the first one to bring its
// window to the front: a local socket in the user's runtime folder named after the instance
// guard. Window handles name windows of one process only, so the handle the guard publishes
// cannot be used from another process; the channel carries the request instead.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/Types.h"

class QLocalServer;

// The first instance's side: listens while it lives and, on a request, brings the window to the
// front. Needs the application's event loop.
class TInstanceChannel {
 public:
  TInstanceChannel(const std::string& name, HWND window);
  ~TInstanceChannel();
  TInstanceChannel(const TInstanceChannel&) = delete;
  TInstanceChannel& operator=(const TInstanceChannel&) = delete;

 private:
  void Accept();

  std::string FName;
  HWND FWindow;
  std::unique_ptr<QLocalServer> FServer;
};

// A later instance's side: true once the first instance has brought its window to the front,
// false when none answers within the time-out.
bool RequestActivation(const std::string& name, int timeoutMs = 3000);
