// Negative numbers kept as positionals through the command-line parser.
#include "arguments.hpp"

#include "numbers.hpp"

#include <algorithm>

namespace ldlgs {

std::vector<std::string> shielded_arguments(int argc, char **argv) {
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        double v = 0.0;
        // A lone "-" and anything starting with "--" pass unchanged; of the rest only what
        // parse_number accepts is shielded, so "-3" becomes " -3".
        if (a.size() > 1 && a[0] == '-' && a[1] != '-' && parse_number(a, v) != Number::not_a_number)
            a.insert(0, " ");
        args.push_back(a);
    }
    return args;
}

// Takes off one blank at most, the one the shield put there.
std::string unshielded(const std::string &s) { return !s.empty() && s[0] == ' ' ? s.substr(1) : s; }

namespace {

// the edit distance of a and b: insertions, deletions and substitutions
std::size_t edits(const std::string &a, const std::string &b) {
    // One row of the distance table is enough: after pass i, row[j] is the distance from the first
    // i characters of a to the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is saved before it is overwritten, because the next column needs it
            // as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string unknown_command(const std::string &word, const std::vector<std::string> &commands) {
    if (word.empty() || word[0] == '-') return "";
    std::string nearest, all;
    // The 1 is added because the test below is strict: "facto" gives 3, so up to 2 edits pass, and
    // "factor" is 1 away.
    std::size_t best = std::max<std::size_t>(2, word.size() / 3) + 1;
    for (const std::string &c : commands) {
        if (c == word) return "";
        all += (all.empty() ? "" : ", ") + c;
        const std::size_t e = edits(word, c);
        // On a tie the earlier command stays.
        if (e < best) best = e, nearest = c;
    }
    const std::string said = "unknown command '" + word + "'";
    return nearest.empty() ? said + "; the commands are " + all : said + "; did you mean '" + nearest + "'?";
}

} // namespace ldlgs
