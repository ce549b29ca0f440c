#include "plenum/core/plenum_host.h"

int main() { return plenum::runPlenumHost(); }
