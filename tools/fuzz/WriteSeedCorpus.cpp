// Writes the tag reader tests' byte-built files into a folder, as the fuzzer's seed corpus.
#include "TagFixtures.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: write_seed_corpus <folder>\n");
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (!folder.createDirectory())
        return 1;

    for (const auto& seed : tarnwick::test::tags::seedFiles())
        if (!folder.getChildFile (seed.name).replaceWithData (seed.content.data(), seed.content.size()))
            return 1;

    std::printf ("[fuzz] wrote %d seed files to %s\n", (int) tarnwick::test::tags::seedFiles().size(),
                 folder.getFullPathName().toRawUTF8());
    return 0;
}
