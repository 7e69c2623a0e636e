// The rule parameters of a plain Sondrel-compatible download, used when the command line gives
// parameter overrides but no rule or NWP file to apply them to.
#pragma once

#include "ferrowind/job/download_parameter_set.h"

// A set with an empty set name holding the 38 default parameters.
CDownloadParameterSet MakeDefaultParameterSet();
