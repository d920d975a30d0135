// The command line as the parser is given it, and the numbers typed on it as they were typed.
#pragma once

#include <string>
#include <vector>

namespace ldlgs {

// CLI11 reads a '-' followed by letters as short options, so '-inf' or '-nan' as P, Q or M would
// vanish from the positionals; a negative number gets a leading blank, which CLI11 takes for a
// positional.  Returns argv[1..argc-1], so shielded.
std::vector<std::string> shielded_arguments(int argc, char **argv);

// a positional as it was typed: without the shield's blank
std::string unshielded(const std::string &s);

// For a first argument that is no option and none of `commands`: "unknown command 'facto'; did
// you mean 'factor'?" (the nearest within a third of its length in edits, at least 2), or the
// list of commands.  Empty when `word` is a command or an option.
std::string unknown_command(const std::string &word, const std::vector<std::string> &commands);

} // namespace ldlgs
