// --threads N: how many threads the engine may use for a command's recursion, read and checked as
// the tool reads every number typed on its command line.
#pragma once

#include <cstdint>
#include <string>

namespace ldlgs {

struct Threads {
    // 0: the engine's choice among the processors the tool may run on; 1: the tool's own thread
    // alone; k: at most k.  The results are the same bits for every count.
    std::uint32_t count = 0;
};

// the option's help text
extern const char *const threads_help;

// N as typed: a whole number from 0 to 2^32 - 1.  Throws UsageError naming --threads.
Threads threads_option(const std::string &typed);

// The threads the engine's call may run on at most: the count, or the processors the tool may run
// on for 0, and never more than the engine's team of 12.
unsigned threads_at_most(Threads t);

// "--threads 1: the tool's own thread", for the summary line of the engine's call
std::string threads_said(Threads t);

} // namespace ldlgs
