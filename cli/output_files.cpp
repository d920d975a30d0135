// Result files: targets planned before the work, temporaries beside them, renames at the end.
#include "output_files.hpp"

#include "file_error.hpp"
#include "matrix_market.hpp"
#include "mat_file.hpp"
#include "npy.hpp"
#include "progress.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ldlgs {

namespace {

std::string failure(const std::string &path, const char *doing, int err) {
    return path + ": " + doing + ": " + std::strerror(err);
}

std::string directory_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool ends_with(const std::string &s, const char *tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Whether what `path` leads to is written in place: a device, a FIFO or a pipe.
bool in_place_kind(const struct stat &st) {
    return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode);
}

// Follows a chain of symbolic links to the path it ends at (which need not exist yet).  A
// relative link is read from the link's own directory.  A path that leads to a device or a pipe
// is kept as given: it is opened, not replaced, and the links of /proc/self/fd (/dev/stdout)
// name no path.
std::string follow_links(const std::string &path) {
    constexpr int max_links = 40; // as the system's own limit for path resolution
    struct stat end;
    if (stat(path.c_str(), &end) == 0 && in_place_kind(end)) return path;
    std::string at = path;
    for (int k = 0; k < max_links; ++k) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string to(PATH_MAX, '\0');
        const ssize_t len = readlink(at.c_str(), to.data(), to.size());
        if (len < 0) throw FileError(failure(path, "cannot read the symbolic link", errno));
        to.resize(static_cast<std::size_t>(len));
        at = to[0] == '/' ? to : directory_of(at) + "/" + to;
    }
    throw FileError(failure(path, "cannot follow the symbolic links", ELOOP));
}

// ---- temporaries, as the signal handler sees them -------------------------------------------

// The signals that end the tool: each removes the temporaries first.  SIGXFSZ is ignored instead,
// so that a file-size limit fails the write (EFBIG), which is then reported and cleaned up.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF};

// At most two results, each with one temporary at a time.  A slot holds a name while the file
// exists; the handler reads the slots only, so they are plain arrays of fixed size.
constexpr int slots = 2;
char temporary[slots][PATH_MAX + 32];
volatile sig_atomic_t in_use[slots];

void on_signal(int sig) {
    for (int k = 0; k < slots; ++k)
        if (in_use[k]) unlink(temporary[k]);
    _exit(128 + sig);
}

// Signals blocked for the life of an object, so that a temporary file and its slot come and go
// together.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : ending_signals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// A temporary file beside `target` (same directory, so that rename() replaces the target in
// one step; a hidden name, so that a listing during the run shows no half-written result).
class Temporary {
public:
    Temporary(const std::string &target, int slot) : slot_(slot) {
        const std::size_t slash = target.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        name_ = dir + "." + base + ".XXXXXX";
        if (name_.size() >= sizeof temporary[0]) throw FileError(target + ": path too long");
        SignalsHeld held;
        fd_ = mkstemp(name_.data());
        if (fd_ < 0) throw FileError(failure(target, "cannot create a file beside it", errno));
        std::memcpy(temporary[slot_], name_.c_str(), name_.size() + 1);
        in_use[slot_] = 1;
    }
    ~Temporary() { discard(); }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    int fd() const { return fd_; }
    const std::string &name() const { return name_; }

    // The file became the target: nothing to remove any more.
    void renamed() {
        in_use[slot_] = 0;
        name_.clear();
    }
    void discard() {
        if (name_.empty()) return;
        SignalsHeld held;
        unlink(name_.c_str());
        in_use[slot_] = 0;
        name_.clear();
    }

private:
    int slot_;
    int fd_ = -1;
    std::string name_;
};

// Writes one result to the open descriptor `fd` (closed here) in the target's format.
void write_to(int fd, const Result &r, std::uint64_t before, std::uint64_t total,
              const WriteProgress &progress, bool sync) {
    std::FILE *out = fdopen(fd, "w");
    if (out == nullptr) {
        const int err = errno;
        close(fd);
        throw FileError(failure(r.target->path, "cannot write", err));
    }
    constexpr std::size_t buffer = std::size_t{1} << 20; // large writes for a large factor
    std::setvbuf(out, nullptr, _IOFBF, buffer);
    const auto written = [&](std::size_t k) {
        if (progress) progress(before + k, total);
    };
    errno = 0;
    bool ok = false;
    switch (r.target->format) {
    case FileFormat::npy: // d and dl/dc as NumPy vectors, shape (n,)
        ok = write_npy(out, r.value, r.target->option == "--d" || r.target->option == "--grad", written);
        break;
    case FileFormat::mat: ok = write_mat(out, r.value, r.target->option.substr(2), written); break;
    case FileFormat::matrix_market: ok = mm::write_array(out, r.value, written); break;
    }
    int err = ok && std::fflush(out) == 0 ? 0 : (errno ? errno : EIO);
    if (err == 0 && sync && fsync(fileno(out)) != 0) err = errno;
    if (std::fclose(out) != 0 && err == 0) err = errno;
    if (err == EFBIG)
        throw FileError(r.target->path + ": file too large: the file-size limit (ulimit -f) is below "
                        "what the result takes" +
                        (r.target->way == Way::replace ? "; nothing at the result paths changed" : ""));
    if (err != 0) throw FileError(failure(r.target->path, "cannot write", err));
}

} // namespace

Target plan_target(const std::string &option, const std::string &path) {
    Target t;
    t.option = option;
    t.path = path;
    t.format = ends_with(path, ".npy")   ? FileFormat::npy
               : ends_with(path, ".mat") ? FileFormat::mat
                                         : FileFormat::matrix_market;
    if (path == "-") { // standard output, as it stands
        t.final_path = path;
        t.way = Way::standard_output;
        return t;
    }
    t.final_path = follow_links(path);
    const std::string shown = t.final_path == path ? path : path + " (a link to " + t.final_path + ")";
    struct stat st;
    if (stat(t.final_path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw FileError(shown + ": is a directory");
        if (in_place_kind(st)) {
            if (access(t.final_path.c_str(), W_OK) != 0)
                throw FileError(failure(shown, "cannot write", errno));
            t.way = Way::in_place;
            return t;
        }
        if (!S_ISREG(st.st_mode)) throw FileError(shown + ": not a regular file, a device or a FIFO");
    } else if (errno != ENOENT) {
        throw FileError(failure(shown, "cannot reach", errno));
    }
    const std::string dir = directory_of(t.final_path);
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        throw FileError(failure(shown, "cannot write into its directory", errno));
    return t;
}

void check_size(const Target &t, std::uint64_t rows, std::uint64_t cols, bool complex) {
    const std::uint64_t entries = rows * cols;
    if (t.format == FileFormat::mat && 8 * entries > mat_max_bytes)
        throw FileError(t.path + ": " + std::to_string(rows) + " x " + std::to_string(cols) +
                        " is more than a MAT-file holds (2^29 entries); write a .npy file instead");
    // the least a result takes: a binary file its data, a text file a digit and a line end a value
    const std::uint64_t least = (t.format == FileFormat::matrix_market ? 2 : 8) * entries *
                                (complex ? 2 : 1);
    struct rlimit limit;
    if (t.way != Way::replace || getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    if (least > limit.rlim_cur)
        throw FileError(t.path + ": file too large: " + std::to_string(rows) + " x " +
                        std::to_string(cols) + " takes at least " + std::to_string(least) +
                        " bytes, above the file-size limit (ulimit -f) of " +
                        std::to_string(limit.rlim_cur) + " bytes");
}

void write_results(const std::vector<Result> &results, const WriteProgress &progress) {
    if (results.size() > static_cast<std::size_t>(slots))
        throw FileError("write_results: at most two results at once");
    for (const Result &r : results) check_size(*r.target, r.value.rows, r.value.cols, r.value.complex);
    std::uint64_t total = 0;
    for (const Result &r : results) total += r.value.size();
    std::vector<std::unique_ptr<Temporary>> temporaries(results.size());
    std::uint64_t before = 0;
    // replaced targets first, into temporaries; in-place targets after them, so that a failure
    // there still leaves every replaced target as it was
    std::fflush(stdout); // what the tool printed comes before a result on standard output
    for (const Way way : {Way::replace, Way::in_place, Way::standard_output}) {
        for (std::size_t k = 0; k < results.size(); ++k) {
            const Result &r = results[k];
            if (r.target->way == way) {
                if (way == Way::replace) {
                    temporaries[k] = std::make_unique<Temporary>(r.target->final_path, static_cast<int>(k));
                    // a replacement keeps the permissions of what it replaces; a new file gets
                    // those of any new file
                    struct stat st;
                    mode_t mode;
                    if (stat(r.target->final_path.c_str(), &st) == 0) {
                        mode = st.st_mode & 07777;
                    } else {
                        const mode_t mask = umask(0);
                        umask(mask);
                        mode = 0666 & ~mask;
                    }
                    fchmod(temporaries[k]->fd(), mode);
                    write_to(temporaries[k]->fd(), r, before, total, progress, true);
                } else if (way == Way::in_place) {
                    const int fd = open(r.target->final_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
                    if (fd < 0) throw FileError(failure(r.target->path, "cannot open", errno));
                    write_to(fd, r, before, total, progress, false);
                } else {
                    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
                    if (fd < 0) throw FileError(failure("standard output", "cannot write", errno));
                    write_to(fd, r, before, total, progress, false);
                }
                before += r.value.size();
            }
        }
    }
    // the renames: in one directory, onto a regular file or nothing, they do not fail short of
    // the file system going away
    for (std::size_t k = 0; k < results.size(); ++k) {
        if (!temporaries[k]) continue;
        if (std::rename(temporaries[k]->name().c_str(), results[k].target->final_path.c_str()) != 0)
            throw FileError(failure(results[k].target->path, "cannot write", errno));
        temporaries[k]->renamed();
    }
}

void write_results_showing_progress(const std::vector<Result> &results) {
    if (results.empty()) return;
    const std::string &first = results[0].target->path;
    try {
        Progress progress("writing " + first + (results.size() > 1 ? " and " + results[1].target->path : ""));
        write_results(results, [&](std::uint64_t done, std::uint64_t total) { progress.set(done, total); });
    } catch (const std::bad_alloc &) {
        throw FileError(first + ": not enough memory to write the results (they were complete; "
                        "nothing at the result paths changed)");
    }
    // what was written, on standard error: standard output may be one of the results
    std::string said;
    for (const Result &r : results) {
        static const char *const formats[] = {"Matrix Market", "NumPy .npy", "MAT-file"};
        said += (said.empty() ? "" : ", ") + r.target->option.substr(2) + " to " +
                (r.target->way == Way::standard_output ? "standard output" : r.target->path) + " (" +
                std::to_string(r.value.rows) + " x " + std::to_string(r.value.cols) + ", " +
                formats[static_cast<int>(r.target->format)] + ")";
    }
    std::fprintf(stderr, "ldlgs: wrote %s\n", said.c_str());
}

void remove_temporaries_on_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigfillset(&sa.sa_mask);
    for (int s : ending_signals) sigaction(s, &sa, nullptr);
    signal(SIGXFSZ, SIG_IGN);
    // a FIFO whose reader goes away is a failed write (EPIPE), cleaned up like any other, not
    // the end of the process with the temporaries left behind
    signal(SIGPIPE, SIG_IGN);
}

} // namespace ldlgs
