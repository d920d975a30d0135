// Parsing of decimal numbers with their range problems told apart.
#include "numbers.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ldlgs {

Number parse_number(std::string_view t, double &out) {
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    if (t.empty()) return Number::not_a_number;
    const char *const last = t.data() + t.size();
    double v = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), last, v, std::chars_format::general);
    if (end != last) return Number::not_a_number;
    if (ec == std::errc()) {
        out = v;
        return Number::ok;
    }
    if (ec != std::errc::result_out_of_range) return Number::not_a_number;
    // out of range: strtod tells overflow from underflow, and keeps a subnormal as the value
    const std::string s(t);
    errno = 0;
    v = std::strtod(s.c_str(), nullptr);
    if (std::isinf(v)) return Number::too_large;
    if (v == 0.0) return Number::too_small;
    out = v;
    return Number::ok;
}

std::string number_problem(Number why, const std::string &shown) {
    switch (why) {
    case Number::too_large:
        return shown + " is beyond the range of doubles (at most 1.8e308 in magnitude)";
    case Number::too_small:
        return shown + " is nonzero but below the smallest double (4.9e-324); write 0 if zero is meant";
    case Number::not_a_number:
    case Number::ok: break;
    }
    return shown + " is not a number";
}

} // namespace ldlgs
