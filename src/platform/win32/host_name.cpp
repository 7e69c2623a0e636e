/*
 * Gives the computer's name as the system reports it, or empty on failure.
 */
#include "platform/host_name.h"

#include "platform/win32/windows_api.h"

std::string GetHostName() {
  char arName[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD nSize = sizeof arName;
  if (!GetComputerNameA(arName, &nSize)) return "";
  return std::string(arName, nSize);
}
