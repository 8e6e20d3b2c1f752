// The mix editor's right-hand panel while a track block is selected: the entry's level per stem (faders and
// mute pads), clearing its drawn stem levels, and starting a stem split while the track has none. It keeps no
// copy of the entry; refresh and paint read the current mix afresh. Message thread only.
#pragma once

#include "ui/library/drawing/ArtworkArrivals.h"
#include "ui/mixeditor/LinkButton.h"
#include "ui/mixeditor/MixEditorController.h"
#include "ui/theme/ChannelFader.h"
#include "ui/theme/ChromeButton.h"
#include "ui/theme/PadButton.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class TrackStemInspector final : public juce::Component
{
public:
    /** The cross at the top right that returns to the transition inspector. */
    class CloseButton final : public PressButton
    {
    protected:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    explicit TrackStemInspector (MixEditorController& controller);
    ~TrackStemInspector() override;

    /** Pulls the selected entry into the controls; nothing without one. */
    void refresh();
    /** The selected entry of the current mix, or null. */
    tarnwick::MixEntry* currentEntry();
    /** Rounds every gain to two decimals and stores the map as the entry's levels, then commits. */
    void setStemGains (std::map<tarnwick::Stem, double> gains);

    /** The orange status line for a track's stem state; empty when its stems are ready. */
    static juce::String statusText (const tarnwick::Track& track, const juce::String& trackBeingSplit);
    /** "Vox 3 · Bass 5 dots" over the row stems that have drawn points; empty when none has. */
    static juce::String dotsSummary (const tarnwick::MixEntry& entry, const std::vector<tarnwick::Stem>& rows);

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    MixEditorController& controller;
    CloseButton closeButton;
    std::array<ChannelFader, 6> faders;
    std::vector<tarnwick::Stem> rowStems;
    std::vector<std::unique_ptr<PadButton>> mutePads;
    LinkButton resetAllLink;
    LinkButton clearDotsLink;
    ChromeButton splitButton;

    // Written by resized, read by paint.
    juce::Rectangle<int> trackHeaderArea, statusArea, levelNumbersArea, levelsParagraphArea, drawnLevelsCaptionArea,
        drawnLevelsParagraphArea, dotsSummaryArea;

private:
    void toggleMute (size_t row);

    ArtworkArrivals artworkArrivals {*this}; // the track's picture is decoded after the first paint

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackStemInspector)
};
