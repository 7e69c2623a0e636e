// The loader's command-line options other than the files and rule sets (those go to the
// CDownloadSourceSet), with the values they have when an option is not given.
#pragma once

#include <cstdint>
#include <string>

#include "formats/name_value_store.h"

struct CommandLineOptions {
  bool bSondrelMode = false;        // SONDRELMODE (first argument only)
  bool bDownloadMinidriver = true;  // NODLMINIDRIVER clears it
  std::string strNwpFileName;       // NWP
  // " NAME=value\n" lines: PORT, BAUDRATE and every unknown -NAME value option, in order.
  std::string strConnectionParameters;
  // Tri-states: -1 not given (the rule parameters decide), 0 off, 1 on.
  int nErase = -1;                       // ERASE / NOERASE
  int nWrite = -1;                       // WRITE / NOWRITE
  int nVerify = -1;                      // VERIFY / NOVERIFY
  int nCheckCrc = -1;                    // CHECKCRC
  int nReprogramOnError = -1;            // REPROGRAMONERROR
  int nEnterDownloadMode = -1;           // ENTERDOWNLOADMODE
  uint32_t nMinidriverChunkSize = 0;     // DLMINIDRIVERCHUNKSIZE; 0: not given
  int16_t nWpValue = -1;                 // WP (write protect); -1: not given
  uint32_t nShiftAddress = 0;            // SHIFTADDRESS
  uint32_t nLaunchAddress = 0xFFFFFFFF;  // LAUNCHADDRESS; all ones: not given
  uint32_t nRebaudRate = 0;              // REBAUDRATE; 0: not given
  int16_t nRtsReset = 0;                 // RTSRESET: above 0 asks for the power-cycle prompts
  int16_t nRtsDelay = 0;                 // RTS_DELAY: ms to hold RTS before closing the port
  bool bAutobaud = false;                // BAUDRATE AUTO
  bool bSkipInitialHciReset = false;     // NOHCIRESET
  std::string strBaudRateFileName;       // BAUDRATEFILE
  std::string strBdAddrOverride;         // BDADDR, 12 hexadecimal digits as given
  bool bBdAddrFromPool = false;          // BDADDR POOL: the station database's next free address
  std::string strStationDb;              // STATIONDB: the station database's address; "" not given
  CNameValueStore parameterOverrides;    // PARAMOVERRIDE name:value entries
  // The LOGTO/LOGTOX name held "TIMESTAMP": the run wants a log file of its own, never one that
  // already exists.
  bool bOwnLogFile = false;
};

// Process-wide switches that the parser sets directly.
inline bool g_bRecordDownloadTime = false;  // RECORDDLTIME: append the run time to DLTIMES.TXT
inline bool g_bQuietMessages = false;       // QUIET: do not echo the downloader's messages

// Where RECORDDLTIME appends its line, relative to the working directory.
inline constexpr const char* kDownloadTimesPath = "./DLTIMES.TXT";
