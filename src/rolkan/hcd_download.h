// The download command: reset the chip and write an HCD patch file into its RAM with Write RAM
// commands (contiguous data joined into 240-byte chunks) and Launch RAM, each acknowledged by a
// Command Complete.
#pragma once

#include <string>

#include "rolkan/command_arguments.h"
#include "rolkan/hcd_record_joiner.h"

// Sends the file's records through an open port. True when the whole file was read and every
// command acknowledged; a broken record, an unacknowledged command or a file that cannot be
// opened gives false after its message. Data left pending at the end of the file is sent too.
bool DownloadHcdFile(CHciExchange& hci, const std::string& strPath);

// Adds one record to the joiner, which sends the Write RAM commands it completes through the
// exchange it was made with. -1 when the chip did not acknowledge one, else 0.
int SendHcdRecord(CHcdRecordJoiner& joiner, uint32_t nAddress, size_t nDataLength, const uint8_t* pData, bool bLaunch);
// Launch RAM at nAddress; true when acknowledged.
bool SendLaunchRam(CHciExchange& hci, uint32_t nAddress);

// Returns 1 when the file was sent, else 0. The file is read through first, so an empty or
// broken file is refused before the reset. With the wait flag the operator is asked to reset the
// chip first and press a key.
int RunDownload(CHciExchange& hci, const RolkanArguments& args);
