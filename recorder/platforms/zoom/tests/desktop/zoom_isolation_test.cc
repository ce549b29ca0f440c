// Desktop tests run side by side, each in a PID namespace of its own: a
// Zoom stand-in one test starts is seen by that test's process lookups (the
// ones plenumhost's detectors make) and by no other test's. The other test
// here is a second run of this program, started while the stand-in runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/child_process.h"
#include "platform/native/proc_processes.h"
#include "testing/desktop_session.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<platform::ProcessInfo> zoomProcesses() {
  auto running = platform::native::ProcProcesses().running();
  std::erase_if(running, [](const platform::ProcessInfo& process) { return process.applicationId != "zoom"; });
  return running;
}

// Also run on its own by ctest, beside the Zoom road tests.
TEST(TestIsolation, ATestSeesNoZoomItDidNotStart) {
  const auto running = platform::native::ProcProcesses().running();
  EXPECT_TRUE(std::any_of(running.begin(), running.end(),
                          [](const platform::ProcessInfo& process) { return process.pid == ::getpid(); }))
      << "the lookup does not see this test's own process";
  for (const auto& zoom : zoomProcesses()) ADD_FAILURE() << "a Zoom process of another test: " << zoom.pid;
}

TEST(TestIsolation, AZoomStandInOfOneTestIsNeverSeenByAnother) {
  qmtest::TempDir dir;
  const fs::path program = dir / "bin/zoom";
  fs::create_directories(program.parent_path());
  fs::copy_file(QM_TEST_ZOOM_CLIENT, program);
  fs::permissions(program, fs::perms::owner_all);
  qmtest::DesktopSession desktop{{.windowManager = false}};
  qmtest::SpawnedProgram zoom(desktop, program.string(), {"--commands", dir.write("commands", "").string()});
  ASSERT_GT(zoom.pid(), 0);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    const auto seen = zoomProcesses();
    return seen.size() == 1 && seen.front().pid == zoom.pid();
  })) << "this test's lookup does not see its own Zoom stand-in";

  const auto other = base::ChildProcess::run(
      {.program = fs::read_symlink("/proc/self/exe").string(),
       .arguments = {"--gtest_filter=TestIsolation.ATestSeesNoZoomItDidNotStart"},
       .timeout = 60s});
  ASSERT_TRUE(other.ok()) << other.error().message;
  EXPECT_TRUE(other->succeeded()) << other->describeStatus() << "\n" << other->standardOutput;
  EXPECT_NE(other->standardOutput.find("[  PASSED  ] 1 test"), std::string::npos) << other->standardOutput;
}

}  // namespace
}  // namespace plenum
