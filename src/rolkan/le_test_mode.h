// The LE test modes of the radio (receiver test, transmitter test, test end) and the vendor
// carrier command. Each opens the port, sends one command with its dump, reads the reply with
// ReadEvent and returns 1 when it matched, else 0.
#pragma once

#include "rolkan/command_arguments.h"

int RunLeReceiverTest(CHciExchange& hci, const RolkanArguments& args);
int RunLeTransmitterTest(CHciExchange& hci, const RolkanArguments& args);
// Prints the number of packets the receiver test counted.
int RunLeTestEnd(CHciExchange& hci, const RolkanArguments& args);
// Carrier on (channel, mode, power) or off.
int RunSetTxFrequencyArm(CHciExchange& hci, const RolkanArguments& args);
