#include "support/TestDataFolder.h"

#include <cstdlib>

namespace tarnwick::test
{
TestDataFolder::TestDataFolder()
{
    if (const char* previous = std::getenv ("TARNWICK_DATA"))
    {
        hadPreviousValue = true;
        previousValue = previous;
    }
    root = juce::File::createTempFile ("tarnwick-test-data");
    root.createDirectory();
    ::setenv ("TARNWICK_DATA", root.getFullPathName().toRawUTF8(), 1);
}

TestDataFolder::~TestDataFolder()
{
    if (hadPreviousValue)
        ::setenv ("TARNWICK_DATA", previousValue.toRawUTF8(), 1);
    else
        ::unsetenv ("TARNWICK_DATA");
    root.deleteRecursively();
}
} // namespace tarnwick::test
