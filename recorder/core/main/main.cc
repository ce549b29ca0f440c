#include "plenum/core/plenum_host.h"
#include "plenum/platforms/platform_recorders.h"

int main() { return plenum::runPlenumHost(plenum::platformRecorders); }
