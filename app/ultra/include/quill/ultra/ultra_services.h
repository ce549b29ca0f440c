#pragma once
// UltraServices: what the application state's road of the on-device mode
// works with. The owner (UltraMode in the application, a fixture in tests)
// keeps every piece alive longer than the state that uses it.
//
// The recorder is touched from one serial queue only (the state's work
// queue); the transcription and clean-up block, so they run on `work`, off
// the main thread; the usage reporter lives on the main queue.

#include <memory>

namespace base {
class Executor;
}

namespace quill {

class LocalTranscriptionService;
class PCMRecorder;
class UltraCleanupService;
class UltraUsageReporter;

struct UltraServices {
  PCMRecorder* recorder = nullptr;
  LocalTranscriptionService* transcription = nullptr;
  UltraCleanupService* cleanup = nullptr;
  UltraUsageReporter* usage = nullptr;
  std::shared_ptr<base::Executor> work;
};

}  // namespace quill
