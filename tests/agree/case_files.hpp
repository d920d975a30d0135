// One case of the table as generate.py writes it, and one front end's outcome as the checker reads it.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace agree {

struct Case {
    int32_t n = 0, w = 0, inputs = 4;
    bool F_complex = false, G_complex = false;
    double p = 0, q = 0, m = 0; // as typed: the front ends convert and check them
    std::vector<int32_t> counts, cols; // F row-compressed, 1-based columns
    std::vector<double> F_re, F_im, G_re, G_im;
};

template <class T> std::vector<T> read_raw(const std::string &path, std::size_t count) {
    std::vector<T> v(count);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(v.data()), static_cast<std::streamsize>(count * sizeof(T))))
        throw std::runtime_error("cannot read " + path);
    return v;
}

template <class T> void write_raw(const std::string &path, const T *data, std::size_t count) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(count * sizeof(T)));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline Case read_case(const std::string &dir) {
    Case c;
    std::ifstream shape(dir + "/shape.txt");
    int Fc = 0, Gc = 0;
    std::string p, q, m;
    if (!(shape >> c.n >> c.w >> Fc >> Gc >> c.inputs >> p >> q >> m))
        throw std::runtime_error("cannot read " + dir + "/shape.txt");
    c.F_complex = Fc != 0;
    c.G_complex = Gc != 0;
    c.p = std::stod(p);
    c.q = std::stod(q);
    c.m = std::stod(m);
    c.counts = read_raw<int32_t>(dir + "/F_counts.i32", c.n);
    std::size_t nnz = 0;
    for (int32_t k : c.counts) nnz += static_cast<std::size_t>(k);
    c.cols = read_raw<int32_t>(dir + "/F_cols.i32", nnz);
    c.F_re = read_raw<double>(dir + "/F_re.f64", nnz);
    if (c.F_complex) c.F_im = read_raw<double>(dir + "/F_im.f64", nnz);
    const std::size_t g = static_cast<std::size_t>(c.n) * c.w;
    c.G_re = read_raw<double>(dir + "/G_re.f64", g);
    if (c.G_complex) c.G_im = read_raw<double>(dir + "/G_im.f64", g);
    return c;
}

// OUT/NAME.result: "ok", or "error", the message's text and, where known, the step it is of;
// on success OUT/NAME.L_re [.L_im] (n x m column-major) and OUT/NAME.d
inline void write_error(const std::string &base, const std::string &text, long step = -1) {
    std::ofstream out(base + ".result");
    out << "error\n" << text;
    if (text.empty() || text.back() != '\n') out << '\n';
    if (step >= 0) out << "step " << step << '\n';
}

inline void write_factor(const std::string &base, const double *L_re, const double *L_im,
                         const double *d, std::size_t n, std::size_t m) {
    write_raw(base + ".L_re", L_re, n * m);
    if (L_im != nullptr) write_raw(base + ".L_im", L_im, n * m);
    write_raw(base + ".d", d, m);
    std::ofstream(base + ".result") << "ok\n";
}

inline std::vector<std::string> read_names(const std::string &work) {
    std::ifstream in(work + "/inputs/names.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

} // namespace agree
