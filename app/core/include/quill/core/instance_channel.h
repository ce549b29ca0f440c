#pragma once
// InstanceChannel: how a second start of the application reaches the one
// that runs. The running instance listens on a local socket in the private
// runtime directory (mode 0700) and accepts messages only from processes of
// the same user (checked with SO_PEERCRED). A second start hands over the
// address it was started with (the application's URL scheme), or asks the
// running one to reopen, and exits.
//
// Wire format: one line, "open <address>\n" or "reopen\n", at most 64 KiB.

#include <QObject>
#include <filesystem>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace quill {

class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kSocketName = "instance.sock";

  explicit InstanceChannel(std::filesystem::path socketPath, QObject* parent = nullptr);
  ~InstanceChannel() override;

  // Starts listening. Fails when another instance already listens there; a
  // stale socket file left by a crashed instance is replaced.
  bool listen();

  // Client side, for a second start: delivers `address` (or a reopen request
  // when nullopt) to the running instance. False when none answers.
  static bool handOver(const std::filesystem::path& socketPath, const std::optional<std::string>& address);

  // For tests: the uid a peer must have (the current user by default).
  void setExpectedPeerUid(unsigned uid) { expectedUid_ = uid; }

 signals:
  void urlReceived(const QString& address);
  void reopenRequested();
  // A connection was refused (another user, or a malformed message).
  void peerRejected(const QString& reason);

 private:
  void accept();
  void read(QLocalSocket* socket);

  std::filesystem::path socketPath_;
  QLocalServer* server_ = nullptr;
  unsigned expectedUid_;
};

}  // namespace quill
