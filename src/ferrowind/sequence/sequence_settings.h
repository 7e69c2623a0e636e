// The settings of one download sequence, computed once at its start from the job's rule
// parameters and command-line overrides: which phases run, the HCI Reset time limit and the
// chunk sizes of the write, verify and minidriver phases.
#pragma once

#include "ferrowind/job/rule_parameters.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CDownloadJob;

struct SequenceSettings {
  bool bWrite = true;
  bool bVerify = false;            // read-back verify
  bool bErase = false;             // chip erase, only for EEPROM or FLASH targets
  bool bCheckCrc = false;          // CRC-32 per block after writing, or alone when not writing
  bool bReprogramOnError = false;  // repeat the write pass once (needs the CRC check)
  bool bInitialHciReset = true;
  uint32_t nHciResetTimeLimitMs = 100;
  bool bEnterDownloadMode = false;
  uint32_t nRepeatBudget = 1;     // write passes that may be repeated
  uint32_t nWriteChunkSize = 32;  // write and read-back verify
  uint32_t nMinidriverChunkSize = 32;
};

// What a DLWriteVerifyMode value asks for.
struct WriteVerifyMode {
  bool bWrite = false;
  bool bVerify = false;
};

// The value read word by word in any letter case: WRITE and VERIFY, with AND, THEN and ONLY as
// joining words, and any character other than a letter or digit as a separator ("Write and
// Verify", "write+verify", "Write_Verify", "WriteVerify", "Verify only"). Nothing when a word is
// none of these (a typo such as "Verfy", or "No verify") or when neither WRITE nor VERIFY is named.
std::optional<WriteVerifyMode> ReadWriteVerifyMode(std::string_view value);

// "" when the job's DLWriteVerifyMode is absent or readable, or when the command line decides
// both writing and verifying itself; otherwise the refusal, naming the value and where it came
// from (the rule file or PARAMOVERRIDE). Checked before anything is sent to the chip.
std::string CheckWriteVerifyMode(const CDownloadJob& job);

// The settings for the job: rule parameters first (DLWriteVerifyMode, DLSectorEraseMode,
// CustomSkipInitialHCIReset, CustomHCIResetTimeoutMS, DLMaxWriteSize), then the job's
// tri-state overrides (-1 leaves the rule's choice, 1 is on, anything else off). A
// DLWriteVerifyMode that cannot be read asks for nothing (CheckWriteVerifyMode refuses it first).
SequenceSettings ComputeSequenceSettings(const CDownloadJob& job);

// Write and verify chunk size: DLMaxWriteSize when it reads as an unsigned number, else 32;
// always 1 to 251 (0 gives 32, larger values 251), since one Write RAM carries at most 251.
uint32_t WriteChunkSize(const CDownloadJob& job);
// The job's minidriver chunk size when not 0 (kept within 1 to 251), else WriteChunkSize.
uint32_t MinidriverChunkSize(const CDownloadJob& job);
