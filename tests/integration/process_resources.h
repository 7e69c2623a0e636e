// What a running process holds, read from /proc: open file descriptors, threads and resident
// memory. Long-running tests sample it before and after many cycles to catch what a cycle leaks.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

namespace process_test {

struct ProcessResources {
  size_t nOpenFds = 0;
  size_t nThreads = 0;
  size_t nRssKb = 0;  // VmRSS
  bool bRead = false;
};

inline std::ostream& operator<<(std::ostream& out, const ProcessResources& resources) {
  return out << resources.nOpenFds << " fds, " << resources.nThreads << " threads, " << resources.nRssKb
             << " kB resident";
}

// Entries of a /proc directory; 0 when it cannot be read (the process is gone).
inline size_t CountEntries(const std::filesystem::path& folder) {
  std::error_code error;
  size_t nCount = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    ++nCount;
  }
  return nCount;
}

// strPid is a process id or "self". Reading /proc/self/fd opens one descriptor of its own; it
// is counted in every sample alike, so differences between samples stay exact.
inline ProcessResources ReadProcessResources(const std::string& strPid = "self") {
  const std::filesystem::path proc = std::filesystem::path("/proc") / strPid;
  ProcessResources resources;
  std::ifstream status(proc / "status");
  std::string strKey;
  while (status >> strKey) {
    if (strKey == "VmRSS:") {
      status >> resources.nRssKb;
      resources.bRead = true;
    }
    status.ignore(4096, '\n');
  }
  resources.nOpenFds = CountEntries(proc / "fd");
  resources.nThreads = CountEntries(proc / "task");
  return resources;
}

// As ReadProcessResources, but a sample with more threads than nThreads is taken again for up to
// a second: a thread that has just been joined can still be listed under /proc while the kernel
// finishes it, and /proc has nothing to wait on for that. A thread that leaked stays.
inline ProcessResources ReadSettledProcessResources(const std::string& strPid, size_t nThreads) {
  constexpr int kSamples = 100;
  constexpr std::chrono::milliseconds kPause{10};
  ProcessResources resources = ReadProcessResources(strPid);
  for (int i = 1; i < kSamples && resources.bRead && resources.nThreads > nThreads; ++i) {
    std::this_thread::sleep_for(kPause);
    resources = ReadProcessResources(strPid);
  }
  return resources;
}

}  // namespace process_test
