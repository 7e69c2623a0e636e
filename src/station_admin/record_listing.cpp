#include "station_admin/record_listing.h"

#include "station/run_record_json.h"

namespace {

// A CSV field, quoted when it holds a comma, quote or line break (RFC 4180).
std::string CsvField(const std::string& strText) {
  if (strText.find_first_of(",\"\r\n") == std::string::npos) return strText;
  std::string strOut = "\"";
  for (const char c : strText) {
    if (c == '"') strOut += '"';
    strOut += c;
  }
  return strOut + "\"";
}

// Input files as "<sha256> <path>" (the sha256sum form), one per line.
std::string InputsText(const RunRecord& record) {
  std::string strText;
  for (const RunInputFile& file : record.arInputs) {
    if (!strText.empty()) strText += '\n';
    strText += file.strSha256 + " " + file.strPath;
  }
  return strText;
}

std::string CsvListing(const std::vector<RunRecord>& arRecords) {
  std::string strOut =
      "run_id,time,station,port,program,version,command,outcome,exit_code,error,bytes_written,bytes_verified,"
      "duration_ms,download_ms,initial_rate,download_rate,address,address_outcome,inputs\r\n";
  for (const RunRecord& r : arRecords) {
    const std::string arFields[] = {r.strRunId,
                                    r.strTime,
                                    r.strStation,
                                    r.strPort,
                                    r.strProgram,
                                    r.strVersion,
                                    r.strCommand,
                                    r.strOutcome,
                                    std::to_string(r.nExitCode),
                                    r.strErrorText,
                                    std::to_string(r.nBytesWritten),
                                    std::to_string(r.nBytesVerified),
                                    std::to_string(r.nDurationMs),
                                    std::to_string(r.nDownloadMs),
                                    std::to_string(r.nInitialRate),
                                    std::to_string(r.nDownloadRate),
                                    r.strAddress,
                                    r.strAddressOutcome,
                                    InputsText(r)};
    bool bFirst = true;
    for (const std::string& strField : arFields) {
      if (!bFirst) strOut += ',';
      bFirst = false;
      strOut += CsvField(strField);
    }
    strOut += "\r\n";
  }
  return strOut;
}

std::string JsonListing(const std::vector<RunRecord>& arRecords) {
  std::string strOut = "[\n";
  for (size_t i = 0; i < arRecords.size(); ++i) {
    strOut += RunRecordToJson(arRecords[i]) + (i + 1 < arRecords.size() ? ",\n" : "\n");
  }
  return strOut + "]\n";
}

// One line a record; texts that may hold blanks last or in quotes.
std::string TextListing(const std::vector<RunRecord>& arRecords) {
  std::string strOut;
  for (const RunRecord& r : arRecords) {
    strOut += r.strTime + "  " + r.strStation + "  " + r.strPort + "  " + r.strProgram + " " + r.strVersion + "  " +
              r.strOutcome + " (exit " + std::to_string(r.nExitCode) + ")";
    if (!r.strAddress.empty()) strOut += "  BD_ADDR " + r.strAddress;
    strOut += "  written " + std::to_string(r.nBytesWritten) + " verified " + std::to_string(r.nBytesVerified) + "  " +
              std::to_string(r.nDurationMs) + " ms  run " + r.strRunId;
    if (!r.strErrorText.empty()) strOut += "  error \"" + r.strErrorText + "\"";
    strOut += "\n";
  }
  return strOut;
}

}  // namespace

std::string RecordListing(const std::vector<RunRecord>& arRecords, RecordListingFormat format) {
  switch (format) {
    case RecordListingFormat::kText:
      return TextListing(arRecords);
    case RecordListingFormat::kCsv:
      return CsvListing(arRecords);
    case RecordListingFormat::kJson:
      return JsonListing(arRecords);
  }
  return "";
}
