// Counts the ACL data of one connection in a raw stream of received HCI packets that arrives in
// pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>

class CAclStreamCounter {
 public:
  // nHandle: the connection handle (12 bits) whose data is counted.
  explicit CAclStreamCounter(uint16_t nHandle);

  // Takes the next piece of the stream. ACL packets (02, handle and flags (2), length (2),
  // payload) of the connection add their length to the total; packets of other handles are
  // skipped by their length, events (04, code, length (1), parameters) by theirs; any other type
  // is walked like an ACL packet. A header split between pieces is completed from the next one.
  void Feed(const uint8_t* pBytes, size_t nCount);
  uint64_t DataTotal() const { return m_nTotal; }

 private:
  static constexpr size_t kMaxHeaderBytes = 5;

  void HeaderComplete();

  uint16_t m_nHandle;
  uint8_t m_arHeader[kMaxHeaderBytes] = {};
  size_t m_nHeaderBytes = 0;
  uint32_t m_nSkipBytes = 0;  // payload still to pass over
  uint64_t m_nTotal = 0;
};
