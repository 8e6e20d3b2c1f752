#include "ui/findmusic/FindMusicView.h"

#include "ui/theme/Theme.h"

FindMusicView::FindMusicView (AppState& state)
    : appState (state)
{
    juce::ignoreUnused (appState);
}

void FindMusicView::paint (juce::Graphics& g)
{
    Theme::paintPanel (g, *this, 22.0f);
}
