// The stand-in host as its front ends see it: host variables, a plug-in loaded by path, and one
// call of a plug-in function with its outcome read back.  Tests and the command-line tool use this;
// the plug-in itself sees only the host's C interfaces.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace standin {

// A matrix of doubles (host type code 1), column-major.  A complex matrix keeps its real and its
// imaginary parts as two arrays of rows*cols doubles; a real one has `im` empty.
struct Matrix {
    int rows = 0, cols = 0;
    bool complex = false;
    std::vector<double> re, im;
};

// A sparse matrix (host type code 5) in row-compressed form: counts[j] stored entries in row j,
// then for each stored entry, rows in order, its 1-based column number and its value.  The host
// builds these itself, so column numbers lie in 1..cols and the counts add up to the entries.
struct Sparse {
    int rows = 0, cols = 0;
    bool complex = false;
    std::vector<int> counts;   // rows
    std::vector<int> columns;  // nnz, 1-based
    std::vector<double> re, im;  // nnz each; im empty for a real matrix
};

using Variable = std::variant<Matrix, Sparse>;

// What one call of a plug-in function left behind.
struct CallResult {
    int entry_return = 0;      // what the plug-in's entry returned
    int gateway_return = 0;    // what the gateway function returned to the host's wrapper
    bool raised = false;       // an error was raised (Scierror, printError or a count test)
    int error_number = 0;      // the error number of the raised error (999 for the plug-in's own)
    std::string message;       // the error text exactly as formatted, final newline included
    int messages = 0;          // how many errors were raised during the call (should be 0 or 1)
    std::vector<Variable> outputs;  // the variables handed back, as many as were asked for;
                                    // empty whenever the call failed
};

// A plug-in opened by path (dlopen), with its entry found by name.
class Plugin {
public:
    // Opens the shared library at `path` and finds `entry` in it; throws std::runtime_error
    // with the loader's message when either fails.
    explicit Plugin(const std::string &path, const std::string &entry = "travik_c_");
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    // Puts `inputs` at host positions 1..inputs.size(), sets the function index, the input
    // count and the output count, calls the entry as the host does, and collects the outcome.
    // The caller's variables are never changed: the plug-in sees private copies.
    CallResult call(const std::vector<Variable> &inputs, int outputs, int function_index = 1);

private:
    void *handle_ = nullptr;
    int (*entry_)() = nullptr;
};

} // namespace standin
