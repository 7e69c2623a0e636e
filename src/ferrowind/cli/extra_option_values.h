// Extra options (-NAME value lines for the connection settings and the downloader tunables) whose
// value is a number: the value must be wholly that number, in its range, or the command line is
// refused, since their readers would otherwise take a default or a leading part without a word.
#pragma once

#include <string>

// "" when the value suits the setting (or the name is no numeric setting); else
// "Invalid <NAME> value <value>". strUpperName is the option's name in upper case.
std::string CheckExtraOptionValue(const std::string& strUpperName, const std::string& strValue);
