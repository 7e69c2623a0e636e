#include "chipsim/posix/pty_server.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chipsim/posix/child_process.h"
#include "chipsim/posix/line_speed.h"

namespace {

// One read takes at most this much; the model copes with any split.
constexpr size_t kReadChunkBytes = 4096;
// With pacing, a long reply is written in slices of this many bytes, each once its last byte
// could have crossed the line: the host sees bytes trickle in without a wake-up per byte.
constexpr size_t kPacedSliceBytes = 16;
// Memory held by queued replies before we stop reading the host: a host that sends without ever
// reading must not make us grow without end.
constexpr size_t kMaxQueuedBytes = 1024 * 1024;
constexpr int64_t kNsPerMs = 1000000;
// Before an unplug, how long and how often to wait for the host to read the last reply.
constexpr int64_t kUnplugSettleNs = 20 * kNsPerMs;
constexpr int64_t kUnplugDrainLimitNs = 1000 * kNsPerMs;
constexpr int64_t kUnplugCheckIntervalNs = 2 * kNsPerMs;
constexpr int64_t kNsPerSecond = 1000000000;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

// Bytes of a paced emission whose last bit has crossed the line by nNowNs.
size_t BytesThrough(int64_t nStartNs, int64_t nNowNs, uint32_t nRate, size_t nTotal) {
  if (nNowNs <= nStartNs) {
    return 0;
  }
  if (nNowNs - nStartNs >= CPacedLine::DurationNs(nRate, nTotal)) {
    return nTotal;  // also keeps the product below from overflowing after a long stall
  }
  const int64_t nBits = (nNowNs - nStartNs) * int64_t{nRate} / kNsPerSecond;
  return static_cast<size_t>(std::min<int64_t>(nBits / CPacedLine::kBitsPerByte, nTotal));
}

// Memory one queued emission holds, bookkeeping included.
size_t QueuedCost(const ChipEmission& emission) {
  return emission.arBytes.size() + sizeof(ChipEmission) + 3 * sizeof(int64_t);
}

std::string Failure(const char* szWhat) { return std::string(szWhat) + ": " + std::strerror(errno); }

}  // namespace

CPtyServer::CPtyServer(CPseudoTerminal& pty, const ChipModelOptions& modelOptions, const PtyServerSettings& settings,
                       LogLineSink logLine)
    : m_pty(pty),
      m_settings(settings),
      m_logLine(std::move(logLine)),
      m_model(modelOptions,
              [this](const ChipEmission& emission) {
                QueuedEmission queued;
                queued.emission = emission;
                queued.nArrivalNs = m_nArrivalNs;
                m_nQueuedBytes += QueuedCost(emission);
                m_queue.push_back(std::move(queued));
              }),
      m_nLineRate(modelOptions.nLineRate) {
  m_model.SetPacketObserver([this](const HostPacket& packet) { m_logLine(FormatPacketLogLine(packet)); });
}

std::string CPtyServer::Run(CSignalPipe& signals, pid_t nChild, bool& bChildEnded, int& nChildExitCode) {
  bChildEnded = false;
  for (;;) {
    int64_t nWakeNs = -1;
    const std::string strError = FlushOutput(NowNs(), nWakeNs);
    if (!strError.empty()) {
      return strError;
    }
    if (m_bUnplugged && nChild <= 0) {
      return "";
    }
    pollfd arFds[2] = {{signals.ReadFd(), POLLIN, 0}, {m_pty.MasterFd(), 0, 0}};
    if (m_nQueuedBytes < kMaxQueuedBytes) {
      arFds[1].events |= POLLIN;  // else the host floods us without reading: let it wait
    }
    if (m_bWaitWritable) {
      arFds[1].events |= POLLOUT;
    }
    const nfds_t nFds = m_bUnplugged ? 1 : 2;
    timespec timeout{};
    if (nWakeNs >= 0) {
      const int64_t nWaitNs = std::max<int64_t>(0, nWakeNs - NowNs());
      timeout.tv_sec = nWaitNs / kNsPerSecond;
      timeout.tv_nsec = nWaitNs % kNsPerSecond;
    }
    if (ppoll(arFds, nFds, nWakeNs >= 0 ? &timeout : nullptr, nullptr) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Failure("Failed to wait for the pseudo-terminal");
    }
    if (arFds[0].revents != 0) {
      const CSignalPipe::Received received = signals.Drain();
      if (received.bChild && nChild > 0 && ReapChildProcess(nChild, false, nChildExitCode)) {
        bChildEnded = true;
        return "";
      }
      if (received.bStop) {
        return "";
      }
    }
    if (nFds == 2 && (arFds[1].revents & POLLOUT) != 0) {
      m_bWaitWritable = false;
    }
    if (nFds == 2 && (arFds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const std::string strReadError = ReadFromHost();
      if (!strReadError.empty()) {
        return strReadError;
      }
    }
  }
}

std::string CPtyServer::ReadFromHost() {
  uint8_t arBuffer[kReadChunkBytes];
  const ssize_t nRead = read(m_pty.MasterFd(), arBuffer, sizeof(arBuffer));
  if (nRead < 0) {
    if (errno == EAGAIN || errno == EINTR) {
      return "";
    }
    return Failure("Failed to read from the pseudo-terminal");
  }
  if (nRead == 0) {
    // We hold the slave open, so the master never reaches end of file; if it does, stop
    // rather than poll an ever-readable descriptor.
    return "The pseudo-terminal closed unexpectedly";
  }
  const size_t nCount = static_cast<size_t>(nRead);
  const int64_t nNowNs = NowNs();
  if (m_settings.bFollowBaud && !HostAtLineRate()) {
    // At a different speed a real UART would only see garbage: the chip hears nothing.
    m_logLine("IGNORED " + FormatHexBytes(arBuffer, nCount));
    return "";
  }
  if (!m_settings.bPace) {
    m_nArrivalNs = nNowNs;
    m_model.Receive(arBuffer, nCount);
    return "";
  }
  // Each byte counts as arrived once the line could have carried it; replies are stamped with
  // that time, so a command is answered no earlier than its last byte could have come in.
  for (size_t i = 0; i < nCount; ++i) {
    m_nArrivalNs = m_inputLine.Pass(nNowNs, 1, m_nLineRate);
    m_model.Receive(arBuffer + i, 1);
  }
  return "";
}

std::string CPtyServer::FlushOutput(int64_t nNowNs, int64_t& nWakeNs) {
  while (!m_queue.empty() && !m_bWaitWritable) {
    QueuedEmission& head = m_queue.front();
    if (head.nStartNs < 0) {
      head.nStartNs = std::max(head.nArrivalNs, m_nOutputFreeNs) + int64_t{head.emission.nDelayMs} * kNsPerMs;
    }
    if (nNowNs < head.nStartNs) {
      nWakeNs = FirstWake(head);
      return "";
    }
    switch (head.emission.eKind) {
      case ChipEmission::Kind::kLineRate:
        m_nLineRate = head.emission.nLineRate;
        m_queue.pop_front();
        break;
      case ChipEmission::Kind::kUnplug:
        // A hangup throws away what the host has not read yet, which would take the last
        // reply with it: give the host a moment to read it. Bytes written to the master reach
        // the host's queue a little later (the kernel pushes them from a worker), and there is
        // no event for "queue empty", so settle first and then look at short intervals.
        if ((nNowNs - head.nStartNs < kUnplugSettleNs || m_pty.UnreadByHost() > 0) &&
            nNowNs - head.nStartNs < kUnplugDrainLimitNs) {
          nWakeNs = nNowNs + kUnplugCheckIntervalNs;
          return "";
        }
        m_pty.Close();
        m_bUnplugged = true;
        m_queue.clear();
        m_nQueuedBytes = 0;
        return "";
      case ChipEmission::Kind::kBytes: {
        bool bDone = false;
        const std::string strError = SendBytes(head, nNowNs, nWakeNs, bDone);
        if (!strError.empty() || !bDone) {
          return strError;
        }
        m_nQueuedBytes -= QueuedCost(head.emission);
        m_queue.pop_front();
        break;
      }
    }
  }
  return "";
}

std::string CPtyServer::SendBytes(QueuedEmission& queued, int64_t nNowNs, int64_t& nWakeNs, bool& bDone) {
  const std::vector<uint8_t>& arBytes = queued.emission.arBytes;
  const int64_t nEndNs = queued.nStartNs + (m_settings.bPace ? CPacedLine::DurationNs(m_nLineRate, arBytes.size()) : 0);
  if (queued.nSent == 0 && m_settings.bFollowBaud && !HostAtLineRate()) {
    // The host listens at another speed and would read garbage: it gets nothing.
    m_nOutputFreeNs = nEndNs;
    bDone = true;
    return "";
  }
  const size_t nDue =
      m_settings.bPace ? BytesThrough(queued.nStartNs, nNowNs, m_nLineRate, arBytes.size()) : arBytes.size();
  if (nDue > queued.nSent) {
    const ssize_t nWritten = write(m_pty.MasterFd(), arBytes.data() + queued.nSent, nDue - queued.nSent);
    if (nWritten < 0 && errno != EAGAIN && errno != EINTR) {
      return Failure("Failed to write to the pseudo-terminal");
    }
    queued.nSent += nWritten > 0 ? static_cast<size_t>(nWritten) : 0;
    if (queued.nSent < nDue) {
      m_bWaitWritable = true;  // the host is not reading; go on once there is room
      return "";
    }
  }
  if (queued.nSent == arBytes.size()) {
    m_nOutputFreeNs = m_settings.bPace ? nEndNs : nNowNs;
    bDone = true;
    return "";
  }
  const size_t nNextSlice = std::min(arBytes.size(), queued.nSent + kPacedSliceBytes);
  nWakeNs = queued.nStartNs + CPacedLine::DurationNs(m_nLineRate, nNextSlice);
  return "";
}

int64_t CPtyServer::FirstWake(const QueuedEmission& queued) const {
  // A paced reply has nothing to write before its first slice is through: waking at its start
  // would cost a second timer wake-up (each overshoots on a loaded machine) for every reply.
  if (!m_settings.bPace || queued.emission.eKind != ChipEmission::Kind::kBytes) {
    return queued.nStartNs;
  }
  const size_t nFirstSlice = std::min(queued.emission.arBytes.size(), kPacedSliceBytes);
  return queued.nStartNs + CPacedLine::DurationNs(m_nLineRate, nFirstSlice);
}

bool CPtyServer::HostAtLineRate() const {
  uint32_t nHostRate = 0;
  return ReadLineSpeed(m_pty.MasterFd(), nHostRate) && nHostRate == m_nLineRate;
}
