// Every case through the host plug-in: ldl_gs called through the stand-in host with host variables.
//
//   agree_plugin PLUGIN WORK      writes WORK/plugin/NAME.* for every case
#include "case_files.hpp"
#include "frontend.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace {

// Wraps a number as a 1 x 1 host matrix, so p, q and m go in as the doubles read from the case,
// fractions included, and are not rounded here.
standin::Matrix scalar(double x) {
    standin::Matrix s;
    s.rows = s.cols = 1;
    s.re = {x};
    return s;
}

void run_case(standin::Plugin &plugin, const agree::Case &c, const std::string &base) {
    standin::Sparse F;
    F.rows = F.cols = c.n;
    F.complex = c.F_complex;
    F.counts = c.counts;
    F.columns = c.cols;
    F.re = c.F_re;
    F.im = c.F_im;
    standin::Matrix G;
    G.rows = c.n;
    G.cols = c.w;
    G.complex = c.G_complex;
    G.re = c.G_re;
    G.im = c.G_im;
    std::vector<standin::Variable> in{F, G, scalar(c.p), scalar(c.q)};
    // m goes in as a fifth argument when the case has five inputs; otherwise the call has four and
    // c.m is not used.
    if (c.inputs == 5) in.push_back(scalar(c.m));
    const standin::CallResult r = plugin.call(in, 2);
    // This test comes before the outputs are indexed. No step is passed, so write_error's default
    // of -1 leaves the step line out of the result.
    if (r.raised || r.outputs.size() != 2) return agree::write_error(base, r.message);
    // std::get throws if an output is not a Matrix; main catches that and ends the run, whereas a
    // raised error is just this case's outcome.
    const auto &L = std::get<standin::Matrix>(r.outputs[0]);
    const auto &d = std::get<standin::Matrix>(r.outputs[1]);
    // m is read off the columns of L, so d must hold at least that many entries.
    agree::write_factor(base, L.re.data(), L.complex ? L.im.data() : nullptr, d.re.data(),
                        static_cast<std::size_t>(L.rows), static_cast<std::size_t>(L.cols));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: agree_plugin PLUGIN WORK\n");
        return 2;
    }
    try {
        standin::Plugin plugin(argv[1]);
        const std::string work = argv[2];
        std::filesystem::create_directories(work + "/plugin");
        for (const std::string &name : agree::read_names(work))
            run_case(plugin, agree::read_case(work + "/inputs/" + name), work + "/plugin/" + name);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "agree_plugin: %s\n", e.what());
        return 1;
    }
}
