#include "quill/core/instance_channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QLocalServer>
#include <QLocalSocket>

namespace quill {

namespace {

constexpr qint64 kMaxMessage = 64 * 1024;
constexpr int kClientTimeoutMs = 2000;

std::optional<unsigned> peerUid(QLocalSocket* socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0) {
    return std::nullopt;
  }
  return static_cast<unsigned>(credentials.uid);
}

}  // namespace

InstanceChannel::InstanceChannel(std::filesystem::path socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), expectedUid_(static_cast<unsigned>(::getuid())) {}

InstanceChannel::~InstanceChannel() {
  if (server_) server_->close();
}

bool InstanceChannel::listen() {
  const QString path = QString::fromStdString(socketPath_.string());
  server_ = new QLocalServer(this);
  // No socket options: with them the server binds elsewhere and renames the
  // socket over `path`, silently taking it from a running instance. The
  // folder is private (0700), which is what keeps other users out.
  if (!server_->listen(path)) {
    if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
    // Someone answers there: another instance runs.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(kClientTimeoutMs)) return false;
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
  return true;
}

void InstanceChannel::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto uid = peerUid(socket);
    if (!uid || *uid != expectedUid_) {
      emit peerRejected(QStringLiteral("the peer belongs to another user"));
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    if (socket->bytesAvailable() > 0) read(socket);
  }
}

void InstanceChannel::read(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > kMaxMessage) {
      emit peerRejected(QStringLiteral("the message is too long"));
      socket->abort();
    }
    return;
  }
  const QByteArray line = socket->readLine(kMaxMessage + 1).trimmed();
  socket->disconnectFromServer();
  if (line == "reopen") {
    emit reopenRequested();
  } else if (line.startsWith("open ")) {
    emit urlReceived(QString::fromUtf8(line.mid(5)));
  } else {
    emit peerRejected(QStringLiteral("unknown message"));
  }
}

bool InstanceChannel::handOver(const std::filesystem::path& socketPath, const std::optional<std::string>& address) {
  // Plain POSIX: a second start must not need a display or an event loop.
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string path = socketPath.string();
  if (path.size() >= sizeof where.sun_path) return false;
  std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string message = address ? "open " + *address : std::string("reopen");
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  message += '\n';
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
  std::size_t offset = 0;
  while (sent && offset < message.size()) {
    const ssize_t written = ::send(fd, message.data() + offset, message.size() - offset, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) sent = false;
    else offset += static_cast<std::size_t>(written);
  }
  ::close(fd);
  return sent;
}

}  // namespace quill
