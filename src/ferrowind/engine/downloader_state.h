// The downloader's states, shared by the worker that moves through them and the runner that
// reports them.
#pragma once

#include <cstdint>
#include <string>

enum DownloaderState : int32_t {
  kStateUninitialized = 0,
  kStateInitialized = 1,
  kStateLoadingMinidriver = 2,
  kStateErasingChip = 3,
  kStateReadyToDownload = 4,
  kStateLoadingCode = 5,
  kStateLoadingData = 6,
  kStateReadyToVerify = 7,
  kStateVerifyingCode = 8,
  kStateVerifyingData = 9,
  kStateCompleted = 10,
  kStateTerminatedWithError = 11,
  kStateCanceled = 12,
};

// States 1 to 9: initialised or executing.
constexpr bool IsActiveState(int32_t nState) { return nState >= kStateInitialized && nState <= kStateVerifyingData; }
// States 10, 11 and 12: the download has ended.
constexpr bool IsFinalState(int32_t nState) { return nState >= kStateCompleted && nState <= kStateCanceled; }

// The display text of a state ("Completed successfully"), " INVALID STATE <n>" for any other value.
std::string GetStateName(int32_t nState);
