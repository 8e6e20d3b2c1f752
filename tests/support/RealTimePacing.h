// Tests that run a whole program or script against the wall clock (a line within so many seconds, so many
// status lines in three seconds of playing) measure the build as much as the code: a sanitizer build runs
// several times slower and cannot keep their pace. They run in the normal build only; the code they drive
// is exercised in-process under the sanitizers by the other tests.
#pragma once

namespace tarnwick::test
{
constexpr bool sanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
} // namespace tarnwick::test

/** Skips a test paced by the wall clock in a sanitizer build (see above). */
#define TARNWICK_SKIP_IF_SANITIZED()                                                                                   \
    if constexpr (tarnwick::test::sanitizerBuild())                                                                    \
    GTEST_SKIP() << "paced by the wall clock: the normal build runs it"
