// ASCII string helpers for protocol text: header fields, configuration
// tokens, SOAP replies. They never look at a locale, so "I" and "i" fold the
// same way on every machine, and bytes above 0x7F are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace vmwp::runtime {

// s without leading and trailing ASCII white space (space, \t, \n, \v, \f,
// \r), as Go's strings.TrimSpace does for ASCII text.
std::string_view TrimSpace(std::string_view s);

// s without leading and trailing spaces and tabs only: the optional white
// space around an HTTP field value, where any other control byte is data.
std::string_view TrimBlanks(std::string_view s);

// ASCII case-insensitive equality.
bool EqualFold(std::string_view a, std::string_view b);

// True when s starts with prefix, ignoring ASCII case.
bool HasPrefixFold(std::string_view s, std::string_view prefix);

// s with ASCII upper-case letters made lower case.
std::string ToLower(std::string_view s);

// c made lower case when it is an ASCII upper-case letter.
char ToLower(char c);

// s with ASCII lower-case letters made upper case.
std::string ToUpper(std::string_view s);

}  // namespace vmwp::runtime
