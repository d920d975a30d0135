// The command-line tool's Matrix Market reader on arbitrary bytes.  Each input is a file (kept in
// memory, reached by path through /proc/self/fd).  The reader must either refuse it with a
// FileError whose message starts with the path, or return a variable the host itself could build
// (sizes, counts and column numbers consistent).  A matrix of doubles must survive the writer:
// writing it as an `array` file and reading that back gives the same bits.  Nothing else may
// escape (no other exception, no crash), and the fuzzer's malloc limit catches a reader that
// allocates what a header declares instead of what the file holds.
#include "frontend.hpp"
#include "fuzz_input.hpp"
#include "matrix_market.hpp"

#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// an in-memory file holding `size` bytes, and the path that opens it
struct MemFile {
    int fd;
    std::string path;
    MemFile(const void *data, std::size_t size) {
        fd = memfd_create("input.mtx", 0);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemFile() { close(fd); }
};

// the reader's matrix as the host holds one, for the host's own test of what it could build
standin::Variable as_host(const ldlgs::Variable &v) {
    if (const auto *M = std::get_if<ldlgs::Matrix>(&v)) return standin::Matrix{M->rows, M->cols, M->complex, M->re, M->im};
    const auto &S = std::get<ldlgs::Sparse>(v);
    return standin::Sparse{S.rows, S.cols, S.complex, S.counts, S.columns, S.re, S.im};
}

bool same_matrix(const ldlgs::Matrix &a, const ldlgs::Matrix &b) {
    if (a.rows != b.rows || a.cols != b.cols || a.complex != b.complex) return false;
    if (a.re.size() != b.re.size() || a.im.size() != b.im.size()) return false;
    for (std::size_t k = 0; k < a.re.size(); ++k)
        if (!fuzz::same(a.re[k], b.re[k])) return false;
    for (std::size_t k = 0; k < a.im.size(); ++k)
        if (!fuzz::same(a.im[k], b.im[k])) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MemFile file(data, size);
    ldlgs::Variable v;
    try {
        v = ldlgs::mm::read(file.path);
    } catch (const ldlgs::FileError &e) {
        const std::string what = e.what();
        FUZZ_CHECK(what.compare(0, file.path.size() + 1, file.path + ":") == 0);
        return 0;
    }
    standin::check_variable(as_host(v)); // throws, and so fails the run, for anything the host could not build
    if (const auto *M = std::get_if<ldlgs::Matrix>(&v)) {
        std::FILE *out = std::tmpfile();
        FUZZ_CHECK(out != nullptr);
        FUZZ_CHECK(ldlgs::mm::write_array(out, *M));
        std::fflush(out);
        const std::string again = "/proc/self/fd/" + std::to_string(fileno(out));
        const ldlgs::Variable w = ldlgs::mm::read(again);
        std::fclose(out);
        FUZZ_CHECK(std::holds_alternative<ldlgs::Matrix>(w));
        FUZZ_CHECK(same_matrix(*M, std::get<ldlgs::Matrix>(w)));
    }
    return 0;
}
