// What the bindings share: NumPy argument types, the private module's argument errors, memory
// errors, and the owner that keeps a job alive while NumPy views its buffers.
#ifndef QUORVEL_PY_ARRAYS_HPP
#define QUORVEL_PY_ARRAYS_HPP

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "buffers.hpp"

namespace quorvel_py {

template <typename T> using cvec = pybind11::array_t<T, pybind11::array::c_style>;

// an argument this private module was called with wrongly (the package checks user input)
[[noreturn]] inline void fail(const std::string &what) { throw std::invalid_argument(what); }

// f(), with an allocation failure raised as Python's MemoryError and its message
template <class Fn> auto or_memory_error(Fn &&f) -> decltype(f()) {
    try {
        return f();
    } catch (const out_of_memory &e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
        throw pybind11::error_already_set();
    }
}

// The owner of a job's results: each array handed out holds it, and the job goes when the last
// of them does.
template <class Job> pybind11::capsule keeper(const std::shared_ptr<Job> &job) {
    return pybind11::capsule(new std::shared_ptr<Job>(job),
                             [](void *o) { delete static_cast<std::shared_ptr<Job> *>(o); });
}

} // namespace quorvel_py

#endif
