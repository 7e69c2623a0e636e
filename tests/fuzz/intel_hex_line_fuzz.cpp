// The validator against the plain reference: same verdict and same error text for any line.
// This holds the validator's digit shortcuts to the exact field semantics.
#include <cstdlib>
#include <cstring>
#include <string>

#include "../unit/intel_hex_reference_validator.h"
#include "formats/intel_hex_basics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  // A line as C text: up to the first NUL, without trailing white space.
  const char* pText = reinterpret_cast<const char*>(pData);
  const std::string strLine(TrimIntelHexLine(std::string_view(pText, strnlen(pText, nSize))));
  const CIntelHexBasics basics;
  std::string strError;
  const bool bValid = basics.ValidateIntelHexLine(strLine, 1, false, &strError);
  const std::string strExpected = hex_test::ReferenceIntelHexError(strLine);
  if (bValid != strExpected.empty()) std::abort();
  if (!bValid && strError != strExpected) std::abort();
  return 0;
}
