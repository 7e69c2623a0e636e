// Changing the chip's baud rate (Update Baud Rate, then reconnecting the host side), finding the
// rate a chip listens at, and the rule file's own rate switch. All run on the worker thread.
#pragma once

#include <cstdint>
#include <string>

class CDownloadContext;

// Returns the rate in effect afterwards: the new rate, the old one when the chip did not confirm
// (the host stays there), or 0 when the current rate is unknown or the host could not reconnect
// after the chip switched. Holds the device lock throughout; logs every outcome as a message.
uint32_t ChangeBaudRate(CDownloadContext& context, uint32_t nNewRate);

// Tries the candidate rates (the defaults, or those of the baud-rate file when one is named and
// usable), reconnecting at each and probing with HCI Reset. Returns the detected rate, or 0 (the
// connector then stays at the last rate tried).
uint32_t AutodetectBaudRate(CDownloadContext& context, const std::string& strBaudRateFileName);

// The rule file's own baud switch, run by the download sequence when the job asks for no rebaud
// rate. It applies when CustomBaudrateValueToSet reads as a non-zero number: the bytes of
// CustomCommandToSwitchBaudrate (a hex byte list, required) are sent, the bytes of
// CustomResponseOfSwitchBaudrate (optional) awaited among the received bytes for 1000 ms times
// DL_TIMEOUT_MULTIPLIER, and the host reconnects at the value. Returns an error text for a
// missing or bad byte list, a missing response or a failed reconnect; empty on success or when
// the switch does not apply.
std::string CustomBaudRateSwitch(CDownloadContext& context);
