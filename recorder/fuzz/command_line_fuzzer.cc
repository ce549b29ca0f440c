// Fuzz target: arbitrary bytes as the recorder's standard input. The real
// line reader splits them into lines, with its length limit lowered to
// kFuzzLineLimit so that inputs of fuzzing size reach the over-long path too;
// each input runs against a fresh server whose SDK object is the real one
// with every destination dropped; the process-ending commands are recorded
// only. Inputs up to -max_len reach nesting far beyond the parser's bound.
//
// Fuzzing (clang with libFuzzer):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQM_FUZZ=ON
//     -DQM_SANITIZE=address,undefined -DQM_BUILD_BENCH=OFF   (one command line)
//   ninja -C build-fuzz plenum_command_line_fuzzer
//   cp recorder/fuzz/corpus/* <work dir>/
//   build-fuzz/recorder/plenum_command_line_fuzzer -max_len=65536 <work dir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "plenum/core/command_server.h"
#include "plenum/core/host_output.h"
#include "plenum/core/host_protocol_writer.h"
#include "plenum/core/line_reader.h"
#include "plenum/core/plenum_desktop_sdk.h"
#include "plenum/core/telemetry_log_relay.h"

namespace {

constexpr std::size_t kFuzzLineLimit = 8 * 1024;

int nullDevice() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plenum;
  auto context = std::make_shared<LogContext>(nullptr, nullptr);
  TelemetryLogRelay relay;
  HostOutput output({nullDevice(), nullDevice(), nullptr});
  HostProtocolWriter writer(output, relay);
  CommandServer server(CommandServer::Dependencies{
      &writer, &relay,
      [&](const PlenumDesktopSdkConfig& config) {
        return std::make_shared<PlenumDesktopSdk>(config, PlenumDesktopSdk::Dependencies{context, nullptr, nullptr});
      },
      nullptr, std::chrono::seconds(120), ProcessControl{[](int) {}, [] {}, [] {}},
      [](std::string_view) {}});

  std::string_view input(reinterpret_cast<const char*>(data), size);
  LineReader reader(
      [&input](char* into, std::size_t capacity) -> ssize_t {
        const std::size_t count = std::min(capacity, input.size());
        std::memcpy(into, input.data(), count);
        input.remove_prefix(count);
        return static_cast<ssize_t>(count);
      },
      kFuzzLineLimit);
  server.run(reader);
  relay.setSdk(nullptr);
  return 0;
}
