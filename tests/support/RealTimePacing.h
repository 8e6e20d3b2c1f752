// Tests that run a whole program or script against the wall clock (a line within so many seconds, so many
// status lines in three seconds of playing), or measure a timed wait, measure the machine as much as the code:
// a busy machine or a sanitizer build cannot keep their pace. Every other test waits on events or an injected
// clock. These go into a test suite whose name ends in "Paced" (the program's own tests have their executable):
// the test command runs them after the rest, one at a time, in the normal build only; the code they drive is
// exercised in-process under the sanitizers by the other tests. The macro below keeps them out of sanitizer
// builds that are run by hand.
#pragma once

#include "SanitizerBuild.h"

/** Skips a test paced by the wall clock in a sanitizer build (see above). */
#define TARNWICK_SKIP_IF_SANITIZED()                                                                                   \
    if constexpr (tarnwick::test::sanitizerBuild())                                                                    \
    GTEST_SKIP() << "paced by the wall clock: the normal build runs it"
