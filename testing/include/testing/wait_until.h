#pragma once
// waitUntil: checks `done` every `step`, in real time, until it holds or
// `limit` has passed; true when it held. For waiting on outside programs
// (a browser loading a page, a window appearing), never on product time.

#include <chrono>
#include <thread>

namespace qmtest {

// The bound of a wait for one step of a real program (an answer, an event,
// a window, a page, a trace entry), generous for a loaded two-core machine
// running the suite in parallel. Only a step that never comes waits so long.
inline constexpr std::chrono::seconds kStepLimit{120};

template <class Condition>
bool waitUntil(std::chrono::milliseconds limit, Condition done,
               std::chrono::milliseconds step = std::chrono::milliseconds(200)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

}  // namespace qmtest
