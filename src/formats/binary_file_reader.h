// Sequential reader of a binary file for the patch file loaders. Tells a clean end of file apart
// from a read error, so a failing disk never looks like a short but valid file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/readable_file.h"

class CBinaryFileReader {
 public:
  enum class ReadResult {
    kComplete,   // every byte asked for arrived
    kEndOfFile,  // the file ended first; the bytes before the end are in the buffer
    kError,      // the system reported a read error
  };

  CBinaryFileReader() = default;
  CBinaryFileReader(const CBinaryFileReader&) = delete;
  CBinaryFileReader& operator=(const CBinaryFileReader&) = delete;

  // Opens strPath for binary reading. False for an empty path, a missing or unreadable file and a
  // directory (which some systems let one open and then fail on the first read).
  bool Open(const std::string& strPath);
  void Close();

  // Reads exactly nCount bytes into pDest unless the file ends or fails first (pDest then holds
  // what did arrive). Reading from a reader that is not open is an error.
  ReadResult Read(uint8_t* pDest, size_t nCount);

  // The path given to the last Open, for messages about the file.
  const std::string& Path() const { return m_strPath; }

  // Bytes read since Open: the file offset of the next byte. Lets a loader tell a file that ends
  // cleanly between records from one cut short inside a record, and say where.
  uint64_t Position() const { return m_nPosition; }

 private:
  FilePtr m_pFile;
  std::string m_strPath;
  uint64_t m_nPosition = 0;
};
