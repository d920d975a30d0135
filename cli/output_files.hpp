// Result files that are written whole or not at all.
//
// A run that names result files first removes whatever those paths hold, so that a run that fails
// at any point -- a malformed input, an error raised by ldl_gs, a full disk while writing the
// second file -- leaves none of them behind, and no file from an earlier run can be taken for
// this run's result.  The results themselves go to temporary files beside their targets and are
// renamed into place only when all of them have been written.
#pragma once

#include "frontend.hpp"

#include <string>
#include <vector>

namespace ldlgs {

struct Result {
    std::string path;
    const standin::Matrix *value;
};

// Makes `path` ready to receive a result before any work is done: removes the file there, if
// any.  Throws FileError when `path` is a directory, its directory cannot be written (the result
// could not be put there at the end), or the file cannot be removed.
void claim_target(const std::string &path);

// Writes each result as a Matrix Market array file, all or none: when this throws FileError,
// none of the paths holds a file and no temporary file is left.
void write_results(const std::vector<Result> &results);

} // namespace ldlgs
