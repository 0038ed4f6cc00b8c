/*
 * Runs the GoogleTest suite, or HoldOpenMain when started with kHoldOpenSwitch and three
 * arguments.
 */
#include <gtest/gtest.h>

#include "HoldOpen.h"

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], kHoldOpenSwitch) == 0)
        return HoldOpenMain(argv[2], argv[3], argv[4]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
