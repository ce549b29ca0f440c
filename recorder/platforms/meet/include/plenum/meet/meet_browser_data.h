#pragma once
// MeetBrowserData: what the Chromium Meet detector reads from one browser's
// profiles on every poll pass: the meetings its Meet IndexedDB store holds
// (read at once) and the open tabs its session files record (read in the
// background, since a failed read is tried again a second later).
//
// ProfileMeetBrowserData reads them from the browser's profile folder with
// GoogleMeetIndexedDBReader and ChromeSessionReader. Used from the
// detector's strand only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/executor.h"
#include "plenum/meet/google_meet_indexeddb_reader.h"
#include "plenum/meet/google_meet_indexeddb_scan_result.h"
#include "plenum/readers/chrome_session_snapshot.h"
#include "plenum/readers/reader_environment.h"

namespace plenum {

class MeetBrowserData {
 public:
  virtual ~MeetBrowserData() = default;
  virtual GoogleMeetIndexedDBScanResult scan() = 0;
  // The next scan reads the store afresh.
  virtual void resetScanCache() = 0;
  // Calls `done` once with the snapshot, on any thread.
  virtual void readSessions(std::function<void(ChromeSessionSnapshot)> done) = 0;
};

class ProfileMeetBrowserData final : public MeetBrowserData {
 public:
  // `applicationFolder`: the profiles' folder under the browser data root;
  // `bundleId`: the browser's id (test mode answers for one id only).
  // Session reads run on `queue`.
  ProfileMeetBrowserData(const ReaderEnvironment& environment, std::string applicationFolder, std::string bundleId,
                         std::shared_ptr<base::Executor> queue);

  GoogleMeetIndexedDBScanResult scan() override;
  void resetScanCache() override;
  void readSessions(std::function<void(ChromeSessionSnapshot)> done) override;

 private:
  const std::string applicationFolder_;
  const std::string bundleId_;
  GoogleMeetIndexedDBReader indexedDB_;
  ChromeSessionReader sessions_;
};

}  // namespace plenum
