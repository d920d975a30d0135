// A file that cannot be read, does not parse or cannot be written.
#pragma once

#include <stdexcept>

namespace ldlgs {

// what() is the whole message and names the file, and the line for a parse error, e.g.
// "G.mtx:7: index (9, 1) outside the declared size 8 x 2".
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace ldlgs
