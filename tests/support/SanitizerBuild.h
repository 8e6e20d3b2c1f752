// Which sanitizer a test build carries, for the few tests that cannot keep their meaning under one.
#pragma once

namespace tarnwick::test
{
constexpr bool threadSanitizerBuild()
{
#if defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

constexpr bool sanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return threadSanitizerBuild();
#endif
#else
    return threadSanitizerBuild();
#endif
}
} // namespace tarnwick::test

/** Skips a test in the thread-sanitized build, saying why (a limit checked on one thread, minutes of work on one
    thread): the normal and address-sanitized builds run it. */
#define TARNWICK_SKIP_IF_THREAD_SANITIZED(why)                                                                         \
    if constexpr (tarnwick::test::threadSanitizerBuild())                                                              \
    GTEST_SKIP() << why
