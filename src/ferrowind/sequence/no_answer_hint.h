// What to tell a user whose chip stayed silent at the first command: over a serial line at a
// fixed rate the usual cause is a rate the chip does not run at.
#pragma once

#include <string>

class CSerialConnector;

// "The chip did not answer at <rate> baud; if its rate is unknown, try -BAUDRATE AUTO" for a
// connected serial line with a rate; "" for a USB connection (no rate to get wrong) or without a
// rate.
std::string NoAnswerAtRateHint(const CSerialConnector* pConnector);
