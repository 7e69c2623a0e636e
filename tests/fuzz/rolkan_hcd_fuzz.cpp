// Any bytes read as an HCD file by Rolkan's download and joined into Write RAM commands: no crash,
// no read past a record, and every command well formed: at most 240 data bytes, its length byte
// and start address agreeing with what it carries, and no data byte lost or sent twice.
#include <cstdlib>
#include <vector>

#include "patch_fuzz_file.h"
#include "rolkan/hcd_record_joiner.h"
#include "rolkan/hcd_record_reader.h"
#include "rolkan/rolkan_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  SetRolkanOutputSink([](std::string_view) {});
  const std::string strPath = WritePatchFuzzFile(pData, nSize);
  CBinaryFileReader file;
  if (!file.Open(strPath)) std::abort();
  std::vector<uint8_t> arAdded;
  std::vector<uint8_t> arSent;
  CHcdRecordJoiner joiner([&arSent](uint32_t nStart, size_t nCount, const uint8_t* pCommand, size_t nCommandBytes) {
    if (nCount > CHcdRecordJoiner::kChunkBytes) std::abort();
    if (nCommandBytes != CHcdRecordJoiner::kCommandHeaderBytes + nCount) std::abort();
    if (pCommand[0] != 0x4C || pCommand[1] != 0xFC || pCommand[2] != nCount + 4) std::abort();
    const uint32_t nAddress =
        pCommand[3] | (pCommand[4] << 8) | (pCommand[5] << 16) | (static_cast<uint32_t>(pCommand[6]) << 24);
    if (nAddress != nStart) std::abort();
    arSent.insert(arSent.end(), pCommand + CHcdRecordJoiner::kCommandHeaderBytes, pCommand + nCommandBytes);
    return true;
  });
  HcdRecord record;
  while (ReadHcdRecord(file, record) == HcdReadResult::kRecord) {
    if (record.nDataLength > 251 || (record.bLaunch && record.nDataLength != 0)) std::abort();
    arAdded.insert(arAdded.end(), record.arData, record.arData + record.nDataLength);
    if (!joiner.Add(record.nAddress, record.arData, record.nDataLength, record.bLaunch)) {
      std::abort();
    }
  }
  if (!joiner.FlushPending()) std::abort();
  if (arSent != arAdded) std::abort();
  SetRolkanOutputSink(nullptr);
  return 0;
}
