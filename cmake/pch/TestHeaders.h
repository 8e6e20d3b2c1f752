// The test executables' precompiled header: JUCE's module headers and GoogleTest's.
#pragma once

#include "JuceHeaders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
