// PLACEHOLDER until the baud-rate change and autodetection are implemented: nothing is sent and
// the connector is left as it is.
#include "ferrowind/baud_rate.h"

#include "ferrowind/chip_downloader.h"

namespace {

// The rate the connector is at now, 0 when it has none.
uint32_t CurrentRate(const CChipDownloader& downloader) {
  const CSerialConnector* pConnector = downloader.Connector();
  const CCommunicationParameters* pParameters = pConnector != nullptr ? pConnector->GetParameters() : nullptr;
  if (pParameters == nullptr) return 0;
  const int32_t nRate = pParameters->GetIntParameter("BAUDRATE", 0);
  return nRate > 0 ? static_cast<uint32_t>(nRate) : 0;
}

}  // namespace

// PLACEHOLDER: returns the rate the connector is at now.
uint32_t ChangeBaudRate(CChipDownloader& downloader, uint32_t /*nNewRate*/) { return CurrentRate(downloader); }

// PLACEHOLDER: tries nothing and reports the connector's current rate as detected.
uint32_t AutodetectBaudRate(CChipDownloader& downloader, const std::string& /*strBaudRateFileName*/) {
  return CurrentRate(downloader);
}

// PLACEHOLDER: sends nothing and never fails.
std::string CustomBaudRateSwitch(CChipDownloader& /*downloader*/) { return ""; }
