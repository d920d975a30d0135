// Failure injection through the stand-in host, with the plug-in loaded as the host loads it.
//
// Heap: every allocation that the plug-in and the engine make is refused in turn (the 1st, the
// 2nd, ...) until the call succeeds.  Each refused run must raise exactly one error,
// "ldl_gs: Insufficient memory." with number 999, return 1, hand over nothing and leave nothing
// of the plug-in's or the engine's allocated.
//
// Host: every call of the variable API that the plug-in makes is failed in turn, the creation of
// L and d among them.  Each must be reported with printError, once, with the return value of the
// failure table (-k for input k, 1 for an output the host could not create), and again nothing
// handed over, nothing leaked.  The caller's variables are never changed.
#include "heap_hook.hpp"
#include "host_inputs.hpp"
#include "state.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

using namespace hardening;

struct Case {
    Shape s;
    bool F_complex, G_complex, with_m;
    Op op;
};

// the four engine combinations, an F without nonzeros beside a complex G (an empty zero
// imaginary array), with and without m
const Case kCases[] = {
    {{4, 1, 1, 4}, false, false, false, Op::shift}, {{4, 1, 1, 3}, false, false, true, Op::shift},
    {{4, 1, 1, 4}, true, false, false, Op::shift},  {{4, 2, 1, 4}, false, true, false, Op::shift},
    {{4, 1, 2, 2}, true, true, true, Op::shift},    {{3, 1, 0, 1}, false, true, true, Op::none},
    {{1, 1, 1, 1}, false, true, false, Op::lower2}, {{3, 3, 2, 3}, true, true, false, Op::shift},
};

std::string label(const Case &c) {
    return std::string("F ") + (c.F_complex ? "complex" : "real") + ", G " +
           (c.G_complex ? "complex" : "real") + (c.with_m ? ", m given" : "") + ", " +
           name(c.s, c.F_complex || c.G_complex, c.op, Sign::pos);
}

class PluginFailure : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plugin = new standin::Plugin(TRAVIK_C_PATH);
        heap_unwatch_all();
        ASSERT_TRUE(heap_watch("libtravik_c"));
        ASSERT_TRUE(heap_watch("libquorvel"));
    }
    static void TearDownTestSuite() {
        heap_unwatch_all();
        delete plugin;
    }
    static standin::Plugin *plugin;
};
standin::Plugin *PluginFailure::plugin = nullptr;

// the failed call left no trace: one message, no outputs, the caller's variables as they were
void expect_clean_failure(const standin::CallResult &r, const std::vector<standin::Variable> &in,
                          const std::vector<standin::Variable> &before) {
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.messages, 1) << r.message;
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(r.entry_return, 0);
    for (std::size_t k = 0; k < in.size(); ++k) EXPECT_TRUE(same_variable(in[k], before[k]));
}

TEST_F(PluginFailure, EachHeapAllocationRefusedInTurn) {
    long most = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(label(c));
        const Problem P = make_problem(c.s, c.F_complex || c.G_complex, c.op, Sign::pos);
        const auto in = host_inputs(P, c.F_complex, c.G_complex, c.with_m);
        const auto before = in;

        heap_reset();
        const standin::CallResult ok = plugin->call(in, 2);
        const long sites = heap_log().counted;
        ASSERT_FALSE(ok.raised) << ok.message;
        ASSERT_EQ(ok.outputs.size(), 2u);
        EXPECT_EQ(heap_log().live, 0);
        // the engine's scratch, and the zero imaginary array when only G is complex
        EXPECT_EQ(sites, (!c.F_complex && c.G_complex) ? 2 : 1);
        most = std::max(most, sites);

        for (long k = 1; k <= sites + 1; ++k) {
            heap_reset();
            heap_fail_at(k);
            const standin::CallResult r = plugin->call(in, 2);
            const HeapLog log = heap_log();
            heap_reset();
            EXPECT_EQ(log.live, 0) << "allocation " << k << " refused: a block was not released";
            if (k > sites) { // nothing left to refuse: the call goes through as before
                EXPECT_EQ(log.refused, 0);
                EXPECT_FALSE(r.raised) << r.message;
                ASSERT_EQ(r.outputs.size(), 2u);
                EXPECT_TRUE(same_variable(r.outputs[0], ok.outputs[0]));
                EXPECT_TRUE(same_variable(r.outputs[1], ok.outputs[1]));
                continue;
            }
            SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
            expect_clean_failure(r, in, before);
            EXPECT_EQ(r.error_number, 999);
            EXPECT_EQ(r.message, "ldl_gs: Insufficient memory.\n");
            EXPECT_EQ(r.gateway_return, 1);
        }
    }
    EXPECT_EQ(most, 2);
    std::printf("  %zu calls, at most %ld heap allocations each, every one refused in turn\n",
                sizeof kCases / sizeof kCases[0], most);
}

// A factor that overflows (L(4,4) NaN) is refused after the engine has run: with every heap
// allocation refused in turn the call still reports the memory failure, and with none refused
// the overflow, each time with nothing handed over and nothing left allocated.
TEST_F(PluginFailure, AnOverflowedFactorIsRefusedWithEveryAllocationReleased) {
    Problem P = make_problem({4, 2, 0, 4}, false, Op::shift, Sign::pos);
    P.G = {2, .5, .25, 1e200, 1, .5, .25, .125};
    for (bool G_complex : {false, true}) {
        SCOPED_TRACE(G_complex ? "G complex" : "G real");
        const auto in = host_inputs(P, false, G_complex, false);
        const auto before = in;
        const long sites = G_complex ? 2 : 1; // the engine's scratch, and the zero imaginary array
        for (long k = 1; k <= sites + 1; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
            heap_reset();
            heap_fail_at(k);
            const standin::CallResult r = plugin->call(in, 2);
            const HeapLog log = heap_log();
            heap_reset();
            expect_clean_failure(r, in, before);
            EXPECT_EQ(log.live, 0);
            EXPECT_EQ(r.error_number, 999);
            EXPECT_EQ(r.gateway_return, k > sites ? 2 : 1);
            EXPECT_EQ(r.message, k > sites ? "ldl_gs: The factorization overflowed at step 4.\n"
                                           : "ldl_gs: Insufficient memory.\n");
        }
    }
}

// The return value the failure table gives when the occurrence-th call of `op` fails.
int expected_return(const std::string &op, int occurrence, bool complex) {
    if (op == "getVarAddressFromPosition" || op == "getVarType") return -occurrence;
    if (op == "getSparseMatrix" || op == "getComplexSparseMatrix") return -1;
    if (op == "getComplexZMatrixOfDouble") return -2;
    if (op == "getMatrixOfDouble") return complex ? -(occurrence + 2) : -(occurrence + 1);
    if (op == "allocMatrixOfDouble" || op == "allocComplexMatrixOfDouble") return 1;
    ADD_FAILURE() << "the plug-in called " << op << ", which the failure table does not list";
    return 0;
}

TEST_F(PluginFailure, EachHostCallFailedInTurn) {
    int injected = 0;
    for (const Case &c : kCases) {
        SCOPED_TRACE(label(c));
        const Problem P = make_problem(c.s, c.F_complex || c.G_complex, c.op, Sign::pos);
        const auto in = host_inputs(P, c.F_complex, c.G_complex, c.with_m);
        const auto before = in;

        const standin::CallResult ok = plugin->call(in, 2);
        ASSERT_FALSE(ok.raised) << ok.message;
        // the variable-API calls the successful call made, by name and number
        const std::map<std::string, int> calls = standin::detail::state().calls;
        ASSERT_FALSE(calls.empty());

        for (const auto &[op, times] : calls)
            for (int j = 1; j <= times; ++j) {
                SCOPED_TRACE(op + " #" + std::to_string(j) + " fails");
                standin::Faults f;
                f.operation = op;
                f.occurrence = j;
                heap_reset();
                const standin::CallResult r = plugin->call(in, 2, 1, f);
                const HeapLog log = heap_log();
                heap_reset();
                ++injected;
                expect_clean_failure(r, in, before);
                EXPECT_EQ(r.error_number, standin::injected) << r.message;
                EXPECT_EQ(r.gateway_return, expected_return(op, j, c.F_complex || c.G_complex));
                EXPECT_EQ(log.live, 0) << "a block of the plug-in was not released";
            }
    }
    EXPECT_GT(injected, 0);
    std::printf("  %d host calls failed in turn over %zu calls\n", injected,
                sizeof kCases / sizeof kCases[0]);
}

} // namespace
