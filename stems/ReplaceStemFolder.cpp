/*
 * Swaps one folder for another through at most two renames, and a third that undoes the first when
 * the second fails.
 */
#include "stems/ReplaceStemFolder.h"

bool moveFolder (const juce::File& from, const juce::File& to)
{
    return from.moveFileTo (to);
}

bool replaceStemFolder (const juce::File& workFolder, const juce::File& finalFolder, const juce::File& asideFolder,
                        const FolderMover& mover)
{
    // Without this the folder would be moved aside and then be missing for the second move.
    if (workFolder == finalFolder)
        return true;
    if (!workFolder.isDirectory())
        return false;

    asideFolder.deleteRecursively(); // a leftover of an interrupted earlier replacement
    const bool hadOldFolder = finalFolder.exists();
    if (hadOldFolder && !mover (finalFolder, asideFolder))
        return false;

    if (!mover (workFolder, finalFolder))
    {
        if (hadOldFolder)
            mover (asideFolder, finalFolder);
        return false;
    }

    asideFolder.deleteRecursively();
    return true;
}
