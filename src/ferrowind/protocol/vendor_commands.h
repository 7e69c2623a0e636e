// The vendor command operations of a download: each sends one command of the table
// (vendor_command_table.h) through the exchanges and waits for its reply. Each holds the
// downloader's device lock for its exchange (the lock may be held already by the caller) and
// leaves the wording of a failure to the caller unless said otherwise. Message logs go to the
// downloader; the per-chunk Write RAM and Read RAM log their packets to the log file only.
#pragma once

#include <cstdint>
#include <string>

class CDownloadContext;

// HCI Reset with its time limit (before the multiplier).
// *pChipSilent (when given): true when the chip sent not one byte before the time limit.
bool HciReset(CDownloadContext& context, uint32_t nTimeLimitMs, bool* pChipSilent = nullptr);
// HCI Enter Download Mode; its reply carries 22 bytes of any value.
bool HciEnterDownloadMode(CDownloadContext& context);
// Download Minidriver in the form the rule parameter CustomDLMinidriverNCI asks for: absent, 0
// or not a positive number: HCI; 1: NCI with the 10 lead byte; 2 and above: plain NCI.
bool SendDownloadMinidriverCommand(CDownloadContext& context);
// One Write RAM of nCount data bytes (at most 251; more fail with a text). Takes no lock and
// logs nothing of its own: the caller holds the lock and words the outcome.
bool WriteRam(CDownloadContext& context, uint32_t nAddress, const uint8_t* pData, uint32_t nCount,
              std::string& strError);
// Reads nCount bytes at the address into pDest (room for nCount bytes). False on a timeout
// (strError empty) or a receive error (strError holds it).
bool ReadRam(CDownloadContext& context, uint32_t nAddress, uint8_t nCount, uint8_t* pDest, std::string& strError);
// Launch RAM with its reply within nTimeLimitMs (before the multiplier).
bool LaunchRam(CDownloadContext& context, uint32_t nAddress, uint32_t nTimeLimitMs, std::string& strError);
// Launch RAM without waiting for a reply: true once the packet has been transmitted.
bool LaunchRamWithoutReply(CDownloadContext& context, uint32_t nAddress, std::string& strError);
// Launch RAM at the minidriver's address, 100 ms; logs "Launch minidriver at 0x... succeeded" or
// reports "Launch minidriver at 0x... failed" as an error.
bool LaunchMinidriver(CDownloadContext& context, uint32_t nAddress);
// Asks the chip for the CRC-32 of nByteCount bytes at the address and compares it with the
// expected one, within THREAD_SLEEP_INTERVAL_MS x 1000 ms. A mismatch or a timeout is reported
// as an error. Holds the device lock throughout.
bool VerifyCRC(CDownloadContext& context, uint32_t nAddress, uint32_t nByteCount, uint32_t nExpectedCrc);
// Write Protect with the job's WP value; nothing when the value is negative. Returns
// "Failed to disable WP " and the exchange's error text when the exchange fails, else "".
std::string SetWriteProtect(CDownloadContext& context);
// Update Baud Rate to the new rate with its reply within 200 ms (before the multiplier).
bool UpdateBaudRate(CDownloadContext& context, uint32_t nRate, std::string& strError);
