// Fuzz target: arbitrary bytes as command lines for the command server. Each
// input runs against a fresh server whose SDK object is the real one with
// every destination dropped; the process-ending commands are recorded only.
//
// Fuzzing (clang with libFuzzer):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQM_FUZZ=ON
//     -DQM_SANITIZE=address,undefined -DQM_BUILD_BENCH=OFF   (one command line)
//   ninja -C build-fuzz plenum_command_line_fuzzer
//   cp recorder/fuzz/corpus/* <work dir>/
//   build-fuzz/recorder/plenum_command_line_fuzzer -max_len=4096 <work dir>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "plenum/core/command_server.h"
#include "plenum/core/host_output.h"
#include "plenum/core/host_protocol_writer.h"
#include "plenum/core/plenum_desktop_sdk.h"
#include "plenum/core/telemetry_log_relay.h"

namespace {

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
  while (!input.empty()) {
    const auto newline = input.find('\n');
    server.handleLine(input.substr(0, newline));
    if (newline == std::string_view::npos) break;
    input.remove_prefix(newline + 1);
  }
  relay.setSdk(nullptr);
  return 0;
}
