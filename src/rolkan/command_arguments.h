// What the dispatcher hands a command handler, and the readers of numbers and addresses typed on
// the command line.
#pragma once

#include <cstdint>
#include <string>

class CHciExchange;

// The baud-rate field holds at most this many characters (a 12-byte field with its terminator).
constexpr size_t kMaxBaudRateTextLength = 11;
// A device address as typed: 12 hexadecimal digits.
constexpr size_t kBdAddrTextLength = 12;
constexpr size_t kBdAddrBytes = 6;

struct RolkanArguments {
  std::string strPort;
  std::string strBaudRate;  // as typed; empty leaves the connector's default rate
  // le_receiver_test, le_transmitter_test
  int nChannel = 0;
  int nDataLength = 0;
  int nPayloadPattern = 0;
  // set_tx_frequency_arm
  bool bCarrierOn = false;
  int nCarrierChannel = 0;
  int nCarrierMode = 0;
  int nTxPower = 0;
  // download
  std::string strFirmwarePath;
  bool bWait = false;
  // write_bdaddr, le_tx_test
  std::string strBdAddr;
  int nPacketLength = 0;
  int nRepeatCount = 0;
  // update_baudrate
  int nNewBaudRate = 0;
};

// A command's handler: opens the port itself and returns the process exit status.
using RolkanHandler = int (*)(CHciExchange& hci, const RolkanArguments& args);

// The whole text is a decimal number (an optional sign, digits, nothing else) from nMin to nMax;
// false, nValue untouched, for anything else, so a typing slip never runs a command.
bool DecimalArgumentInRange(const std::string& strText, int nMin, int nMax, int& nValue);

// A baud rate as typed: a positive rate in decimal (or the "0x"/"0b" forms the connection
// settings read) that fits the baud-rate field. Sets nRate; false, nRate untouched, otherwise.
bool BaudRateArgument(const std::string& strText, int& nRate);

// A device address as typed: 12 hexadecimal digits, or six pairs joined by ":". Sets strDigits to
// the 12 digits in the order written; false for any other text.
bool BdAddrArgument(const std::string& strText, std::string& strDigits);

// The address text read two characters at a time ("%2hhx"), in the order written, into six
// bytes; a pair that does not read as hexadecimal (or is missing) keeps the byte of the pattern
// 11 22 33 33 22 11.
void ReadBdAddrText(const std::string& strText, uint8_t arAddress[kBdAddrBytes]);
