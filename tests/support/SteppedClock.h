// A clock for the controllers that take one (the live decks, the mix editor): it stands still until the test moves
// it, so a test steps time instead of waiting for it.
#pragma once

namespace tarnwick::test
{
/** Milliseconds that move only when the test says so. */
class SteppedClock final
{
public:
    double now() const noexcept { return milliseconds; }
    void advance (double ms) noexcept { milliseconds += ms; }

private:
    double milliseconds = 100000.0;
};
} // namespace tarnwick::test
