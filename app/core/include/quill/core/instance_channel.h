#pragma once
// InstanceChannel: how a second start of the application reaches the one
// that runs. The running instance listens on a local socket in the private
// runtime directory (mode 0700) and accepts messages only from processes of
// the same user (checked with SO_PEERCRED). A second start hands over the
// address it was started with (the application's URL scheme), or asks the
// running one to reopen, and exits. `quillmate --toggle-recording`, which
// desktops bind to a shortcut where no program may grab keys, asks it to
// start or stop a dictation the same way, and `quillmate --cancel-recording`
// (the desktop's Escape shortcut while recording) to cancel one.
//
// Wire format, one exchange per connection: the second start sends one line,
// "open <address>\n", "reopen\n", "toggle-recording\n" or
// "cancel-recording\n", at most
// kMaxMessage bytes with its line break; the running instance answers "ok\n"
// when it takes the message, or "refused <reason>\n" (a toggle or cancel request also
// when the application cannot act on it now). A message that is too long, is not valid UTF-8,
// holds a control character or names no known request is refused whole:
// nothing of it is acted on.

#include <QObject>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace quill {

class InstanceChannel : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kSocketName = "instance.sock";
  static constexpr std::size_t kMaxMessage = 64 * 1024;
  // How long a second start waits for the running instance's answer.
  static constexpr std::chrono::milliseconds kReplyTimeout{5000};

  explicit InstanceChannel(std::filesystem::path socketPath, QObject* parent = nullptr);
  ~InstanceChannel() override;

  // Starts listening. Fails when another instance already listens there; a
  // stale socket file left by a crashed instance is replaced.
  bool listen();

  // What became of a hand-over.
  struct HandOver {
    enum class Outcome {
      noInstance,  // nobody listens: this start is the one that runs
      accepted,    // the running instance took the message
      refused,     // the running instance (or this side, for an address too long to send) refused it
      unanswered,  // the running instance closed or went silent without answering
    };
    Outcome outcome = Outcome::noInstance;
    // Why it was refused or went unanswered; empty otherwise.
    std::string reason;
  };

  // Client side, for a second start: delivers `address` (or a reopen request
  // when nullopt) to the running instance and waits up to `replyTimeout` for
  // its answer. Line breaks in the address are sent as spaces. Blocks: never
  // call it on the thread whose event loop serves the socket.
  static HandOver handOver(const std::filesystem::path& socketPath, const std::optional<std::string>& address,
                           std::chrono::milliseconds replyTimeout = kReplyTimeout);

  // Client side of `--toggle-recording`: asks the running instance to start
  // or stop a dictation and waits up to `replyTimeout` for its answer.
  // Blocks, like handOver().
  static HandOver toggleRecording(const std::filesystem::path& socketPath,
                                  std::chrono::milliseconds replyTimeout = kReplyTimeout);

  // Decides a toggle request on the listening side, on its thread: empty
  // when the request is taken (the answer "ok" goes out before it is acted
  // on), else the reason it is refused. It gets the process id of the
  // sender (which waits for the answer meanwhile). Without a handler every
  // toggle request is refused.
  using ToggleHandler = std::function<std::string(int senderPid)>;
  void setToggleRecordingHandler(ToggleHandler handler) { toggleHandler_ = std::move(handler); }

  // The same for `--cancel-recording`.
  static HandOver cancelRecording(const std::filesystem::path& socketPath,
                                  std::chrono::milliseconds replyTimeout = kReplyTimeout);
  void setCancelRecordingHandler(std::function<std::string()> handler) { cancelHandler_ = std::move(handler); }

  // For tests: the uid a peer must have (the current user by default).
  void setExpectedPeerUid(unsigned uid) { expectedUid_ = uid; }

 signals:
  void urlReceived(const QString& address);
  void reopenRequested();
  // A connection was refused (another user, or a malformed message).
  void peerRejected(const QString& reason);

 private:
  void accept();
  void read(QLocalSocket* socket, int peerPid);
  void answer(QLocalSocket* socket, const QByteArray& reply);
  static HandOver exchange(const std::filesystem::path& socketPath, std::string message,
                           std::chrono::milliseconds replyTimeout);

  std::filesystem::path socketPath_;
  QLocalServer* server_ = nullptr;
  unsigned expectedUid_;
  ToggleHandler toggleHandler_;
  std::function<std::string()> cancelHandler_;
};

}  // namespace quill
