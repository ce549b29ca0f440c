#pragma once
// PlenumSdkError: a failure of the recorder's own making, described by one
// text that is also what a person reads (what()).

#include <stdexcept>
#include <string>

namespace plenum {

class PlenumSdkError : public std::runtime_error {
 public:
  explicit PlenumSdkError(const std::string& description) : std::runtime_error(description) {}
  std::string description() const { return what(); }
};

}  // namespace plenum
