#include "station_admin/station_admin.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "station/bd_address.h"
#include "station/record_spool.h"
#include "station/station_schema.h"
#include "station/station_store_factory.h"
#include "station/utc_time_text.h"
#include "station_admin/record_listing.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// What a command handler gets: its own arguments, the open database and the spool.
struct AdminContext {
  std::vector<std::string> arArgs;
  StationUrl url;
  std::string strSpoolPath;
  std::ostream& out;
};

// A failure (exit 1) or a usage error (exit 2), with its text; an empty text is success.
struct AdminResult {
  std::string strError;
  int nExitCode = kExitOk;
};

AdminResult Failed(std::string strError) { return {std::move(strError), kExitFailed}; }
AdminResult Usage(std::string strError) { return {std::move(strError), kExitUsage}; }

using AdminHandler = std::function<AdminResult(AdminContext&, CStationStore&)>;

struct AdminCommand {
  std::vector<std::string> arWords;  // "pool", "add"
  size_t nArgs;                      // fixed arguments after the words
  bool bOptions;                     // takes options of its own instead (the handler checks them)
  const char* pszArgsUsage;
  const char* pszDescription;
  AdminHandler handler;
};

AdminResult Init(AdminContext& context, CStationStore&) {
  context.out << "The station database " << context.url.strDisplay << " is ready (schema version "
              << kStationSchemaVersion << ")\n";
  return {};
}

bool ReadAddressArgument(const std::string& strText, uint64_t& nAddress, std::string& strError) {
  if (ParseBdAddress(strText, nAddress)) return true;
  strError = "Not a BD_ADDR: " + strText + " (12 hexadecimal digits, e.g. 0123456789AB)";
  return false;
}

AdminResult PoolAdd(AdminContext& context, CStationStore& store) {
  uint64_t nFirst = 0;
  uint64_t nLast = 0;
  std::string strError;
  if (!ReadAddressArgument(context.arArgs[0], nFirst, strError) ||
      !ReadAddressArgument(context.arArgs[1], nLast, strError)) {
    return Usage(strError);
  }
  strError = store.AddRange(nFirst, nLast);
  if (!strError.empty()) return Failed(strError);
  context.out << "Added " << (nLast - nFirst + 1) << " free address(es) " << BdAddressText(nFirst) << "-"
              << BdAddressText(nLast) << "\n";
  return {};
}

AdminResult PoolStatus(AdminContext& context, CStationStore& store) {
  PoolCounts counts;
  const std::string strError = store.CountPool(counts);
  if (!strError.empty()) return Failed(strError);
  context.out << "free " << counts.nFree << "\nreserved " << counts.nReserved << "\nused " << counts.nUsed
              << "\nspoiled " << counts.nSpoiled << "\n";
  return {};
}

AdminResult PoolRelease(AdminContext& context, CStationStore& store) {
  uint64_t nAddress = 0;
  std::string strError;
  if (!ReadAddressArgument(context.arArgs[0], nAddress, strError)) return Usage(strError);
  strError = store.ReleaseAddress(nAddress);
  if (!strError.empty()) return Failed(strError);
  context.out << "Address " << BdAddressText(nAddress) << " is free again\n";
  return {};
}

AdminResult Records(AdminContext& context, CStationStore& store) {
  std::string strSince;
  RecordListingFormat format = RecordListingFormat::kText;
  for (size_t i = 0; i < context.arArgs.size(); ++i) {
    const std::string& strArg = context.arArgs[i];
    if (strArg == "--csv") {
      format = RecordListingFormat::kCsv;
    } else if (strArg == "--json") {
      format = RecordListingFormat::kJson;
    } else if (strArg == "--since" && i + 1 < context.arArgs.size()) {
      if (!ParseUtcTime(context.arArgs[++i], strSince)) {
        return Usage("Not a time: " + context.arArgs[i] + " (UTC, e.g. 2025-03-14 or 2025-03-14T09:30:00)");
      }
    } else {
      return Usage("Unknown records option " + strArg + " (--since TIME, --csv or --json)");
    }
  }
  std::vector<RunRecord> arRecords;
  const std::string strError = store.ReadRecords(strSince, arRecords);
  if (!strError.empty()) return Failed(strError);
  context.out << RecordListing(arRecords, format);
  return {};
}

AdminResult SpoolSend(AdminContext& context, CStationStore& store) {
  CRecordSpool spool(context.strSpoolPath);
  size_t nSent = 0;
  size_t nUnreadable = 0;
  const std::string strError = spool.Send(store, nSent, nUnreadable);
  if (!strError.empty()) return Failed(strError);
  context.out << "Sent " << nSent << " record(s) from " << context.strSpoolPath << "\n";
  if (nUnreadable > 0) {
    context.out << nUnreadable << " unreadable line(s) moved to " << context.strSpoolPath << ".unreadable\n";
  }
  return {};
}

const std::vector<AdminCommand>& Commands() {
  static const std::vector<AdminCommand> arCommands = {
      {{"init"}, 0, false, "", "create the tables (every command does so on a new database)", Init},
      {{"pool", "add"}, 2, false, "FIRST LAST", "add the addresses FIRST..LAST to the pool as free", PoolAdd},
      {{"pool", "status"}, 0, false, "", "count the free, reserved, used and spoiled addresses", PoolStatus},
      {{"pool", "release"}, 1, false, "ADDRESS", "make a reserved or spoiled address free again", PoolRelease},
      {{"records"}, 0, true, "[--since TIME] [--csv|--json]", "list the run records, oldest first", Records},
      {{"spool", "send"}, 0, false, "", "move the records waiting in the spool into the database", SpoolSend},
  };
  return arCommands;
}

std::string UsageText() {
  std::string strText =
      "Usage: ferrowind-station [--db URL] [--spool PATH] COMMAND\n"
      "\n"
      "Commands:\n";
  for (const AdminCommand& command : Commands()) {
    std::string strLine = "  ";
    for (const std::string& strWord : command.arWords) strLine += strWord + " ";
    strLine += command.pszArgsUsage;
    strLine.resize(std::max<size_t>(strLine.size() + 1, 48), ' ');
    strText += strLine + command.pszDescription + "\n";
  }
  strText +=
      "\n"
      "URL: sqlite:PATH, postgresql://USER@HOST/DB or a key=value connection string;\n"
      "     default from FERROWIND_STATIONDB.\n"
      "PATH of the spool: default from FERROWIND_STATION_SPOOL, else ~/.ferrowind-station.spool.\n"
      "Addresses are 12 hexadecimal digits (0123456789AB or 01:23:45:67:89:AB); times are UTC.\n";
  return strText;
}

// The command whose words begin the arguments; the longest match wins.
const AdminCommand* FindCommand(const std::vector<std::string>& arWords) {
  const AdminCommand* pFound = nullptr;
  for (const AdminCommand& command : Commands()) {
    if (arWords.size() < command.arWords.size()) continue;
    if (!std::equal(command.arWords.begin(), command.arWords.end(), arWords.begin())) continue;
    if (!pFound || command.arWords.size() > pFound->arWords.size()) pFound = &command;
  }
  return pFound;
}

// One line on standard error, whatever the text holds.
std::string OneLine(std::string strText) {
  for (char& c : strText) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return strText;
}

AdminResult Dispatch(const std::vector<std::string>& arArgs, const StationAdminDefaults& defaults, std::ostream& out) {
  std::string strUrl = defaults.strUrl;
  std::string strSpool = defaults.strSpoolPath;
  std::vector<std::string> arWords;
  for (size_t i = 0; i < arArgs.size(); ++i) {
    const std::string& strArg = arArgs[i];
    if (strArg == "--db" || strArg == "--spool") {
      if (i + 1 >= arArgs.size()) return Usage(strArg + " needs a value");
      (strArg == "--db" ? strUrl : strSpool) = arArgs[++i];
    } else {
      arWords.push_back(strArg);
    }
  }
  const AdminCommand* pCommand = FindCommand(arWords);
  if (pCommand == nullptr) {
    return Usage(arWords.empty() ? "No command given (see --help)"
                                 : "Unknown command: " + arWords[0] + " (see --help)");
  }
  AdminContext context{
      {arWords.begin() + static_cast<std::ptrdiff_t>(pCommand->arWords.size()), arWords.end()}, {}, strSpool, out};
  if (!pCommand->bOptions && context.arArgs.size() != pCommand->nArgs) {
    std::string strWords;
    for (const std::string& strWord : pCommand->arWords) strWords += (strWords.empty() ? "" : " ") + strWord;
    return Usage("Usage: ferrowind-station " + strWords + (pCommand->nArgs ? " " : "") + pCommand->pszArgsUsage);
  }
  if (strUrl.empty()) return Usage("No station database given: use --db URL or set FERROWIND_STATIONDB");
  std::string strError = ParseStationUrl(strUrl, context.url);
  if (!strError.empty()) return Usage(strError);
  std::unique_ptr<CStationStore> pStore;
  strError = OpenStationStore(context.url, pStore);
  if (!strError.empty()) return Failed(strError);
  return pCommand->handler(context, *pStore);
}

}  // namespace

int RunStationAdmin(const std::vector<std::string>& arArgs, const StationAdminDefaults& defaults, std::ostream& out,
                    std::ostream& err) {
  for (const std::string& strArg : arArgs) {
    if (strArg == "-h" || strArg == "--help") {
      out << UsageText();
      return kExitOk;
    }
  }
  const AdminResult result = Dispatch(arArgs, defaults, out);
  if (!result.strError.empty()) err << "ferrowind-station: " << OneLine(result.strError) << "\n";
  return result.nExitCode;
}
