#pragma once
// UltraModelManager: the one observable owner of the speech model's
// installation state, which the settings window shows with download, cancel
// and delete. A download tries the product's model download server first
// (UltraModelDownloader) and, when that fails for any reason but
// cancellation, the speech engine's download from the public model hub;
// then it loads the model into the local transcription service and checks
// that every required file is there.
//
// Confined to the main queue: every call is made there and stateChanged()
// is emitted there. The roads run on the work queue it is given. A download
// counts as cancelled whenever its own cancellation flag is set, whatever
// error it then ended with, so a deletion during a download never starts the
// second road. A deletion (and a new download) waits for a running download
// to end before the files go, so nothing a cancelled download still writes
// can outlive the deletion.
//
// The downloader, the transcription service and the work queue must outlive
// the work the manager hands to the queue (shut the queue down first).

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "hearken/cancellation.h"
#include "hearken/download_types.h"
#include "quill/ultra/line_printer.h"

namespace base {
class Executor;
}
namespace hearken {
class ModelHub;
}

namespace quill {

class LocalTranscriptionService;
class UltraModelDownloader;

class UltraModelManager : public QObject {
  Q_OBJECT

 public:
  struct State {
    enum class Kind { downloading, failed, notDownloaded, ready };
    Kind kind = Kind::notDownloaded;
    double fraction = 0;  // downloading
    std::string text;     // downloading: the detail; failed: the message

    static State downloading(double fraction, std::string detail) { return {Kind::downloading, fraction, std::move(detail)}; }
    static State failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
    static State notDownloaded() { return {}; }
    static State ready() { return {Kind::ready, 0, {}}; }
    bool operator==(const State&) const = default;
  };

  // The second road: makes the model folder complete from the model hub.
  // Blocks; throws on failure.
  using HubDownload = std::function<void(const std::filesystem::path& modelFolder,
                                         const hearken::ProgressHandler& progress,
                                         const hearken::CancellationToken& token)>;
  // The speech engine's download of the v3 model set (default file set).
  static HubDownload hubDownload(std::shared_ptr<hearken::ModelHub> hub);

  struct Services {
    std::filesystem::path modelsDirectory;
    UltraModelDownloader* downloader = nullptr;
    HubDownload hubDownload;
    LocalTranscriptionService* transcription = nullptr;
    base::Executor* mainQueue = nullptr;
    std::shared_ptr<base::Executor> work;  // runs the roads, which block
    LinePrinter print;
  };

  // The failure shown where this machine has no model runtime: installed
  // files are not "ready", and a download is refused at once.
  static constexpr std::string_view kModelsNotAvailable =
      "Speech models are not available on this computer: it has no model runtime.";

  // Starts from what is on disk and whether the model can be loaded.
  explicit UltraModelManager(Services services, QObject* parent = nullptr);
  ~UltraModelManager() override;

  const State& state() const { return state_; }
  // True while the panel holds a download to cancel.
  bool hasDownloadTask() const { return downloadTask_ != nullptr; }

  // The state from disk, unless a download runs.
  void refresh();
  // Starts a download unless one runs or the model is ready.
  void startDownload();
  // The panel's Cancel: the running download ends (and sets the state) soon.
  void cancelDownload();
  // Cancels a download and removes the models directory; notDownloaded, or
  // failed ("Couldn't delete the model files: ...").
  void deleteModel();

 signals:
  void stateChanged();

 private:
  struct Task;
  enum class Outcome { succeeded, cancelled, failed };

  void setState(State state);
  State stateFromDisk() const;
  bool canLoadModels() const;
  void launch();
  // On the work queue: both roads, then the load.
  static std::pair<Outcome, std::string> runRoads(const Services& services, const hearken::CancellationToken& token,
                                                  const std::function<void(double, std::string)>& report);
  void applyProgress(const std::shared_ptr<Task>& task, double fraction, std::string detail);
  void taskEnded(const std::shared_ptr<Task>& task, Outcome outcome, const std::string& message);
  void removeModelFiles();

  Services services_;
  State state_;
  std::shared_ptr<Task> downloadTask_;  // the panel's handle: the current or last download
  std::shared_ptr<Task> running_;       // a download still running, cancelled or not
  bool deletionPending_ = false;        // remove the files once `running_` ended
  bool startPending_ = false;           // then start a new download
  // Work that arrives after the manager is gone is dropped.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace quill
