// The stand-in host as its front ends see it: host variables, a plug-in loaded by path, and one
// call of a plug-in function with its outcome read back.  Tests and the command-line tool use this;
// the plug-in itself sees only the host's C interfaces.
#pragma once

#include <optional>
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

// Throws std::invalid_argument unless `v` is something the host itself could build: sizes not
// negative, arrays as long as the sizes say, sparse counts not negative and adding up to the
// stored entries, column numbers within 1..cols.
void check_variable(const Variable &v);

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
    double allocation_seconds = 0.0;  // of the call's time, what the host spent creating the
                                      // outputs (allocating and zero-filling their storage)

    // What the host's wrapper saw, for checking an entry: whether it ran, the name it was given,
    // the function name in the API context when it ran, and the gateway function it was given.
    bool gateway_ran = false;
    std::string gateway_name;
    std::string context_name;
    const void *gateway_function = nullptr;
};

// Error numbers of the stand-in host's own errors (the plug-in's own are 999).
enum HostError : int {
    input_count_error = 10,   // checkrhs_ refused the input count
    output_count_error = 11,  // checklhs_ refused the output count
    no_variable = 20,         // no variable at a position, a stale handle, or no API context
    wrong_kind = 21,          // a reader asked for a kind the variable is not
    not_created = 22,         // an output could not be created
    injected = 23,            // a failure injected by Faults
    output_missing = 24,      // putlhsvar_ found an output slot naming nothing
};

// Things a real host never does, for driving a plug-in through its failure paths.
struct Faults {
    std::string operation;  // a variable-API function, by name, whose ...
    int occurrence = 0;     // ... occurrence-th call within the call fails (1-based; 0: none)
    bool null_context = false;       // pvApiCtx is null while the entry runs
    std::optional<int> input_count;  // com_'s input count instead of inputs.size()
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
    // The caller's variables are never changed: the plug-in sees private copies.  Throws
    // std::invalid_argument for an input the host could not have built (see check_variable).
    CallResult call(const std::vector<Variable> &inputs, int outputs, int function_index = 1);
    CallResult call(const std::vector<Variable> &inputs, int outputs, int function_index,
                    const Faults &faults);

    // The address of another symbol of the plug-in, or null.
    void *symbol(const std::string &name) const;

private:
    void *handle_ = nullptr;
    int (*entry_)() = nullptr;
};

} // namespace standin
