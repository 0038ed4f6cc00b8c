#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include "HoldOpen.h"

namespace {

// A test that aborts the binary (the exception allocator out of slots, a run-time check) would
// end the run with no FAIL line at all: this one names the test that was running.
void NameTheTestThatAborted(int) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    fprintf(stderr, "FAIL %s.%s: the test binary aborted while it ran\n",
            test ? test->test_suite_name() : "(no test)", test ? test->name() : "(between tests)");
    fflush(stderr);
    signal(SIGABRT, SIG_DFL);
    abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], kHoldOpenSwitch) == 0)
        return HoldOpenMain(argv[2], argv[3], argv[4]);
    signal(SIGABRT, NameTheTestThatAborted);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
