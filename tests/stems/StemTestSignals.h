// Shared pieces of the stem tests: band-limited stereo tracks, stand-in networks that split a
// segment into known shares, and a writer that collects what the signal path hands out.
#pragma once

#include "stems/SeparateStems.h"
#include "stems/StemSpectrogram.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarnwick::test
{
/** A sum of a few sines well below Nyquist plus a DC offset, different on each channel. */
inline StereoTrack makeBandLimitedTrack (std::int64_t lengthSamples)
{
    StereoTrack track;
    track.left.resize ((std::size_t) lengthSamples);
    track.right.resize ((std::size_t) lengthSamples);
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (std::int64_t i = 0; i < lengthSamples; ++i)
    {
        const double t = static_cast<double> (i) / 44100.0;
        track.left[(std::size_t) i] =
            static_cast<float> (0.05 + 0.3 * std::sin (twoPi * 220.0 * t) + 0.2 * std::sin (twoPi * 3150.7 * t));
        track.right[(std::size_t) i] = static_cast<float> (-0.02 + 0.25 * std::sin (twoPi * 440.3 * t + 1.0) +
                                                           0.15 * std::sin (twoPi * 9876.0 * t));
    }
    return track;
}

inline std::vector<float> stemShares (int stemCount)
{
    if (stemCount == 6)
        return {0.05f, 0.1f, 0.15f, 0.2f, 0.22f, 0.28f};
    return {0.1f, 0.2f, 0.3f, 0.4f};
}

/** A network whose waveform branch gives stem s the share shares[s] of the mix; its spectral
    branch is silent. The shares add up to one, so the stems sum to the input. */
inline StemModelCallback waveformShareModel (std::vector<float> shares)
{
    return [shares] (float* mix, float*, float* specOut, float* waveOut)
    {
        const int stems = (int) shares.size();
        std::fill (specOut, specOut + stemSignal::specOutFloats (stems), 0.0f);
        for (int stem = 0; stem < stems; ++stem)
            for (int channel = 0; channel < 2; ++channel)
            {
                const float* source = mix + channel * stemSignal::segmentLength;
                float* destination = waveOut + (2 * stem + channel) * stemSignal::segmentLength;
                for (int j = 0; j < stemSignal::segmentLength; ++j)
                    destination[j] = shares[(std::size_t) stem] * source[j];
            }
    };
}

/** A network whose spectral branch gives stem s the share shares[s] of the spectrogram; its
    waveform branch is silent. */
inline StemModelCallback spectralShareModel (std::vector<float> shares)
{
    return [shares] (float*, float* spec, float* specOut, float* waveOut)
    {
        const int stems = (int) shares.size();
        std::fill (waveOut, waveOut + stemSignal::waveOutFloats (stems), 0.0f);
        constexpr std::size_t channelPlanes = 2 * (std::size_t) StemSpectrogram::planeSize;
        for (int stem = 0; stem < stems; ++stem)
            for (int channel = 0; channel < 2; ++channel)
            {
                const float* source = spec + (std::size_t) channel * channelPlanes;
                float* destination = specOut + (std::size_t) (2 * stem + channel) * channelPlanes;
                for (std::size_t j = 0; j < channelPlanes; ++j)
                    destination[j] = shares[(std::size_t) stem] * source[j];
            }
    };
}

/** Everything the writer received, per stem, plus the (stem, count) of every call in order. */
struct CollectedStems
{
    explicit CollectedStems (int stemCount)
        : left ((std::size_t) stemCount)
        , right ((std::size_t) stemCount)
    {
    }

    StemWriterCallback writer()
    {
        return [this] (int stem, const float* leftBlock, const float* rightBlock, int count)
        {
            left[(std::size_t) stem].insert (left[(std::size_t) stem].end(), leftBlock, leftBlock + count);
            right[(std::size_t) stem].insert (right[(std::size_t) stem].end(), rightBlock, rightBlock + count);
            blocks.emplace_back (stem, count);
        };
    }

    std::vector<float> summed (int channel) const
    {
        const auto& stems = channel == 0 ? left : right;
        std::vector<float> sum (stems.front().size(), 0.0f);
        for (const auto& stem : stems)
            for (std::size_t i = 0; i < sum.size() && i < stem.size(); ++i)
                sum[i] += stem[i];
        return sum;
    }

    std::vector<std::vector<float>> left, right;
    std::vector<std::pair<int, int>> blocks;
};
} // namespace tarnwick::test
