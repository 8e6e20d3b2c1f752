/*
 * Replaces the function that opens web pages with a recorder, clicks help buttons and checks the
 * addresses that come out, so no browser starts. Clicks travel through the message queue, so each
 * one needs pumpUntil before its result can be read, while openWebPage reaches the recorder
 * directly.
 */
#include "ComponentProbe.h"
#include "support/MessagePump.h"
#include "ui/theme/HelpButton.h"
#include "ui/theme/SiteUrl.h"
#include "ui/theme/WebPageOpener.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::render;

TEST (SiteUrl, IsHttpsWithAHostAndNoTrailingSlash)
{
    EXPECT_TRUE (siteUrl.startsWith ("https://"));
    EXPECT_FALSE (siteUrl.endsWith ("/"));
    EXPECT_TRUE (siteHost().isNotEmpty());
    // The address is nothing but scheme and host, so "/" plus a topic can be appended to it.
    EXPECT_EQ ("https://" + siteHost(), siteUrl);
}

TEST (HelpButton, AClickOpensTheTopicsPageThroughTheOpener)
{
    juce::StringArray opened;
    ScopedWebPageOpener recorder ([&] (const juce::URL& url) { opened.add (url.toString (false)); });

    HelpButton button ("live-decks");
    button.triggerClick();
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return opened.size() == 1; }));
    EXPECT_EQ (opened[0], siteUrl + "/live-decks");

    const juce::StringArray topics {"getting-started", "library", "find-music", "mix-editor", "midi-controllers"};

    for (const auto& topic : topics)
    {
        button.setTopic (topic);
        EXPECT_EQ (button.topic, topic);
        button.triggerClick(); // the click arrives as a message
        // Reading the size after triggerClick is fine because the click is still queued; the
        // opener first runs inside pumpUntil.
        const int expected = opened.size() + 1;
        ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return opened.size() == expected; })) << topic;
        EXPECT_EQ (opened[expected - 1], siteUrl + "/" + topic);
    }
}

TEST (HelpButton, TheOpenerComesBackWhenTheRecorderEnds)
{
    int outer = 0, inner = 0;
    ScopedWebPageOpener first ([&] (const juce::URL&) { ++outer; });
    {
        ScopedWebPageOpener second ([&] (const juce::URL&) { ++inner; });
        // While both recorders exist the newer one receives the page. Leaving the block hands
        // control back to the outer recorder, so each counter ends at 1.
        openWebPage (juce::URL (siteUrl));
    }
    openWebPage (juce::URL (siteUrl));
    EXPECT_EQ (inner, 1);
    EXPECT_EQ (outer, 1);
}

TEST (HelpButton, TooltipNamesTheWebSitesHostWhateverTheTopic)
{
    HelpButton button ("library");
    const auto expected = "Open help for this screen on " + siteHost();
    EXPECT_EQ (button.getTooltip(), expected);
    button.setTopic ("mix-editor");
    EXPECT_EQ (button.getTooltip(), expected);
}

TEST (HelpButton, DrawsAFaintCircleThatBrightensOnHover)
{
    HelpButton button ("library");
    button.setSize (30, 30);
    const auto normal = render (button);
    // 0.08 × 255 is 20.4, stored as 20. The circle spans 4 to 26 in the 30-pixel square, so row 6
    // is just inside its top and (2, 2) is outside.
    EXPECT_EQ (normal.getPixelAt (15, 6).getAlpha(), 20) << "white at 0.08 inside the circle, above the mark";
    EXPECT_EQ (normal.getPixelAt (2, 2).getAlpha(), 0) << "outside the 22-pixel circle";

    button.setState (juce::Button::buttonOver);
    // 0.16 × 255 is 40.8, which rounds to 41.
    EXPECT_EQ (render (button).getPixelAt (15, 6).getAlpha(), 41) << "0.16 when hovered";
}
} // namespace
