#pragma once

#include <string>

namespace platform {

// The shell the user's account logs in with (the password database's entry), used when SHELL is
// not set: the process may have been started by a service manager or a container that passes no
// SHELL, and no fixed path is installed on every system. "/bin/sh" when the entry names none.
std::string account_shell();

}  // namespace platform
