// le_rx_test, the receiving side of the LE throughput test: advertise, wait for the peer's
// connection, count the ACL data of that connection until the line stays quiet, print the rate.
// Always returns 0; the outcome is only printed.
#pragma once

#include "rolkan/command_arguments.h"

int RunLeRxTest(CHciExchange& hci, const RolkanArguments& args);
