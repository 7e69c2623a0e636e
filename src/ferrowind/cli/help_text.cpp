/*
 * Builds the help text by appending a fixed section of added options to the usage text from
 * command_line.h. The section is a single character constant, one line per option, with the option
 * as typed padded to a fixed column before its description. Nothing reads the option table here,
 * so an option added elsewhere appears in help only when a line is written into this constant by
 * hand. Both functions return fresh strings and keep no state.
 */
#include "ferrowind/cli/help_text.h"

#include "ferrowind/cli/command_line.h"

namespace {

// One line each, the option as typed in the first column. The fixed usage text above it stays
// as scripts know it, so everything added goes here.
constexpr char kAddedOptions[] =
    "Options not described above, one line each:\n"
    "    -h, -help, --help, -?              print this text on standard output and exit 0\n"
    "    --version                          print the version on standard output and exit 0 (-VERSION: standard "
    "error)\n"
    "    -NWP file[@preset]                 rule parameters (SONDRELMODE); @preset picks one DevicePreset of the file\n"
    "    -BAUDRATE AUTO                     find the chip's rate: 115200, then 3000000 (or -BAUDRATEFILE's), an HCI "
    "Reset each\n"
    "    -BAUDRATE 921600NFC                that rate with RTS held on and no flow control\n"
    "    -BAUDRATEFILE rates.txt            rates for AUTO: first line the HCI Reset limit in ms, then one rate per "
    "line\n"
    "    -REBAUDRATE 921600                 move chip and host to this rate for the download (SONDRELMODE)\n"
    "    -BDADDR 0123456789AB               device address written into the configuration image (SONDRELMODE)\n"
    "    -BDADDR POOL                       the next free address of the station database's pool, as -BDADDR writes "
    "it\n"
    "    -STATIONDB sqlite:PATH | URL       station database (default FERROWIND_STATIONDB): the pool and a record of "
    "each run\n"
    "    -OVERRIDEDLDATA 0x200000 A5RR      bytes patched into the images at that address (R: a random hex digit)\n"
    "    -PARAMOVERRIDE Name:value          a rule parameter, overriding the NWP file's\n"
    "    -NOHCIRESET                        no HCI Reset at the start of the download\n"
    "    -WP 0..255                         send Write Protect with this value before the download\n"
    "    -LOGTO, -LOGTOX run_TIMESTAMP.log  TIMESTAMP becomes the start time; -LOGTOX logs every packet in full\n"
    "    -QUIET                             progress lines and area list only, not the chip's messages\n"
    "    -RECORDDLTIME                      append the run's total and net times to ./DLTIMES.TXT\n"
    "    -RTSRESET 1                        power-cycle prompts before the download (answer with a key)\n"
    "    -RTS_DELAY ms                      hold RTS this many ms before closing the port\n"
    "    -TEST                              after -PORT: test the connection with an HCI Reset, exit 0\n"
    "    -LISTPORTS                         list the serial ports and USB Bluetooth controllers, exit 0\n"
    "    -RESULTJSON file                   write the run's outcome as one JSON object (put it early on the line)\n"
    "    -BTSNOOP file                      record every HCI packet in a btsnoop capture file\n"
    "    -FAST_RESET 1                      launch without waiting for the chip's reply\n"
    "    -DL_TIMEOUT_MULTIPLIER 2.5         stretch every reply time limit (slow adapters)\n"
    "    -MAX_DLOP_RETRIES 5                attempts per read-back verify read, reconnecting between them\n"
    "    -THREAD_SLEEP_INTERVAL_MS 4        CRC check time limit, in seconds\n"
    "    -AUTOBAUD 1                        as -BAUDRATE AUTO\n"
    "    -NAME value                        a serial line setting: PARITY, STOPBITS, BYTESIZE, DTR, RTS, CTS, ...\n";

}  // namespace

// Returns a copy of the section. Some entries span two adjacent literals, which join at compile
// time into one line; only the second literal carries the "\n", so keep the split when editing.
std::string AddedOptionsText() { return kAddedOptions; }

// The added section follows the usage text directly, with nothing inserted between them, so its
// heading starts wherever the usage text ends. The program path only affects the usage part.
std::string HelpText(const std::string& strProgramPath) { return UsageText(strProgramPath) + kAddedOptions; }
