// Result files through a temporary file beside the target and one rename.
#include "output_files.hpp"

#include "file_error.hpp"
#include "matrix_market.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ldlgs {

namespace {

std::string failure(const std::string &path, const char *doing, int err) {
    return path + ": " + doing + ": " + std::strerror(err);
}

// The temporary file beside `target`: same directory, so that rename() replaces the target in
// one step; a hidden name, so that a listing during the run shows no half-written result.
std::string temporary_name(const std::string &target) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + base + ".XXXXXX";
}

// Writes `M` to a new temporary file beside `target` and returns its name.
std::string write_temporary(const std::string &target, const standin::Matrix &M) {
    std::string name = temporary_name(target);
    const int fd = mkstemp(name.data());
    if (fd < 0) throw FileError(failure(target, "cannot create a file beside it", errno));
    // mkstemp makes the file private; a result gets the permissions of any new file
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    std::FILE *out = fdopen(fd, "w");
    int err = 0;
    if (out == nullptr) {
        err = errno;
        close(fd);
    } else {
        errno = 0;
        const bool written = mm::write_array(out, M) && std::fflush(out) == 0;
        err = written ? 0 : (errno ? errno : EIO);
        if (written && fsync(fileno(out)) != 0) err = errno;
        if (std::fclose(out) != 0 && err == 0) err = errno;
    }
    if (err != 0) {
        unlink(name.c_str());
        throw FileError(failure(target, "cannot write", err));
    }
    return name;
}

} // namespace

void claim_target(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw FileError(path + ": is a directory");
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        throw FileError(failure(path, "cannot write into its directory", errno));
    if (unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError(failure(path, "cannot replace", errno));
}

void write_results(const std::vector<Result> &results) {
    std::vector<std::string> temporaries;
    std::size_t renamed = 0;
    try {
        for (const Result &r : results) temporaries.push_back(write_temporary(r.path, *r.value));
        for (; renamed < results.size(); ++renamed)
            if (std::rename(temporaries[renamed].c_str(), results[renamed].path.c_str()) != 0)
                throw FileError(failure(results[renamed].path, "cannot write", errno));
    } catch (...) {
        // all or none: results already in place go, and so do the temporaries not yet renamed
        for (std::size_t k = 0; k < renamed; ++k) unlink(results[k].path.c_str());
        for (std::size_t k = renamed; k < temporaries.size(); ++k) unlink(temporaries[k].c_str());
        throw;
    }
}

} // namespace ldlgs
