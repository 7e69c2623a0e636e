// PLACEHOLDER until the baud-rate change is implemented: sends nothing and returns the rate the
// connector is at now (0 when it has none).
#include "ferrowind/baud_rate.h"

#include "ferrowind/chip_downloader.h"

uint32_t ChangeBaudRate(CChipDownloader& downloader, uint32_t /*nNewRate*/) {
  const CSerialConnector* pConnector = downloader.Connector();
  const CCommunicationParameters* pParameters = pConnector != nullptr ? pConnector->GetParameters() : nullptr;
  if (pParameters == nullptr) return 0;
  const int32_t nRate = pParameters->GetIntParameter("BAUDRATE", 0);
  return nRate > 0 ? static_cast<uint32_t>(nRate) : 0;
}
