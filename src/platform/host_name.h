// The name of this machine, which a record names its station by unless told otherwise.
#pragma once

#include <string>

// The host name, or "" when the system does not tell it.
std::string GetHostName();
