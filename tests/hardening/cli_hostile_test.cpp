// ldlgs on hostile files: headers that promise far more than the file holds, entry counts that do
// not match, bad dimensions, a 100 MB line, binary garbage, a directory, a missing file.  Each
// must end with status 2 and a message naming the file, without allocating what a header declares
// and without leaving an output file behind.
//
// The tool runs as a child process.  Its address space is capped (a reader that sized its arrays
// from the header would fail or run out of memory, and a caught failure would say "memory"
// instead of naming the flaw of the file), its peak resident memory is read back, and a child
// that hangs is killed.  Under AddressSanitizer the cap is the sanitizer's own allocation limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;       // exit status; -1 when killed by a signal or by the hang guard
    std::string err;       // what it wrote to standard error
    long peak_kb = 0;      // peak resident memory
    double seconds = 0.0;
};

constexpr int kHangSeconds = 60;        // a reader that loops over a declared 10^9 entries
constexpr long kAddressSpace = 4L << 30; // 4 GiB: a header-sized array of 16 GB cannot be had

Outcome run(const std::vector<std::string> &args, const fs::path &dir) {
    const fs::path err = dir / "stderr.txt";
    const auto start = std::chrono::steady_clock::now();
    std::fflush(nullptr); // the child must not repeat what is still buffered here
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(120);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(120);
        if (chdir(dir.c_str()) != 0) _exit(120);
#ifndef QUORVEL_UNDER_ASAN
        const rlimit cap{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &cap);
#else
        setenv("ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=2048:"
                               "detect_leaks=1:abort_on_error=1", 1);
#endif
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome o;
    int wstatus = 0;
    rusage use{};
    for (;;) {
        const pid_t done = wait4(pid, &wstatus, WNOHANG, &use);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(kHangSeconds)) {
            kill(pid, SIGKILL);
            wait4(pid, &wstatus, 0, &use);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    o.peak_kb = use.ru_maxrss;
    std::ifstream in(err);
    o.err.assign(std::istreambuf_iterator<char>(in), {});
    return o;
}

void write_file(const fs::path &p, const std::string &text) {
    std::ofstream(p, std::ios::binary) << text;
}

const char *const kF = "%%MatrixMarket matrix coordinate real general\n3 3 2\n2 1 1.0\n3 2 1.0\n";
const char *const kG = "%%MatrixMarket matrix array real general\n3 2\n1\n0.5\n0.25\n0\n0.5\n0.25\n";
const char *const kC = "%%MatrixMarket matrix array real general\n3 1\n2\n0.5\n0.25\n";

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("ldlgs-hostile-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        write_file(dir / "F.mtx", kF);
        write_file(dir / "G.mtx", kG);
        write_file(dir / "C.mtx", kC);
    }
    void TearDown() override { fs::remove_all(dir); }

    // ldlgs with the hostile file `name` in the place of F, of G (factor, logdet, solve), of C
    // (toeplitz, logdet, solve) and of B (solve); only in the places of G and B when not
    // `everywhere`
    void expect_refused(const std::string &name, bool everywhere = true) {
        const long peak_mb = 512;
        const std::vector<std::string> out = {"--L", "L.mtx", "--d", "d.mtx"}, x = {"--x", "x.mtx"};
        const auto with = [](std::vector<std::string> args, const std::vector<std::string> &more) {
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        std::vector<std::vector<std::string>> calls = {
            with({LDLGS_PATH, "factor", "F.mtx", name, "1", "1"}, out),
            {LDLGS_PATH, "logdet", "F.mtx", name, "1", "1"},
            with({LDLGS_PATH, "solve", "--toeplitz", "C.mtx", name}, x),
        };
        if (everywhere) {
            calls.push_back(with({LDLGS_PATH, "factor", name, "G.mtx", "1", "1"}, out));
            calls.push_back(with({LDLGS_PATH, "toeplitz", name}, out));
            calls.push_back({LDLGS_PATH, "logdet", name, "G.mtx", "1", "1"});
            calls.push_back({LDLGS_PATH, "logdet", "--toeplitz", name});
            calls.push_back(with({LDLGS_PATH, "solve", name, "G.mtx", "1", "1", "C.mtx"}, x));
            calls.push_back(with({LDLGS_PATH, "solve", "F.mtx", name, "1", "1", "C.mtx"}, x));
            calls.push_back(with({LDLGS_PATH, "solve", "--toeplitz", name, "C.mtx"}, x));
        }
        for (const auto &args : calls) {
            std::string joined;
            for (std::size_t k = 1; k < args.size(); ++k) joined += " " + args[k];
            SCOPED_TRACE("ldlgs" + joined);
            const Outcome o = run(args, dir);
            EXPECT_EQ(o.status, 2) << o.err;
            EXPECT_NE(o.err.find(name), std::string::npos) << "the message must name the file: " << o.err;
            EXPECT_EQ(o.err.find("memory"), std::string::npos)
                << "sized from the header instead of the file: " << o.err;
            EXPECT_LT(o.peak_kb, peak_mb * 1024) << o.err;
            EXPECT_FALSE(fs::exists(dir / "L.mtx"));
            EXPECT_FALSE(fs::exists(dir / "d.mtx"));
            EXPECT_FALSE(fs::exists(dir / "x.mtx"));
            for (const auto &e : fs::directory_iterator(dir)) { // no temporary left beside them
                EXPECT_EQ(e.path().filename().string().find("L.mtx"), std::string::npos) << e.path();
                EXPECT_NE(e.path().filename().string().rfind(".x.mtx", 0), 0u) << e.path();
            }
            std::printf("  %-28s %-8s %6.2f s  peak %6ld MB\n", name.c_str(), args[1].c_str(),
                        o.seconds, o.peak_kb / 1024);
        }
    }

    fs::path dir;
};

TEST_F(HostileInput, HeaderPromisesMoreThanTheFileHolds) {
    const std::pair<const char *, const char *> files[] = {
        {"array_1e9x2.mtx", "%%MatrixMarket matrix array real general\n1000000000 2\n1\n2\n3\n"},
        {"array_sym_big.mtx", "%%MatrixMarket matrix array real symmetric\n2000000000 2000000000\n1\n"},
        {"coord_1e9.mtx", "%%MatrixMarket matrix coordinate real general\n1000000000 1000000000 "
                          "1000000000000\n1 1 1.0\n"},
        {"coord_short.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 5\n2 1 1.0\n3 2 1.0\n"},
        {"coord_long.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 1\n2 1 1.0\n3 2 1.0\n"},
    };
    for (const auto &[name, text] : files) {
        write_file(dir / name, text);
        expect_refused(name);
    }
}

// Before the fix a 3-entry file declaring 2147483647 x 2147483647 took 16.8 GB and 41 s to fail:
// the order went into arrays of n before anything else.  Now an order beyond what one host
// variable can hold L for (n*n, or n*M, at most 2^30 doubles) is refused at the size line.
TEST_F(HostileInput, DeclaredOrderBeyondTheHost) {
    const std::pair<const char *, const char *> files[] = {
        {"order_2e31_coordinate.mtx", "%%MatrixMarket matrix coordinate real general\n"
                                      "2147483647 2147483647 3\n2 1 1\n3 2 1\n3 1 1\n"},
        {"order_2e31_array.mtx", "%%MatrixMarket matrix array real general\n2147483647 2\n1\n2\n3\n"},
        {"order_40000_array.mtx", "%%MatrixMarket matrix array real general\n40000 1\n1\n2\n3\n"},
    };
    for (const auto &[name, text] : files) {
        write_file(dir / name, text);
        expect_refused(name);
    }
}

// /dev/zero is a file of NUL bytes without end and without a line end: refused at once at its
// first line instead of read into memory until it runs out.
TEST_F(HostileInput, DevZero) {
    fs::create_symlink("/dev/zero", dir / "zero.mtx");
    expect_refused("zero.mtx");
}

TEST_F(HostileInput, BadDimensions) {
    const std::pair<const char *, const char *> files[] = {
        {"negative.mtx", "%%MatrixMarket matrix coordinate real general\n-3 3 1\n1 1 1.0\n"},
        {"negative_array.mtx", "%%MatrixMarket matrix array real general\n3 -2\n1\n"},
        {"words.mtx", "%%MatrixMarket matrix coordinate real general\nthree 3 1\n1 1 1.0\n"},
        {"fraction.mtx", "%%MatrixMarket matrix array real general\n2.5 1\n1\n2\n"},
        {"too_wide.mtx", "%%MatrixMarket matrix array real general\n2147483648 1\n1\n"},
        {"hex.mtx", "%%MatrixMarket matrix array real general\n0x3 1\n1\n2\n3\n"},
    };
    for (const auto &[name, text] : files) {
        write_file(dir / name, text);
        expect_refused(name);
    }
}

// A 0 x 0 matrix is a well-formed Matrix Market file: the reader accepts it and the plug-in
// refuses it with its own message (status 1), the one place where a bad dimension is not the
// file's fault.  Still no output file.
TEST_F(HostileInput, ZeroDimensionsReachThePlugin) {
    write_file(dir / "zero.mtx", "%%MatrixMarket matrix coordinate real general\n0 0 0\n");
    const Outcome o = run({LDLGS_PATH, "factor", "zero.mtx", "G.mtx", "1", "1", "--L", "L.mtx"}, dir);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "ldl_gs: Wrong size for input argument #1: Argument is [].\n");
    EXPECT_FALSE(fs::exists(dir / "L.mtx"));
}

// Before the fix the reader split a long line into all of its fields before counting them: a
// 100 MB line of numbers took 1.2 GB and over 4 seconds to refuse.
TEST_F(HostileInput, HundredMegabyteLine) {
    const std::size_t big = 100u << 20;
    const std::string head = "%%MatrixMarket matrix array real general\n";
    std::string numbers;
    numbers.reserve(big);
    while (numbers.size() < big) numbers += "1 ";
    write_file(dir / "numbers_line.mtx", head + "3 2\n" + numbers + "\n");
    expect_refused("numbers_line.mtx", false);
    write_file(dir / "size_line.mtx", head + numbers + "\n");
    expect_refused("size_line.mtx", false);
    write_file(dir / "word_line.mtx", head + std::string(big, 'x') + "\n");
    expect_refused("word_line.mtx", false);
    write_file(dir / "banner_line.mtx", "%%MatrixMarket matrix array real " + std::string(big, 'y') + "\n");
    expect_refused("banner_line.mtx", false);
}

TEST_F(HostileInput, BinaryGarbage) {
    std::mt19937 rng(20261222);
    std::string bytes(1 << 16, '\0');
    for (char &c : bytes) c = static_cast<char>(rng());
    write_file(dir / "garbage.bin", bytes);
    expect_refused("garbage.bin");
    // a valid banner and size, then garbage with NULs where the entries should be
    write_file(dir / "garbage_entries.mtx",
               "%%MatrixMarket matrix array real general\n3 2\n" + bytes.substr(0, 4096));
    expect_refused("garbage_entries.mtx");
    write_file(dir / "empty.mtx", "");
    expect_refused("empty.mtx");
}

// A .npy header the file does not back: sizes far beyond its data, a dtype the tool does not
// read, a header cut short or longer than any real one.  Refused with the file named, memory
// grown with the values read, never with the shape declared.
TEST_F(HostileInput, NpyHeaderPromisesMoreThanTheFileHolds) {
    const auto npy = [](const std::string &dict, const std::string &data, char version = 1) {
        std::string head = dict;
        head.append((64 - (10 + head.size() + 1) % 64) % 64, ' ');
        head += '\n';
        std::string out("\x93NUMPY", 6);
        out += version;
        out += '\0';
        out += static_cast<char>(head.size() & 0xff);
        out += static_cast<char>(head.size() >> 8);
        return out + head + data;
    };
    const std::string three(24, '\0'); // three doubles of zero
    const std::pair<const char *, std::string> files[] = {
        {"npy_1e9x2.npy", npy("{'descr': '<f8', 'fortran_order': True, 'shape': (1000000000, 2), }", three)},
        {"npy_2e9_square.npy", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2000000000, 2000000000), }", three)},
        {"npy_2e64.npy", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (99999999999999999999999, 1), }", three)},
        {"npy_big_endian.npy", npy("{'descr': '>f8', 'fortran_order': False, 'shape': (3,), }", three)},
        {"npy_int.npy", npy("{'descr': '<i8', 'fortran_order': False, 'shape': (3,), }", three)},
        {"npy_no_shape.npy", npy("{'descr': '<f8', 'fortran_order': False, }", three)},
        {"npy_cut_header.npy", std::string("\x93NUMPY\x01\x00\xff\x7f{'descr'", 18)},
        {"npy_magic_only.npy", std::string("\x93NUMPY", 6)},
        {"npy_trailing.npy", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }", three + "x")},
    };
    for (const auto &[name, bytes] : files) {
        write_file(dir / name, bytes);
        expect_refused(name);
    }
}

TEST_F(HostileInput, DirectoryOrMissingFile) {
    fs::create_directories(dir / "folder.mtx");
    expect_refused("folder.mtx");
    expect_refused("missing.mtx");
}

} // namespace
