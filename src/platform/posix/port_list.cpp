#include "platform/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// The kinds of port listed, in listing order.
const char* const kPortKinds[] = {"ttyUSB", "ttyACM", "ttyS"};
constexpr size_t kKindCount = sizeof kPortKinds / sizeof kPortKinds[0];
// The 8250 driver makes a ttyS for every port it might drive; those it found no UART for show
// the UART type 0 (unknown) in their "type" attribute.
const std::string kPlaceholderDriver = "serial8250";
const std::string kPlaceholderKind = "ttyS";
const std::string kUnknownUartType = "0";
// The serial core's bus on newer kernels, and how many of its devices may stand in between.
const std::string kSerialBaseBus = "serial-base";
constexpr int kMaxSerialBaseSteps = 3;
// sysfs attributes are short; anything longer is cut, not trusted.
constexpr size_t kMaxAttributeBytes = 256;
// How far up from a port the USB device may lie (port, interface, device, and some slack).
constexpr int kMaxUsbAncestorSteps = 6;

// The kind index and number of a listed port name (ttyUSB12 is kind 0, number 12), or false.
bool ParsePortName(const std::string& strName, size_t& nKind, unsigned long& nNumber) {
  for (size_t i = 0; i < kKindCount; ++i) {
    const std::string strKind = kPortKinds[i];
    if (strName.size() <= strKind.size() || strName.size() > strKind.size() + 6 ||
        strName.compare(0, strKind.size(), strKind) != 0) {
      continue;
    }
    const std::string strDigits = strName.substr(strKind.size());
    if (!std::all_of(strDigits.begin(), strDigits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    nKind = i;
    nNumber = std::stoul(strDigits);
    return true;
  }
  return false;
}

// One line of a sysfs attribute, control characters made blanks.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "";
  std::string strText(kMaxAttributeBytes, '\0');
  file.read(&strText[0], static_cast<std::streamsize>(strText.size()));
  strText.resize(static_cast<size_t>(file.gcount()));
  const size_t nEnd = strText.find('\n');
  if (nEnd != std::string::npos) strText.resize(nEnd);
  for (char& c : strText) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  while (!strText.empty() && strText.back() == ' ') strText.pop_back();
  return strText;
}

std::string LinkName(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.filename().string();
}

// Walks up from the port's device to the USB device that carries idVendor and idProduct.
void FillUsbDetails(const fs::path& device, SerialPortEntry& entry) {
  std::error_code error;
  fs::path dir = fs::canonical(device, error);
  for (int i = 0; !error && i < kMaxUsbAncestorSteps && dir.has_relative_path(); ++i, dir = dir.parent_path()) {
    const std::string strVendor = ReadAttribute(dir / "idVendor");
    const std::string strProduct = ReadAttribute(dir / "idProduct");
    if (strVendor.empty() || strProduct.empty()) continue;
    entry.strUsbId = strVendor + ":" + strProduct;
    entry.strMaker = ReadAttribute(dir / "manufacturer");
    entry.strProduct = ReadAttribute(dir / "product");
    entry.strSerialNumber = ReadAttribute(dir / "serial");
    return;
  }
}

// A ttyS where the serial core found no UART (type 0); without that attribute, one without a
// driver or with the 8250 driver's placeholder.
bool IsPlaceholder(const fs::path& ttyDir, const std::string& strDriver) {
  const std::string strType = ReadAttribute(ttyDir / "type");
  if (!strType.empty()) return strType == kUnknownUartType;
  return strDriver.empty() || strDriver == kPlaceholderDriver;
}

// The driver of the hardware behind the port. Newer kernels put the serial core's own port and
// controller devices (bus serial-base) between the tty and the hardware: look past them.
std::string HardwareDriver(const fs::path& device) {
  std::error_code error;
  fs::path dir = fs::canonical(device, error);
  for (int i = 0; !error && i < kMaxSerialBaseSteps && dir.has_relative_path(); ++i, dir = dir.parent_path()) {
    const fs::path driverLink = fs::read_symlink(dir / "driver", error);
    if (error) return "";
    if (driverLink.parent_path().parent_path().filename() != kSerialBaseBus) return driverLink.filename().string();
  }
  return "";
}

// The by-id link that points at the port, if any.
std::string StableName(const fs::path& byIdDir, const std::string& strName) {
  std::error_code error;
  std::vector<std::string> arNames;
  for (fs::directory_iterator it(byIdDir, error), end; !error && it != end; it.increment(error)) {
    if (LinkName(it->path()) == strName) arNames.push_back(it->path().string());
  }
  std::sort(arNames.begin(), arNames.end());
  return arNames.empty() ? std::string() : arNames.front();
}

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts(const std::string& strSysRoot, const std::string& strDevRoot) {
  struct Found {
    size_t nKind;
    unsigned long nNumber;
    SerialPortEntry entry;
  };
  std::vector<Found> found;
  std::error_code error;
  const fs::path classDir = fs::path(strSysRoot) / "class" / "tty";
  for (fs::directory_iterator it(classDir, error), end; !error && it != end; it.increment(error)) {
    const std::string strName = it->path().filename().string();
    size_t nKind = 0;
    unsigned long nNumber = 0;
    const fs::path device = it->path() / "device";
    std::error_code existsError;
    if (!ParsePortName(strName, nKind, nNumber) || !fs::exists(device, existsError)) continue;  // virtual
    SerialPortEntry entry;
    entry.strDriver = HardwareDriver(device);
    if (kPortKinds[nKind] == kPlaceholderKind && IsPlaceholder(it->path(), entry.strDriver)) continue;
    entry.strDevice = (fs::path(strDevRoot) / strName).string();
    entry.strStableName = StableName(fs::path(strDevRoot) / "serial" / "by-id", strName);
    FillUsbDetails(device, entry);
    found.push_back(Found{nKind, nNumber, entry});
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return std::tie(a.nKind, a.nNumber) < std::tie(b.nKind, b.nNumber); });
  std::vector<SerialPortEntry> entries;
  for (Found& f : found) entries.push_back(std::move(f.entry));
  return entries;
}
