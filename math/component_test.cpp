/*
 * Checks that the two math components count their registrations and that the error system names
 * one still registered when it closes down. Each test runs in a child process, since the counts
 * and the log belong to the process, and the parent judges the exit code and the printed output.
 */
#include <gtest/gtest.h>

#include <string>

#include "math/matrix.h"
#include "math/vector.h"
#include "runtime/error.h"
#include "testing/child_process.h"
#include "testing/log_capture.h"

namespace component_test {

namespace {

TEST(KxLMathComponents, CountedRegistrationLeavesNothingBehind) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUSysError::ClearLog();  // the process's log holds whatever earlier tests wrote
        EXPECT_TRUE(KxLMaths::Initialise());
        // False means already registered, not failed: the call still counts, so two calls need two
        // Terminate calls.
        EXPECT_FALSE(KxLMaths::Initialise());
        EXPECT_TRUE(KxLMatrix::Initialise());
        EXPECT_FALSE(KxLMatrix::Initialise());
        std::printf("[%d %d %d]", KxLMaths::IsInitialised(), KxLMatrix::IsInitialised(),
                    KxUError::IsInitialised() > 0);
        KxLMatrix::Terminate();
        KxLMatrix::Terminate();
        KxLMaths::Terminate();
        KxLMaths::Terminate();
        std::printf("[%d %d %d]", KxLMaths::IsInitialised(), KxLMatrix::IsInitialised(),
                    KxUError::IsInitialised());
        std::printf("[%s]", KxTestLogText().c_str());
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "[2 2 1][0 0 0][]");
}

TEST(KxLMathComponents, OneLeftRegisteredIsNamedAtShutdown) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUSysError::Init();
        KxLMaths::Initialise();
        KxLMatrix::Initialise();
        KxLMatrix::Terminate();
        // Cleared here so that the text printed below holds just what came after.
        KxUSysError::ClearLog();
        // Release every hold on the error system, the maths component's included: the last one reports.
        while (KxUSysError::IsInitialised()) KxUSysError::Term();
        std::printf("%s", KxTestLogText().c_str());
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("*** Component KxLMaths"), std::string::npos) << r.output;
    // Its one Initialise was matched by a Terminate, so it must not be named.
    EXPECT_EQ(r.output.find("KxLMatrix"), std::string::npos) << r.output;
}

}  // namespace

}  // namespace component_test
