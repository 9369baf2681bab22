// LAPACK, BLAS and libf2c opened on first use: a program that has not called a LAPACK handler has
// not loaded them; a library that cannot be opened gives the handlers 1000 with a message naming
// it, while the divisions by a scalar that need no library still work, and the next call opens
// the libraries once they can be; an optimised BLAS is loaded with one thread unless the
// environment names a count, and the environment is left as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/support/engine_fixture.h"
#include "engine/support/value_fixture.h"
#include "linalg/lapack_binding.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

std::string whole_file(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool mapped(const char* library) {
    return whole_file("/proc/self/maps").find(library) != std::string::npos;
}

const double* top_doubles(EngineContext* ctx) {
    return reinterpret_cast<const double*>(value_data(ctx, 0));
}

int threads() {
    const std::string status = whole_file("/proc/self/status");
    const size_t at = status.find("Threads:");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 8);
}

// Each opening below runs before any other in this program: the ones that fail leave the
// libraries to the next call.
TEST(LapackLibraries, OpenedOnFirstUseAndNamedWhenMissing) {
    EXPECT_FALSE(mapped("liblapack.so")) << "loaded before the first LAPACK call";
    EXPECT_FALSE(mapped("libf2c.so")) << "loaded before the first LAPACK call";

    constexpr char kAbsent[] = "libmv-absent.so.9";
    const std::string kReason =
        std::string(kAbsent) + ": cannot open shared object file: No such file or directory";
    const lapack::LibraryNames standard;
    lapack::LibraryNames no_lapack, no_blas, no_f2c;
    no_lapack.lapack = no_blas.blas = no_f2c.f2c = kAbsent;
    const struct {
        lapack::LibraryNames names;
        std::string failure;
    } cases[] = {
        {no_lapack, "LAPACK cannot be opened: " + kReason},
        {no_blas, "BLAS cannot be opened: " + kReason},
        {no_f2c, "libf2c cannot be opened: " + kReason},
    };
    for (const auto& c : cases) {
        lapack::set_library_names(c.names);
        const char* failure = lapack::open_libraries();
        ASSERT_NE(failure, nullptr) << c.failure;
        EXPECT_EQ(std::string(failure), c.failure);
    }

    // A handler that needs LAPACK fails with the reason as its message; a division by a scalar
    // needs none and is computed.
    lapack::set_library_names(no_lapack);
    EngineBlock block(size_t{1} << 20);
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    push_rows(ctx, 2, 2, {4, 7, 2, 6});
    EXPECT_EQ(lapack_inv(ctx, 1, 1, nullptr), err::notSupported);
    char message[256];
    get_error_message_text(ctx, err::notSupported, true, message, sizeof message, nullptr);
    EXPECT_EQ(std::string(message).rfind(cases[0].failure, 0), 0u) << message;
    push_real(ctx, 2.0);
    ASSERT_EQ(lapack_mrdivide(ctx, 2, 1, nullptr), 0);
    EXPECT_EQ(top_doubles(ctx)[0], 2.0);

    // The next call opens the libraries once they can be.
    lapack::set_library_names(standard);
    push_rows(ctx, 2, 2, {4, 7, 2, 6});
    ASSERT_EQ(lapack_inv(ctx, 1, 1, nullptr), 0);
    const double* inverse = top_doubles(ctx);
    EXPECT_DOUBLE_EQ(inverse[0], 0.6);
    EXPECT_DOUBLE_EQ(inverse[1], -0.7);
    EXPECT_TRUE(mapped("libf2c.so.2"));
    EXPECT_EQ(lapack::open_libraries(), nullptr);
}

// With no count in the environment, a BLAS that runs threads is loaded with one: the program keeps
// its single thread, and the variable set for the loading is gone again.
TEST(LapackLibraries, OneBlasThreadUnlessTheEnvironmentNamesACount) {
    for (const char* name : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"})
        unsetenv(name);
    ASSERT_EQ(threads(), 1);
    ASSERT_EQ(lapack::open_libraries(), nullptr);
    EXPECT_EQ(threads(), 1);
    EXPECT_EQ(std::getenv("OPENBLAS_NUM_THREADS"), nullptr);
}

TEST(LapackLibraries, ACountInTheEnvironmentIsTheUsers) {
    unsetenv("OPENBLAS_NUM_THREADS");
    unsetenv("GOTO_NUM_THREADS");
    setenv("OMP_NUM_THREADS", "2", 1);
    ASSERT_EQ(lapack::open_libraries(), nullptr);
    EXPECT_EQ(std::getenv("OPENBLAS_NUM_THREADS"), nullptr);
    EXPECT_STREQ(std::getenv("OMP_NUM_THREADS"), "2");
}

}  // namespace
}  // namespace mervato::testing
