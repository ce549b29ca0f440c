#pragma once
// recorderMaker: a detector's maker of in-meeting recorders: each request
// it is called with makes a Recorder through Recorder::create(environment,
// services, request), with the same environment and services every time.

#include <utility>

#include "plenum/frame/recorder_environment.h"

namespace plenum {

template <class Recorder, class Services>
auto recorderMaker(const RecorderEnvironment& environment, Services services) {
  return [environment, services = std::move(services)](auto request) {
    return Recorder::create(environment, services, std::move(request));
  };
}

}  // namespace plenum
