// Result files: every target checked before any work is done, and written whole or not at all.
//
// Nothing at a target's path is touched until the results exist: a run that fails before that --
// a misspelt input, a bad P, an error raised by ldl_gs -- leaves every earlier file as it was.
// A regular file (or a path where nothing is yet) is replaced through a temporary file beside it
// and one rename, so that the previous file stays until the new one is complete; a symbolic
// link stays a link, and the file it leads to is the one replaced.  A device or a FIFO is
// written in place, never unlinked.  Anything else (a directory, a socket) is refused.
#pragma once

#include "matrix_view.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ldlgs {

// The file format, chosen by the extension of the path as given: `.npy` is NumPy's binary
// format (little-endian float64 or complex128, Fortran order, read by numpy.load as it stands),
// `.mat` a level-5 MAT-file holding the variable L or d (Octave's load, SciPy's loadmat; at most
// 2^29 entries); anything else a Matrix Market array file.
enum class FileFormat { matrix_market, npy, mat };

enum class Way {
    replace,         // a regular file, or nothing yet: temporary file and rename
    in_place,        // a character or block device, a FIFO or a pipe: opened and written as it is
    standard_output, // the path "-": the tool's standard output, as it stands
};

struct Target {
    std::string option;     // the command-line option that named it, for messages
    std::string path;       // as given
    std::string final_path; // the path after following symbolic links
    Way way = Way::replace;
    FileFormat format = FileFormat::matrix_market;
};

// Checks `path` and decides how it will be written, touching nothing.  Throws FileError when it
// is, or leads to, a directory or a socket, when a link cannot be followed, or when the
// directory that will hold the file cannot be written.  "-" is standard output.
Target plan_target(const std::string &option, const std::string &path);

// Throws FileError when a rows x cols result cannot go to `t`: more than a MAT-file holds, or
// more than the file-size limit allows (ulimit -f; a text file takes at least two bytes a value).
// Made before the work, so that a result that cannot be written costs no factorization.
void check_size(const Target &t, std::uint64_t rows, std::uint64_t cols, bool complex);

struct Result {
    const Target *target;
    MatrixView value;
};

// Entries written so far and in all (over every result), for a progress line.
using WriteProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes every result, all or none: the temporary files first, then the in-place targets, then
// the renames.  When this throws FileError no temporary file is left and no replaced target has
// changed (an in-place target may have received part of its data).
void write_results(const std::vector<Result> &results, const WriteProgress &progress = {});

// write_results with a progress line ("writing L.mtx and d.mtx") when it takes long; a lack of
// memory becomes a FileError saying that nothing at the result paths changed.
void write_results_showing_progress(const std::vector<Result> &results);

// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM and SIGPROF remove the
// temporary files of a write in progress and end the process with status 128 + the signal's
// number; SIGPIPE is ignored, so that a FIFO closed by its reader fails the write instead of
// ending the process, and SIGXFSZ too, so that a file-size limit fails the write (EFBIG), which
// is reported as "file too large" with nothing left behind.  Installed once, at the start.
void remove_temporaries_on_signals();

} // namespace ldlgs
