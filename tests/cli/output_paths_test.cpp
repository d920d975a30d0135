// ldlgs and what stands at its result paths: links, devices, FIFOs and directories are never
// unlinked or replaced; a signal during the write removes the temporary file; a removed working
// directory is a message, not an abort.  The tool runs as a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string C = std::string(EXAMPLES) + "/toeplitz5.mtx";
const char *const old_text = "an earlier result\n";
constexpr int wait_seconds = 30; // for a child to reach the point a test needs

pid_t spawn(const std::vector<std::string> &args, const fs::path &dir, bool remove_dir_first = false) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string err = (dir.parent_path() / (dir.filename().string() + ".stderr")).string();
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(120);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(120);
        if (chdir(dir.c_str()) != 0) _exit(120);
        if (remove_dir_first && rmdir(dir.c_str()) != 0) _exit(121);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

struct Outcome {
    int status = -1; // exit status; -1 when ended by a signal
    std::string err;
};

Outcome finish(pid_t pid, const fs::path &dir) {
    int w = 0;
    waitpid(pid, &w, 0);
    Outcome o;
    if (WIFEXITED(w)) o.status = WEXITSTATUS(w);
    std::ifstream in(dir.parent_path() / (dir.filename().string() + ".stderr"));
    o.err.assign(std::istreambuf_iterator<char>(in), {});
    return o;
}

std::string text(const fs::path &p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> hidden(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename());
    return names;
}

class ResultPaths : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/ldlgs_paths_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove(dir.string() + ".stderr");
    }
    Outcome run(const std::vector<std::string> &args) { return finish(spawn(args, dir), dir); }
    fs::path dir;
};

// A symbolic link stays a link; the file it leads to is the one replaced.
TEST_F(ResultPaths, ASymbolicLinkStaysALink) {
    std::ofstream(dir / "target.mtx") << old_text;
    fs::create_symlink("target.mtx", dir / "L.mtx");
    const Outcome o = run({LDLGS_PATH, "toeplitz", C, "--L", "L.mtx"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(dir / "L.mtx"));
    EXPECT_EQ(text(dir / "target.mtx").rfind("%%MatrixMarket", 0), 0u);
    EXPECT_TRUE(hidden(dir).empty());
}

// solve's --x is planned as --L is: through a link the file it leads to is replaced, and a link
// that leads to one of the inputs is refused before anything is read or written.
TEST_F(ResultPaths, SolveWritesXThroughALink) {
    std::ofstream(dir / "B.mtx") << "%%MatrixMarket matrix array real general\n5 1\n1\n2\n3\n4\n5\n";
    std::ofstream(dir / "target.mtx") << old_text;
    fs::create_symlink("target.mtx", dir / "x.mtx");
    const Outcome o = run({LDLGS_PATH, "solve", "--toeplitz", C, "B.mtx", "--x", "x.mtx"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(dir / "x.mtx"));
    EXPECT_EQ(text(dir / "target.mtx").rfind("%%MatrixMarket matrix array real general\n5 1\n", 0), 0u);
    EXPECT_TRUE(hidden(dir).empty());

    fs::create_symlink("B.mtx", dir / "b_link.mtx");
    const Outcome in = run({LDLGS_PATH, "solve", "--toeplitz", C, "B.mtx", "--x", "b_link.mtx"});
    EXPECT_EQ(in.status, 2);
    EXPECT_NE(in.err.find("--x names the input file B.mtx"), std::string::npos) << in.err;
    EXPECT_EQ(text(dir / "B.mtx").rfind("%%MatrixMarket matrix array real general\n5 1\n1\n", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(dir / "b_link.mtx"));
}

// Before the fix a link to a directory was unlinked before anything was checked.
TEST_F(ResultPaths, ALinkToADirectoryIsRefusedAndKept) {
    fs::create_directory(dir / "results");
    fs::create_symlink("results", dir / "L.mtx");
    const Outcome o = run({LDLGS_PATH, "toeplitz", C, "--L", "L.mtx"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("L.mtx (a link to ./results): is a directory"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_symlink(dir / "L.mtx"));
    EXPECT_TRUE(fs::is_directory(dir / "results"));
}

// Before the fix, run as root, --d /dev/null replaced the device with a regular file.
TEST_F(ResultPaths, ADeviceIsWrittenInPlace) {
    const Outcome n = run({LDLGS_PATH, "toeplitz", C, "--L", "/dev/null"});
    EXPECT_EQ(n.status, 0) << n.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ResultPaths, AFifoIsWrittenInPlace) {
    const fs::path fifo = dir / "d.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = text(fifo); });
    const Outcome o = run({LDLGS_PATH, "toeplitz", C, "--d", "d.fifo"});
    reader.join();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(received.rfind("%%MatrixMarket matrix array real general\n5 1\n", 0), 0u) << received;
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A signal while the results are written: before the fix the hidden temporary file (gigabytes
// for a large factor) stayed behind.  The write of --d into a FIFO nobody reads holds the tool
// with L's temporary complete beside L.mtx; the signal must remove it, leave L.mtx as it was
// and end the tool with 128 + the signal.
TEST_F(ResultPaths, ASignalDuringTheWriteRemovesTheTemporary) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(strsignal(sig));
        std::ofstream(dir / "L.mtx") << old_text;
        const fs::path fifo = dir / "d.fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const pid_t pid = spawn({LDLGS_PATH, "toeplitz", C, "--L", "L.mtx", "--d", "d.fifo"}, dir);
        const auto start = std::chrono::steady_clock::now();
        while (hidden(dir).empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(wait_seconds))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(hidden(dir).empty()) << "no temporary file appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into the open of the FIFO
        kill(pid, sig);
        const Outcome o = finish(pid, dir);
        EXPECT_EQ(o.status, 128 + sig) << o.err;
        EXPECT_TRUE(hidden(dir).empty());
        EXPECT_EQ(text(dir / "L.mtx"), old_text);
    }
}

// Two results whose paths lead to one file are refused before anything is written, the links
// that lead there (dangling ones too) included.  Before the fix --d as a dangling link to the
// --L path ended with status 0 and L lost: d was written through the link over it.
TEST_F(ResultPaths, TwoResultsThatLeadToOneFileAreRefused) {
    struct Setup {
        const char *name;
        bool L_exists;
        std::vector<std::pair<const char *, const char *>> links; // link -> target
    };
    const Setup setups[] = {
        {"dangling link to L", false, {{"d.mtx", "L.mtx"}}},
        {"link to L", true, {{"d.mtx", "L.mtx"}}},
        {"dangling chain", false, {{"d.mtx", "e.mtx"}, {"e.mtx", "L.mtx"}}},
        {"dangling link through a directory", false, {{"d.mtx", "sub/../L.mtx"}}},
        {"absolute dangling link", false, {{"d.mtx", ""}}},
    };
    for (const Setup &s : setups) {
        SCOPED_TRACE(s.name);
        for (const auto &e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        fs::create_directory(dir / "sub");
        if (s.L_exists) std::ofstream(dir / "L.mtx") << old_text;
        for (const auto &[link, target] : s.links)
            fs::create_symlink(*target ? fs::path(target) : dir / "L.mtx", dir / link);
        const Outcome o = run({LDLGS_PATH, "toeplitz", C, "--L", "L.mtx", "--d", "d.mtx"});
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("--L and --d name the same file"), std::string::npos) << o.err;
        if (s.L_exists) EXPECT_EQ(text(dir / "L.mtx"), old_text);
        else EXPECT_FALSE(fs::exists(dir / "L.mtx"));
        EXPECT_TRUE(fs::is_symlink(dir / "d.mtx"));
        EXPECT_TRUE(hidden(dir).empty());
    }
}

// Before the fix a removed working directory ended the tool with an uncaught
// std::filesystem_error (abort, status 134).
TEST_F(ResultPaths, ARemovedWorkingDirectoryIsAMessage) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{LDLGS_PATH, "toeplitz", C, "--L", "L.mtx"},
          std::vector<std::string>{LDLGS_PATH, "toeplitz", C, "--L", "L.mtx", "--d", "d.mtx"},
          std::vector<std::string>{LDLGS_PATH, "toeplitz", "C.mtx"}}) {
        const fs::path gone = dir / "gone";
        fs::create_directory(gone);
        const Outcome o = finish(spawn(args, gone, true), gone);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.err.rfind("ldlgs: ", 0), 0u) << o.err;
        fs::remove(gone.string() + ".stderr");
    }
}

} // namespace
