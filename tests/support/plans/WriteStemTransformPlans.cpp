// Measures the stem transform's FFT plans once, at build time, and writes them as FFTW wisdom to the
// file named by the only argument. Test programs load it, so that each of their processes skips the
// measurement the signal path would otherwise make on its first spectrogram.
#include "stems/StemSpectrogram.h"

#include <cstdio>
#include <fftw3.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: write_stem_transform_plans <wisdom file>\n", stderr);
        return 2;
    }

    // Building a spectrogram measures its plans into the process's wisdom.
    const StemSpectrogram spectrogram;
    if (fftwf_export_wisdom_to_filename (argv[1]) == 0)
    {
        std::fprintf (stderr, "couldn't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
