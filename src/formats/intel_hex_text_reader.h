// Reads an Intel hex text file in pieces, as a line reader with a 550-byte buffer does: a piece
// ends after its line end or after 549 characters, so a longer line arrives as several pieces.
// A line end is a line feed, a carriage return, or the pair of both: files from any system read
// alike, and a file of carriage returns alone is no single line cut into 549-character pieces.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "formats/readable_file.h"

class CIntelHexTextReader {
 public:
  // A 550-byte read buffer less the terminating NUL.
  static constexpr size_t kMaxPieceLength = 549;
  // Large reads keep the system calls per line negligible.
  static constexpr size_t kDefaultBufferSize = size_t{1} << 20;

  // nBufferSize is raised to the smallest size that still holds two pieces; tests use small ones.
  explicit CIntelHexTextReader(size_t nBufferSize = kDefaultBufferSize);
  CIntelHexTextReader(const CIntelHexTextReader&) = delete;
  CIntelHexTextReader& operator=(const CIntelHexTextReader&) = delete;

  // False for a missing or unreadable file or a directory.
  bool Open(const std::string& strPath);
  void Close();
  bool IsOpen() const { return m_pFile != nullptr; }
  // Starts again at the first byte; false (and closed) when the file can no longer be read.
  bool Rewind();

  // Next piece, its line end included, valid until the next call. The line end counts as one
  // character towards the limit, as "\n" does in a file read in text mode. False at the end of the
  // file or on a read error (ReadFailed then tells which) and when not open.
  bool NextPiece(std::string_view& piece);
  bool ReadFailed() const { return m_bReadFailed; }
  // True when the last piece continues a line: the piece before it was cut at the length limit.
  bool ContinuesLine() const { return m_bContinuesLine; }

 private:
  void Refill();

  FilePtr m_pFile;
  std::unique_ptr<char[]> m_pBuffer;
  size_t m_nBufferSize;
  size_t m_nBegin = 0;  // first byte not yet handed out
  size_t m_nEnd = 0;    // end of the bytes read into the buffer
  bool m_bEndOfFile = false;
  bool m_bReadFailed = false;
  bool m_bLineOpen = false;       // the last piece was cut before its line end
  bool m_bContinuesLine = false;  // the last piece is the rest of a cut line
};
