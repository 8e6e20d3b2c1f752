// Deck A's actions that the controller tests bind again and again.
#pragma once

#include "midi/ControllerMapping.h"

namespace tarnwick::test
{
inline constexpr midi::Action playA {midi::ActionType::play, 0, 0};
inline constexpr midi::Action cueA {midi::ActionType::cue, 0, 0};
inline constexpr midi::Action pitchA {midi::ActionType::pitch, 0, 0};
inline constexpr midi::Action jogA {midi::ActionType::jog, 0, 0};
} // namespace tarnwick::test
