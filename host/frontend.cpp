// The front end of the stand-in host: loads a plug-in by path and runs one call of it the way the
// host does -- inputs at positions 1..k, com_ set, the entry called, the outcome read back.
#include "frontend.hpp"

#include "state.hpp"

#include <host/api.h>
#include <host/core.h>

#include <dlfcn.h>

#include <stdexcept>

namespace standin {

namespace {

void need(const char *kind, bool ok, const char *what) {
    if (!ok) throw std::invalid_argument(std::string(kind) + ": " + what);
}

void check(const Matrix &M) {
    const char *K = "matrix";
    need(K, M.rows >= 0 && M.cols >= 0, "negative size");
    const std::size_t count = static_cast<std::size_t>(M.rows) * static_cast<std::size_t>(M.cols);
    need(K, M.re.size() == count, "real parts do not match rows*cols");
    need(K, M.complex ? M.im.size() == count : M.im.empty(),
            M.complex ? "imaginary parts do not match rows*cols" : "a real matrix has imaginary parts");
}

void check(const Sparse &S) {
    const char *K = "sparse matrix";
    need(K, S.rows >= 0 && S.cols >= 0, "negative size");
    need(K, S.counts.size() == static_cast<std::size_t>(S.rows), "one count per row expected");
    std::size_t total = 0;
    for (int c : S.counts) {
        need(K, c >= 0, "negative row count");
        total += static_cast<std::size_t>(c);
    }
    need(K, total == S.columns.size(), "row counts do not add up to the stored entries");
    need(K, total <= 0x7fffffffu, "more stored entries than a 32-bit count holds");
    for (int c : S.columns) need(K, c >= 1 && c <= S.cols, "column number outside 1..cols");
    need(K, S.re.size() == total, "one value per stored entry expected");
    need(K, S.complex ? S.im.size() == total : S.im.empty(),
            S.complex ? "one imaginary part per stored entry expected"
                      : "a real sparse matrix has imaginary parts");
}

} // namespace

void check_variable(const Variable &v) {
    std::visit([](const auto &x) { check(x); }, v);
}

Plugin::Plugin(const std::string &path, const std::string &entry) {
    // RTLD_NOW: every host symbol the plug-in needs is resolved here, not at its first use
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        throw std::runtime_error(why ? why : "dlopen failed: " + path);
    }
    dlerror();
    void *sym = dlsym(handle_, entry.c_str());
    if (sym == nullptr) {
        const char *why = dlerror();
        const std::string message = why ? why : path + ": no symbol " + entry;
        dlclose(handle_);
        handle_ = nullptr;
        throw std::runtime_error(message);
    }
    entry_ = reinterpret_cast<int (*)()>(sym);
}

Plugin::~Plugin() {
    if (handle_ != nullptr) dlclose(handle_);
}

void *Plugin::symbol(const std::string &name) const {
    return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

CallResult Plugin::call(const std::vector<Variable> &inputs, int outputs, int function_index) {
    return call(inputs, outputs, function_index, Faults{});
}

CallResult Plugin::call(const std::vector<Variable> &inputs, int outputs, int function_index,
                        const Faults &faults) {
    for (const Variable &v : inputs) check_variable(v);

    detail::reset();
    detail::CallState &s = detail::state();
    s.fail_operation = faults.operation;
    s.fail_occurrence = faults.occurrence;
    // private copies: whatever the plug-in writes into an input stays inside the call
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        auto slot = std::make_unique<detail::Slot>();
        slot->value = inputs[k];
        s.slots[static_cast<int>(k) + 1] = std::move(slot);
    }
    s.input_count = static_cast<int>(inputs.size());

    static host_api_context context;
    context.function_name = nullptr;
    pvApiCtx = faults.null_context ? nullptr : &context;
    com_.function_index = function_index;
    com_.input_count = faults.input_count ? *faults.input_count : static_cast<int>(inputs.size());
    com_.output_count = outputs;

    CallResult r;
    r.entry_return = entry_();

    r.gateway_return = s.gateway_return;
    r.raised = s.raised;
    r.error_number = s.error_number;
    r.message = s.message;
    r.messages = s.messages;
    r.allocation_seconds = s.allocation_seconds;
    r.gateway_ran = s.gateway_ran;
    r.gateway_name = s.gateway_name;
    r.context_name = s.context_name;
    r.gateway_function = s.gateway_function;
    // a call that raised an error hands back nothing
    if (s.handed_over && !s.raised) r.outputs = std::move(s.handed);

    // the call ends: its variables and the interleaved arrays handed out are released
    s.slots.clear();
    s.pairs.clear();
    s.handed.clear();
    s.fail_operation.clear();
    s.fail_occurrence = 0;
    pvApiCtx = &context;
    return r;
}

} // namespace standin
