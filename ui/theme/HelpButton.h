// The round "?" that opens the web help page of a screen (siteUrl + "/" + topic).
#pragma once

#include "ui/theme/PressButton.h"

class HelpButton final : public PressButton
{
public:
    /** Topics name the help pages: "getting-started", "library", "find-music", "mix-editor",
        "live-decks", "midi-controllers". */
    explicit HelpButton (const juce::String& topic);

    /** Changes the topic; the tooltip names the web site's host and does not depend on it. */
    void setTopic (const juce::String& newTopic);

    /** The page a click opens. */
    juce::URL helpPage() const;

    juce::String topic;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpButton)
};
