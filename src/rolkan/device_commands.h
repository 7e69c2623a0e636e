// The device commands: HCI reset, reading the name and the address, writing the address,
// changing the chip's baud rate and entering download mode. Each opens the port itself and
// returns the exit status: reset 1 on success; read_name, read_bdaddr, write_bdaddr and
// update_baudrate always 0 (their outcome is only printed); download_mode 1 once sent.
#pragma once

#include "rolkan/command_arguments.h"

int RunReset(CHciExchange& hci, const RolkanArguments& args);
int RunReadName(CHciExchange& hci, const RolkanArguments& args);
int RunReadBdAddr(CHciExchange& hci, const RolkanArguments& args);
int RunWriteBdAddr(CHciExchange& hci, const RolkanArguments& args);
int RunUpdateBaudRate(CHciExchange& hci, const RolkanArguments& args);
int RunDownloadMode(CHciExchange& hci, const RolkanArguments& args);
