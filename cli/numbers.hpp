// Decimal numbers as the tool reads them, from files and from the command line alike.
#pragma once

#include <string>
#include <string_view>

namespace ldlgs {

enum class Number { ok, not_a_number, too_large, too_small };

// Reads the whole token `t` as a double: decimal or hexadecimal floating point, inf and nan
// included, an optional sign.  A finite decimal whose value lies beyond the doubles' range is
// too_large (1e999) or too_small (1e-400, nonzero but below the least subnormal, 4.9e-324):
// neither is read as inf or 0, which the text does not say.
Number parse_number(std::string_view t, double &out);

// The reason a token is refused, e.g. "'1e999' is beyond the range of doubles (at most
// 1.8e308 in magnitude)"; `shown` is the token as a message shows it.
std::string number_problem(Number why, const std::string &shown);

} // namespace ldlgs
