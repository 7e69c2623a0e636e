// Changing the chip's baud rate (Update Baud Rate, then reconnecting the host side).
#pragma once

#include <cstdint>

class CChipDownloader;

// Returns the rate in effect afterwards, or 0 when the host side is left in an unknown state.
uint32_t ChangeBaudRate(CChipDownloader& downloader, uint32_t nNewRate);
