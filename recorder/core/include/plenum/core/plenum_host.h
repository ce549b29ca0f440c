#pragma once
// The entry of plenumhost: sets up the process (broken-pipe signal ignored
// from the start, platform services, logging, the protocol writer on
// descriptor 3), runs the command server on standard input on its own thread
// and the main run loop on the calling thread. Returns only through the
// process's exit paths:
//   end of standard input  "Exiting normally! Stdin has closed."  status 0
//   "shutdown"             success response, "Shutdown complete. Exiting..."  status 0
//   "unexpectedShutdown"   abnormal termination, no response
//   a failed write on descriptor 3  the failure on standard error and in the
//                          log; 3 s later the orderly termination, status 32
//
// The platform is the native desktop, or the simulated one when
// PLENUM_PLATFORM names a scene file.

namespace plenum {

int runPlenumHost();

}  // namespace plenum
