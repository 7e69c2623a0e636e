// <windows.h> without its min/max macros and rarely used parts, for the Win32 platform files.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

// The system's text for an error code (GetLastError), without the trailing line break.
std::string SystemErrorText(DWORD nError);
