// Changing the chip's baud rate (Update Baud Rate, then reconnecting the host side).
#pragma once

#include <cstdint>
#include <string>

class CChipDownloader;

// Returns the rate in effect afterwards, or 0 when the host side is left in an unknown state.
uint32_t ChangeBaudRate(CChipDownloader& downloader, uint32_t nNewRate);

// Tries the candidate rates (the defaults, or those of the baud-rate file when one is named),
// reconnecting at each and probing with HCI Reset. Returns the detected rate, or 0.
uint32_t AutodetectBaudRate(CChipDownloader& downloader, const std::string& strBaudRateFileName);
// The rule file's own baud switch (CustomCommandToSwitchBaudrate, CustomResponseOfSwitchBaudrate,
// CustomBaudrateValueToSet), run by the download sequence when the job asks for no rebaud rate.
// Returns an error text, empty on success or when the rule file asks for no switch.
std::string CustomBaudRateSwitch(CChipDownloader& downloader);
