#include "common/ssInstanceChannel.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>
#include <map>
#include <mutex>

#include "common/ssFSMemory.h"
#include "platform/win32/Messages.h"
#include "platform/win32/SharedObjects.h"

namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "done\n";

// The channels this process listens on, by name: a request from this process itself is
// answered at once, as its own event loop cannot answer while it waits.
std::mutex channelsLock;
std::map<std::string, HWND>& OwnChannels() {
  static std::map<std::string, HWND> channels;
  return channels;
}

// Empty when the runtime folder cannot be had.
QString SocketPath(const std::string& name) {
  const std::string folder = RuntimeDirectory();
  return folder.empty() ? QString() : QString::fromStdString(folder + "/" + name + ".socket");
}

}  // namespace

TInstanceChannel::TInstanceChannel(const std::string& name, HWND window)
    : FName(name), FWindow(window), FServer(std::make_unique<QLocalServer>()) {
  {
    std::lock_guard guard(channelsLock);
    OwnChannels()[FName] = FWindow;
  }
  // The guard's mutex is ours: a socket file left under the name is a crashed instance's.
  const QString path = SocketPath(name);
  if (path.isEmpty()) return;
  QLocalServer::removeServer(path);
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (FServer->listen(path))
    QObject::connect(FServer.get(), &QLocalServer::newConnection, [this] { Accept(); });
}

TInstanceChannel::~TInstanceChannel() {
  std::lock_guard guard(channelsLock);
  OwnChannels().erase(FName);
}

void TInstanceChannel::Accept() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      if (!socket->canReadLine()) return;
      if (socket->readLine() == kRequest) {
        SetForegroundWindow(FWindow);
        socket->write(kAnswer);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

bool RequestActivation(const std::string& name, int timeoutMs) {
  {
    std::lock_guard guard(channelsLock);
    if (const auto own = OwnChannels().find(name); own != OwnChannels().end())
      return SetForegroundWindow(own->second) != FALSE;
  }
  const QString path = SocketPath(name);
  if (path.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.readLine() == kAnswer;
}

// The guard lives with the channel: neither is needed where no window is shown, so the rest of
// ssFSMemory stays free of Qt.
TInstanceManager::TInstanceManager(const std::string& name, const std::string& mutexSuffix)
    : FName(name), FMemory(name + "_mem", sizeof(DWORD)), FMutex(name + mutexSuffix) {}

TInstanceManager::~TInstanceManager() = default;

bool TInstanceManager::FindFirstInstance(HWND ownWindow, HWND& firstWindow) {
  DWORD published;
  if (FMutex.Acquire(1)) {
    published = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(ownWindow));
    std::memcpy(FMemory.Buffer(), &published, sizeof published);
    if (QCoreApplication::instance())
      FChannel = std::make_unique<TInstanceChannel>(FName, ownWindow);
    return false;
  }
  std::memcpy(&published, FMemory.Buffer(), sizeof published);
  firstWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(published));
  return true;
}

bool TInstanceManager::ActivateInstance(HWND) { return RequestActivation(FName); }
