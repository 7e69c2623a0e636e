// The progress on a terminal: one line redrawn in place with the state, the percent, the bytes,
// the rate and the time left (while erasing and in the other states without counts: the time
// spent in the state). The downloader's messages scroll above it, and the final report is the
// usual progress line, left whole with its line feed, so the area list and everything printed
// after it start on a fresh line. Off a terminal the runner prints the usual lines instead.
// Pure text: the runner writes what it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ferrowind/cli/progress_report.h"

// The widest line drawn: one less than a classic console, so a line never wraps (a wrapped line
// cannot be redrawn with a carriage return).
constexpr size_t kLiveLineWidth = 79;

class CLiveProgress {
 public:
  // The text of one report at nNowMs: the messages (each ended by "\n") above the live line,
  // then the line redrawn; for the final report the usual progress line instead, ended by "\n".
  std::string Report(const std::string& strMessages, const ProgressSnapshot& snapshot, bool bFinal, uint32_t nNowMs);
  // The text that blanks the live line and puts the cursor at its start; "" when none is drawn.
  std::string EndLine();

 private:
  std::string Draw(const ProgressSnapshot& snapshot, uint32_t nNowMs);
  std::string LineFor(const ProgressSnapshot& snapshot, uint32_t nNowMs);
  void NoteState(const ProgressSnapshot& snapshot, uint32_t nDone, uint32_t nNowMs);

  size_t m_nDrawnWidth = 0;  // characters of the line on screen, 0 when none
  bool m_bStateSeen = false;
  DownloaderState m_eState = kStateUninitialized;  // the state the timings below belong to
  uint32_t m_nStateStartMs = 0;
  uint32_t m_nCountStartMs = 0;  // where the rate is measured from: the counting phase's start
  uint32_t m_nCountStartBytes = 0;
  bool m_bCounting = false;
  bool m_bVerifying = false;
};

// "m:ss" (minutes grow past 59); for the elapsed time and the time left.
std::string FormatMinutesSeconds(uint32_t nSeconds);
