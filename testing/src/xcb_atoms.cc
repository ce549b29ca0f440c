#include "xcb_atoms.h"

#include <cstdlib>
#include <stdexcept>

namespace qmtest {

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (!reply) throw std::runtime_error("DesktopSession: cannot look up " + name);
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace qmtest
