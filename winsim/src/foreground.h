// winsim's foreground application, as the input and clipboard code reach it.
#pragma once

namespace winsim::detail {

// A C key-down that reached the system while a Ctrl key was down.
void foreground_copy();
// Carries out the answers whose time has come; called at the start of the clipboard calls, with
// no lock of winsim held.
void foreground_tick();

}  // namespace winsim::detail
