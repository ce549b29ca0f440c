#pragma once
// What the download benchmarks share: content that does not compress, and
// the reference measurement, the curl command fetching the same file in one
// request.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/child_process.h"

namespace bench {

// `size` bytes of a fixed pseudo-random pattern.
inline std::string patternedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
  return bytes;
}

// Each iteration fetches `url` (`bytes` long) into `output` with curl.
inline void curlReference(benchmark::State& state, const std::string& url, const std::filesystem::path& output,
                          std::size_t bytes) {
  base::ChildProcessSpec spec;
  spec.program = "/usr/bin/curl";
  spec.arguments = {"--silent", "--fail", "--output", output.string(), url};
  for (auto _ : state) {
    auto result = base::ChildProcess::run(spec);
    if (!result || !result.value().succeeded()) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

}  // namespace bench
