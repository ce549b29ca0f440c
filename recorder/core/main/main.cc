#include "plenum/core/plenum_host.h"
#include "plenum/platforms/platform_recorders.h"

namespace {

// The dynamic linker runs the program's pre-initialisers before any shared
// library's initialisers: descriptor 3 is claimed for the protocol before
// tcmalloc starts and opens files of its own.
void claimProtocolDescriptor(int, char**, char**) { (void)plenum::reserveProtocolDescriptor(); }

[[gnu::used, gnu::section(".preinit_array")]] void (*kClaimProtocolDescriptor)(int, char**, char**) =
    &claimProtocolDescriptor;

}  // namespace

int main() { return plenum::runPlenumHost(plenum::platformRecorders); }
