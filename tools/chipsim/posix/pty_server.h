// Serves the chip model on a pseudo-terminal: host bytes from the master go into the model, the
// model's emissions go out in order and on time. Single-threaded, driven by one ppoll().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "chipsim/chip_model.h"
#include "chipsim/paced_line.h"
#include "chipsim/posix/pseudo_terminal.h"
#include "chipsim/posix/signal_pipe.h"

struct PtyServerSettings {
  bool bFollowBaud = false;  // answer only while the host's line speed equals the chip's rate
  bool bPace = false;        // 10 bits per byte at the current rate, both ways
};

// Receives every log line (received packets, bytes ignored at a wrong line speed).
using LogLineSink = std::function<void(const std::string& strLine)>;

class CPtyServer {
 public:
  CPtyServer(CPseudoTerminal& pty, const ChipModelOptions& modelOptions, const PtyServerSettings& settings,
             LogLineSink logLine);

  // Serves until SIGINT/SIGTERM, until the child nChild (> 0) has ended, or, without a child,
  // until the chip unplugs. bChildEnded and nChildExitCode tell whether and how the child
  // ended. Returns an error text when the pty fails (empty otherwise).
  std::string Run(CSignalPipe& signals, pid_t nChild, bool& bChildEnded, int& nChildExitCode);

  const CChipModel& Model() const { return m_model; }

 private:
  struct QueuedEmission {
    ChipEmission emission;
    int64_t nArrivalNs = 0;  // when the command that caused it had arrived
    int64_t nStartNs = -1;   // when it starts on the line; set once it heads the queue
    size_t nSent = 0;
  };

  std::string ReadFromHost();
  // Sends what is due; nWakeNs gets the time something next falls due (or stays -1).
  std::string FlushOutput(int64_t nNowNs, int64_t& nWakeNs);
  std::string SendBytes(QueuedEmission& queued, int64_t nNowNs, int64_t& nWakeNs, bool& bDone);
  // When the head of the queue first has something to do: its start, or with pacing the moment
  // its first slice of bytes is through.
  int64_t FirstWake(const QueuedEmission& queued) const;
  bool HostAtLineRate() const;

  CPseudoTerminal& m_pty;
  PtyServerSettings m_settings;
  LogLineSink m_logLine;
  CChipModel m_model;
  std::deque<QueuedEmission> m_queue;
  size_t m_nQueuedBytes = 0;  // memory held by m_queue, roughly
  CPacedLine m_inputLine;
  uint32_t m_nLineRate;          // the rate on the wire; lags the model's until its reply left
  int64_t m_nOutputFreeNs = 0;   // when the last emission finished leaving
  int64_t m_nArrivalNs = 0;      // arrival time of the bytes being fed to the model
  bool m_bWaitWritable = false;  // the master's buffer was full: wait for POLLOUT
  bool m_bUnplugged = false;
};
