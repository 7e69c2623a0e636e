/*
 * Finds serial ports and USB Bluetooth controllers by listing every DOS device name and keeping
 * those that are a known prefix followed by one to six digits. COM names become ports, each with
 * the device its name points at. KWDUSB- names become controllers, whose number is the index.
 */
#include "platform/port_list.h"

#include <algorithm>
#include <vector>

#include "platform/win32/windows_api.h"

namespace {

const std::string kComPrefix = "COM";
const std::string kControllerPrefix = "KWDUSB-";
// QueryDosDevice gives no size hint: the buffer grows until the names fit, up to this.
constexpr DWORD kInitialNamesBytes = 16384;
constexpr DWORD kMaxNamesBytes = 4 * 1024 * 1024;
constexpr DWORD kTargetBytes = 512;

// Every DOS device name, as QueryDosDevice lists them.
std::vector<std::string> DosDeviceNames() {
  std::vector<char> arNames(kInitialNamesBytes);
  for (;;) {
    const DWORD nLength = QueryDosDeviceA(nullptr, arNames.data(), static_cast<DWORD>(arNames.size()));
    if (nLength != 0) {
      std::vector<std::string> names;
      // The list is a run of zero-ended strings closed by an empty one; the loop stops there or at
      // nLength, whichever comes first.
      for (const char* p = arNames.data(); p < arNames.data() + nLength && *p != '\0'; p += names.back().size() + 1) {
        names.emplace_back(p);
      }
      return names;
    }
    // Any failure other than a short buffer, or growth past 4 MiB (16384, 32768, … bytes), gives
    // an empty list.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || arNames.size() * 2 > kMaxNamesBytes) return {};
    arNames.resize(arNames.size() * 2);
  }
}

// The number after the prefix (COM3 gives 3), or false when the rest is not all digits.
bool NumberAfter(const std::string& strName, const std::string& strPrefix, unsigned long& nNumber) {
  // At most six digits keep the number within unsigned long, and the prefix compares without case,
  // so com3 counts too.
  if (strName.size() <= strPrefix.size() || strName.size() > strPrefix.size() + 6 ||
      _strnicmp(strName.c_str(), strPrefix.c_str(), strPrefix.size()) != 0) {
    return false;
  }
  nNumber = 0;
  for (size_t i = strPrefix.size(); i < strName.size(); ++i) {
    if (strName[i] < '0' || strName[i] > '9') return false;
    nNumber = nNumber * 10 + static_cast<unsigned long>(strName[i] - '0');
  }
  return true;
}

std::string DeviceTarget(const std::string& strName) {
  char szTarget[kTargetBytes] = {};
  const DWORD nLength = QueryDosDeviceA(strName.c_str(), szTarget, kTargetBytes);
  // A name the system cannot resolve, or whose target does not fit 512 bytes, gets an empty
  // driver.
  return nLength != 0 ? std::string(szTarget) : std::string();
}

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts(const std::string& /*strSysRoot*/, const std::string& /*strDevRoot*/) {
  std::vector<std::pair<unsigned long, SerialPortEntry>> found;
  for (const std::string& strName : DosDeviceNames()) {
    unsigned long nNumber = 0;
    if (!NumberAfter(strName, kComPrefix, nNumber)) continue;
    SerialPortEntry entry;
    entry.strDevice = strName;
    entry.strDriver = DeviceTarget(strName);
    found.emplace_back(nNumber, entry);
  }
  // Sorting by number puts COM10 after COM9, where a text order would not.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SerialPortEntry> entries;
  for (auto& f : found) entries.push_back(std::move(f.second));
  return entries;
}

std::vector<UsbControllerEntry> ListUsbControllers() {
  std::vector<UsbControllerEntry> entries;
  for (const std::string& strName : DosDeviceNames()) {
    unsigned long nNumber = 0;
    if (!NumberAfter(strName, kControllerPrefix, nNumber)) continue;
    UsbControllerEntry entry;
    entry.nIndex = static_cast<uint32_t>(nNumber);
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(),
            [](const UsbControllerEntry& a, const UsbControllerEntry& b) { return a.nIndex < b.nIndex; });
  return entries;
}
