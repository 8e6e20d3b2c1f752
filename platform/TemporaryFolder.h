// Replaces the Windows temporary-files folder: where the export puts its render files.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::platform
{
/** $TMPDIR when it names an existing folder by an absolute path, else "/tmp". Read afresh each call. */
juce::File temporaryFolder();
} // namespace tarnwick::platform
