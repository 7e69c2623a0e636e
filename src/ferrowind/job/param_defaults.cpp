/*
 * Builds the fallback rule parameter set from a fixed table of name and value texts. The entries
 * are added in table order to a set with an empty set name, and the caller then applies
 * command-line overrides on top of it.
 */
#include "ferrowind/job/param_defaults.h"

namespace {

// Plain C-string pairs keep the table constexpr; they become strings only when SetParameter stores
// them.
struct DefaultParameter {
  const char* pszName;
  const char* pszValue;
};

// Every name here must be distinct and every value non-empty. A repeated name is refused by
// SetParameter without bReplace, and the loop ignores that refusal, so the later entry would be
// lost without notice. The count of 38 given in the header must follow this table.
constexpr DefaultParameter kDefaultParameters[] = {
    {"ConfigFSOffset", "0"},
    {"DLReadWriteMode", "ARM HCI"},
    {"DLWriteVerifyMode", "Write and Verify"},
    {"DLMaxWriteSize", "240"},
    {"DLSectorEraseMode", "Chip erase"},
    {"DLDTRReset", "0"},
    {"DLPostResetDelay_ms", "100"},
    {"DLAutobaud", "0"},
    {"DLAutobaudRepeat", "1"},
    {"DLAutobaudRepeatDelay_ms", "200"},
    {"DLWaitForLaunchAnnounce", "0"},
    {"DLConfigReprogramIF_PLL", "0"},
    {"DLUsbBulkPipe", "0"},
    {"DLMinidriver", "1"},
    {"DLFirmware", "0"},
    {"DLFirmwareTargeting", "Standard"},
    {"DLConfig", "1"},
    {"DLConfigTargeting", "Flash absolute"},
    {"DLConfigFixedHeader", "1"},
    {"DLConfigFixedHeaderFromBurnImage", "0"},
    {"DLConfigOmitRF_PLL", "1"},
    {"DLConfigIncludeChargerConfig", "0"},
    {"DLConfigDFUKey", "3172645098"},
    {"DLConfigCrystalFreqMHzX10000", "240000"},
    {"DLConfigOutputPowerAdjust", "40"},
    {"DLConfigImpedanceMatchTuning", "31"},
    {"DLConfigSerialControlBaudRate", "115200"},
    {"DLConfigEEPROMAccessSpeed", "100"},
    {"DLConfigVSOffset", "0"},
    {"DLConfigIncludeKWDSecurityKey", "0"},
    {"DLConfigRemoteDeviceCount", "0"},
    {"DLConfigBD_ADDRBase", "51736A1*****"},
    {"DLConfigFixedBD_ADDRFlag", "Can change"},
    {"DLConfigSSLocation", "0"},
    {"DLConfigVSLocation", "4096"},
    {"DLConfigVSLength", "4096"},
    {"ConfigDSLocation", "16384"},
    {"ConfigDS2Location", "270336"},
};

}  // namespace

CDownloadParameterSet MakeDefaultParameterSet() {
  CDownloadParameterSet parameterSet;
  for (const DefaultParameter& parameter : kDefaultParameters) {
    // The names are distinct and the values non-empty, so no entry can be refused.
    parameterSet.SetParameter(parameter.pszName, parameter.pszValue, false);
  }
  return parameterSet;
}
