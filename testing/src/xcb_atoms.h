#pragma once
// X atoms by name for the test environments. Internal to qm_testing.

#include <xcb/xcb.h>

#include <string>

namespace qmtest {

// The atom named `name` (created when missing); throws std::runtime_error
// when the display does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name);

}  // namespace qmtest
