// Binding of the Node-API functions the module calls to the process that loaded it.
#pragma once

#include <string>

namespace binding {

struct HostApiBinding {
  // Empty when every function is bound, else the message naming what the host lacks.
  std::string failure;
  // Whether napi_throw_error itself is bound, so that the failure can be thrown into JavaScript.
  bool can_throw = true;
};

// Binds every Node-API function the module calls to the host process, once per process; later
// calls give the first outcome. The Windows build imports Node-API from "NODE.EXE" through a
// delay-load table and answers that name with the host's own image, whatever the executable is
// called (node.exe, or an application that embeds Node-API); no other file is ever asked for a
// Node-API function. The Linux build is bound by the system loader against the host at load, so
// there is nothing left to do.
const HostApiBinding& bind_host_api();

}  // namespace binding
