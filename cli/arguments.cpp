// Negative numbers kept as positionals through the command-line parser.
#include "arguments.hpp"

#include "numbers.hpp"

namespace ldlgs {

// Prefixes a blank to single-dash arguments that parse as numbers, and strips it again afterwards:
// "-5" becomes " -5" and returns as "-5", while "-" and "--x" pass unchanged.
std::vector<std::string> shielded_arguments(int argc, char **argv) {
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        double v = 0.0;
        if (a.size() > 1 && a[0] == '-' && a[1] != '-' && parse_number(a, v) != Number::not_a_number)
            a.insert(0, " ");
        args.push_back(a);
    }
    return args;
}

std::string unshielded(const std::string &s) { return !s.empty() && s[0] == ' ' ? s.substr(1) : s; }

} // namespace ldlgs
