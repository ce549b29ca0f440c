#pragma once
// setUpTestProcess: called by every test main right after GoogleTest has
// read its flags, while the process has one thread. Every test program uses
// the build's test home (test_home.h). Test binaries labelled
// `desktop` or `browser` link the version in own_pid_namespace.cc, which
// moves the tests into a PID namespace of their own (or, where that is
// refused, skips them with the reason); the others link
// plain_test_process.cc, which does nothing more.

namespace qmtest {

void setUpTestProcess();

}  // namespace qmtest
