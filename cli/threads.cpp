// The thread count of the command line, checked, and as the summary says it.
#include "threads.hpp"

#include "numbers.hpp"
#include "status.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sched.h>

namespace ldlgs {

const char *const threads_help =
    "threads of the recursion: 0 (default) the engine's choice among the processors the tool "
    "may run on, 1 the tool's own thread, k at most k; the same results for every count";

namespace {

// the processors this process may run on, as the engine counts them for --threads 0
int allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

} // namespace

Threads threads_option(const std::string &typed) {
    const std::string shown = "'" + typed + "'";
    double v = 0.0;
    const Number why = parse_number(typed, v);
    if (why != Number::ok) throw UsageError("--threads: " + number_problem(why, shown));
    const double most = std::numeric_limits<std::uint32_t>::max();
    if (!(v >= 0.0 && v <= most && std::trunc(v) == v))
        throw UsageError("--threads: " + shown + " is not a thread count: a whole number, 0 (the "
                         "engine's choice), 1 (the tool's own thread) or at most 4294967295");
    return Threads{static_cast<std::uint32_t>(v)};
}

unsigned threads_at_most(Threads t) {
    constexpr std::uint32_t team_most = 12; // the engine's threaded driver uses no more
    const std::uint32_t asked = t.count > 0 ? t.count : static_cast<std::uint32_t>(std::max(1, allowed_processors()));
    return std::min(asked, team_most);
}

std::string threads_said(Threads t) {
    if (t.count == 1) return "--threads 1: the tool's own thread";
    if (t.count > 1) return "--threads " + std::to_string(t.count) + ": at most " +
                            std::to_string(t.count) + " threads";
    const int cpus = allowed_processors();
    return "--threads 0: the engine's choice" +
           (cpus > 0 ? ", " + std::to_string(cpus) + " processors allowed" : std::string());
}

} // namespace ldlgs
