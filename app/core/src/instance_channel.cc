#include "quill/core/instance_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <variant>

#include <QLocalServer>
#include <QLocalSocket>

#include "base/fd_io.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace quill {

namespace {

constexpr int kClientTimeoutMs = 2000;
constexpr std::size_t kMaxReply = 1024;
constexpr std::string_view kOpen = "open ";
constexpr std::string_view kReopen = "reopen";
constexpr std::string_view kToggleRecording = "toggle-recording";
constexpr std::string_view kCancelRecording = "cancel-recording";
constexpr std::string_view kAccepted = "ok";
constexpr std::string_view kRefused = "refused ";

std::optional<ucred> peerCredentials(QLocalSocket* socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0) {
    return std::nullopt;
  }
  return credentials;
}

struct OpenRequest {
  QString address;
};
struct ReopenRequest {};
struct ToggleRequest {};
struct CancelRequest {};
struct Refusal {
  const char* reason;
};
using Message = std::variant<OpenRequest, ReopenRequest, ToggleRequest, CancelRequest, Refusal>;

// One line without its line break, taken whole or not at all.
Message parse(std::string_view line) {
  if (!base::text::isValidUtf8(line)) return Refusal{"the message is not valid UTF-8"};
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7F) return Refusal{"the message holds a control character"};
  }
  if (line == kReopen) return ReopenRequest{};
  if (line == kToggleRecording) return ToggleRequest{};
  if (line == kCancelRecording) return CancelRequest{};
  if (line.starts_with(kOpen) && line.size() > kOpen.size()) {
    line.remove_prefix(kOpen.size());
    return OpenRequest{QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))};
  }
  return Refusal{"unknown message"};
}

// Reads the answer line of the running instance: up to its line break, the
// end of the connection or the deadline.
std::optional<std::string> readReply(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string reply;
  char buffer[256];
  while (reply.size() < kMaxReply) {
    if (auto end = reply.find('\n'); end != std::string::npos) return reply.substr(0, end);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // closed without a whole answer
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  return std::nullopt;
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
    const auto peer = peerCredentials(socket);
    if (!peer || static_cast<unsigned>(peer->uid) != expectedUid_) {
      emit peerRejected(QStringLiteral("the peer belongs to another user"));
      socket->abort();
      continue;
    }
    const int pid = peer->pid;
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, pid] { read(socket, pid); });
    if (socket->bytesAvailable() > 0) read(socket, pid);
  }
}

void InstanceChannel::read(QLocalSocket* socket, int peerPid) {
  // Only a whole line counts: a longer one is refused before any of it is
  // taken, never cut to the limit.
  const QByteArray head = socket->peek(static_cast<qint64>(kMaxMessage));
  const qsizetype end = head.indexOf('\n');
  if (end < 0) {
    if (socket->bytesAvailable() >= static_cast<qint64>(kMaxMessage)) {
      emit peerRejected(QStringLiteral("the message is too long"));
      answer(socket, QByteArray(kRefused.data(), kRefused.size()) + "the message is too long");
    }
    return;
  }
  const QByteArray line = socket->read(end + 1).chopped(1);
  const Message message = parse(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
  if (const auto* refusal = std::get_if<Refusal>(&message)) {
    emit peerRejected(QString::fromUtf8(refusal->reason));
    answer(socket, QByteArray(kRefused.data(), kRefused.size()) + refusal->reason);
    return;
  }
  if (std::holds_alternative<ToggleRequest>(message) || std::holds_alternative<CancelRequest>(message)) {
    std::string refusal = "the application is not ready";
    if (std::holds_alternative<ToggleRequest>(message) && toggleHandler_) refusal = toggleHandler_(peerPid);
    if (std::holds_alternative<CancelRequest>(message) && cancelHandler_) refusal = cancelHandler_();
    answer(socket, refusal.empty() ? QByteArray(kAccepted.data(), kAccepted.size())
                                   : QByteArray(kRefused.data(), kRefused.size()) + QByteArray::fromStdString(refusal));
    return;
  }
  // Acknowledged before it is acted on: the second start may exit at once.
  answer(socket, QByteArray(kAccepted.data(), kAccepted.size()));
  if (const auto* open = std::get_if<OpenRequest>(&message)) {
    emit urlReceived(open->address);
  } else {
    emit reopenRequested();
  }
}

void InstanceChannel::answer(QLocalSocket* socket, const QByteArray& reply) {
  // One exchange per connection: nothing more is read from this peer.
  disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
  socket->write(reply + '\n');
  socket->disconnectFromServer();  // after the answer is written
}

InstanceChannel::HandOver InstanceChannel::handOver(const std::filesystem::path& socketPath,
                                                    const std::optional<std::string>& address,
                                                    std::chrono::milliseconds replyTimeout) {
  std::string message = address ? std::string(kOpen) + *address : std::string(kReopen);
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return exchange(socketPath, std::move(message), replyTimeout);
}

InstanceChannel::HandOver InstanceChannel::toggleRecording(const std::filesystem::path& socketPath,
                                                           std::chrono::milliseconds replyTimeout) {
  return exchange(socketPath, std::string(kToggleRecording), replyTimeout);
}

InstanceChannel::HandOver InstanceChannel::cancelRecording(const std::filesystem::path& socketPath,
                                                           std::chrono::milliseconds replyTimeout) {
  return exchange(socketPath, std::string(kCancelRecording), replyTimeout);
}

InstanceChannel::HandOver InstanceChannel::exchange(const std::filesystem::path& socketPath, std::string message,
                                                    std::chrono::milliseconds replyTimeout) {
  // Plain POSIX: a second start must not need a display or an event loop.
  using Outcome = HandOver::Outcome;
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string path = socketPath.string();
  if (path.size() >= sizeof where.sun_path) return {};
  std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.isValid()) return {};
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) return {};

  message += '\n';
  if (message.size() > kMaxMessage) {
    return {Outcome::refused, "the address is longer than " + std::to_string(kMaxMessage / 1024) + " KiB"};
  }
  // A peer that hung up early may still have left its answer: read it anyway.
  (void)base::writeAllWithoutSigpipe(fd.get(), message);
  const auto reply = readReply(fd.get(), replyTimeout);
  if (!reply) return {Outcome::unanswered, "the running instance did not answer"};
  if (*reply == kAccepted) return {Outcome::accepted, {}};
  if (reply->starts_with(kRefused)) return {Outcome::refused, reply->substr(kRefused.size())};
  return {Outcome::unanswered, "the running instance gave an answer this version does not know"};
}

}  // namespace quill
