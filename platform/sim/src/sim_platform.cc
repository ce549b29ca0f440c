#include "platform/sim/sim_platform.h"

namespace platform::sim {

class Desktop {};

SimPlatform create() { return SimPlatform{Platform{}, std::make_shared<Desktop>()}; }

SimPlatform create(const std::filesystem::path&) { return create(); }

}  // namespace platform::sim
