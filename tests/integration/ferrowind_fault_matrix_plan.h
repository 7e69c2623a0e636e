// The cells of the fault matrix: the faults chipsim injects, the phases (rows) they are aimed
// at, and what each cell does: chipsim's options that single out the phase's command, and the
// texts a download failing there may end with. Decided before anything runs.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "ferrowind_fault_matrix_scenarios.h"

namespace fault_matrix {

// The status a failing chip answers with (Command Disallowed).
constexpr const char* kFaultStatus = "0x0C";
// Noise bytes before a reply: more than a 128-byte reply buffer holds.
constexpr const char* kNoiseBytes = "140";

enum class Fault { kDrop, kStatus, kNoise, kFlip, kDelay, kUnplug };
constexpr Fault kFaults[] = {Fault::kDrop, Fault::kStatus, Fault::kNoise, Fault::kFlip, Fault::kDelay, Fault::kUnplug};

inline const char* FaultName(Fault eFault) {
  switch (eFault) {
    case Fault::kDrop:
      return "drop";
    case Fault::kStatus:
      return "status";
    case Fault::kNoise:
      return "noise";
    case Fault::kFlip:
      return "flip";
    case Fault::kDelay:
      return "delay";
    case Fault::kUnplug:
      return "unplug";
  }
  return "?";
}

// A phase: the download that reaches it and the command (key, Nth of that key) that stands
// for it; the faults are aimed at that command.
struct Row {
  const char* pszPhase;
  Scenario scenario;
  uint32_t nKey;
  uint32_t nNth;
};

inline bool SameScenario(const Scenario& a, const Scenario& b) {
  return a.eDownload == b.eDownload && a.bMinidriver == b.bMinidriver && a.bCrc == b.bCrc && a.bVerify == b.bVerify &&
         a.bSignatureSlow == b.bSignatureSlow;
}

inline std::string Hex(uint32_t nValue) { return Format("0x%X", nValue); }

// What a cell does, decided from the row's commands before anything runs.
struct CellPlan {
  std::string strNotApplicable;  // why the cell means nothing; empty when it runs
  Args arFaultOptions;
  std::vector<std::string> arAcceptedTexts;  // failure texts of the phase
  std::string strCauseLine;                  // the line that must come before it, if any
};

inline size_t IndexOf(const std::vector<WireCommand>& arCommands, uint32_t nKey, uint32_t nNth) {
  for (size_t i = 0; i < arCommands.size(); ++i) {
    if (arCommands[i].nKey == nKey && arCommands[i].nNth == nNth) return i;
  }
  return arCommands.size();
}

// The Write RAM a flip is aimed at for the row (its chunk, or the first chunk of the block the
// CRC check covers), as an index into the commands; none when the row has no such write.
inline size_t FlippedWriteIndex(const std::vector<WireCommand>& arCommands, const WireCommand& target) {
  if (target.nKey != kKeyWriteRam && target.nKey != kKeyReadRam && target.nKey != kKeyVerifyCrc) {
    return arCommands.size();
  }
  for (size_t i = 0; i < arCommands.size(); ++i) {
    if (arCommands[i].nKey == kKeyWriteRam && arCommands[i].nAddress == target.nAddress) return i;
  }
  return arCommands.size();
}

// The plan without the check for an earlier row doing the same run.
inline CellPlan PlanCellAlone(const Row& row, Fault eFault, const DownloadFiles& files) {
  CellPlan plan;
  const std::vector<WireCommand> arCommands = Commands(row.scenario);
  const size_t nTarget = IndexOf(arCommands, row.nKey, row.nNth);
  if (nTarget == arCommands.size()) {
    plan.strNotApplicable = "the download sends no such command";
    return plan;
  }
  const WireCommand& target = arCommands[nTarget];
  const std::string strKey = Hex(row.nKey);
  const std::string strNth = std::to_string(row.nNth);
  switch (eFault) {
    case Fault::kDrop:
      plan.arFaultOptions = {"--drop", strKey + ":" + strNth};
      plan.arAcceptedTexts = {NoReplyText(target, files)};
      break;
    case Fault::kStatus:
      plan.arFaultOptions = {"--status", strKey + ":" + kFaultStatus + ":" + strNth};
      plan.arAcceptedTexts = {NoReplyText(target, files)};
      if (!IsSecure(row.scenario)) plan.strCauseLine = RefusedLine(target);
      break;
    case Fault::kNoise:
      // Noise comes before every reply to the key: a failure may come at any of them.
      plan.arFaultOptions = {"--noise", std::string(kNoiseBytes) + ":" + strKey};
      for (const WireCommand& c : arCommands) {
        if (c.nKey == row.nKey) plan.arAcceptedTexts.push_back(NoReplyText(c, files));
      }
      break;
    case Fault::kDelay: {
      // Every reply to the key comes late: the first whose limit is shorter ends the download. A
      // retried read-back waits for the line to be quiet for one limit before it reads again, so
      // a reply is late by less than that: later still, it would be taken for the next read's.
      const uint32_t nDelayMs = target.nLimitMs + std::min(kDelayMarginMs, target.nLimitMs / 2);
      plan.arFaultOptions = {"--delay", std::to_string(nDelayMs) + ":" + strKey};
      for (const WireCommand& c : arCommands) {
        if (c.nKey == row.nKey && c.nLimitMs < nDelayMs) {
          plan.arAcceptedTexts = {NoReplyText(c, files)};
          break;
        }
      }
      break;
    }
    case Fault::kFlip: {
      const size_t nWrite = FlippedWriteIndex(arCommands, target);
      if (IsSecure(row.scenario) || nWrite == arCommands.size()) {
        plan.strNotApplicable = "no memory write in this phase";
        return plan;
      }
      if (arCommands[nWrite].nAddress >= kMinidriverAddress) {
        plan.strNotApplicable = "the download checks no minidriver bytes (they run, they are not kept)";
        return plan;
      }
      uint32_t nWrites = 0;
      for (size_t i = 0; i <= nWrite; ++i) nWrites += arCommands[i].nKey == kKeyWriteRam ? 1 : 0;
      plan.arFaultOptions = {"--flip-after-write", std::to_string(nWrites)};
      plan.arAcceptedTexts = {FlippedWriteText(row.scenario, arCommands[nWrite], files)};
      break;
    }
    case Fault::kUnplug:
      if (nTarget == 0) {
        plan.strNotApplicable = "the chip can unplug only after answering a command";
        return plan;
      }
      // Gone right after answering the command before the target.
      plan.arFaultOptions = {"--unplug-after", std::to_string(nTarget)};
      plan.arAcceptedTexts = {NoReplyText(target, files)};
      if (!IsSecure(row.scenario)) plan.strCauseLine = DisconnectedLine(target);
      break;
  }
  // Silence (no reply, or one too late) to the download's first HCI Reset at its fixed rate.
  const bool bSilent = eFault == Fault::kDrop || eFault == Fault::kDelay;
  if (bSilent && nTarget == 0 && target.nKey == kKeyHciReset && !IsSecure(row.scenario)) {
    plan.strCauseLine = SilentChipLine();
  }
  return plan;
}

// The plan of row nRow of arRows; a cell that repeats the run of an earlier row means nothing.
inline CellPlan PlanCell(const std::vector<Row>& arRows, size_t nRow, Fault eFault, const DownloadFiles& files) {
  CellPlan plan = PlanCellAlone(arRows[nRow], eFault, files);
  if (!plan.strNotApplicable.empty()) return plan;
  for (size_t i = 0; i < nRow; ++i) {
    if (!SameScenario(arRows[i].scenario, arRows[nRow].scenario)) continue;
    const CellPlan earlier = PlanCellAlone(arRows[i], eFault, files);
    if (earlier.strNotApplicable.empty() && earlier.arFaultOptions == plan.arFaultOptions) {
      plan.strNotApplicable = std::string("the same run as ") + arRows[i].pszPhase;
      break;
    }
  }
  return plan;
}

}  // namespace fault_matrix
