/*
 * Ties a component to the artwork cache for this object's lifetime and repaints it whole on every
 * change message. The component is held by reference, so it must outlive this object.
 */
#include "ui/library/drawing/ArtworkArrivals.h"

#include "model/ArtworkCache.h"

ArtworkArrivals::ArtworkArrivals (juce::Component& componentToRepaint)
    : component (componentToRepaint)
{
    if (auto* cache = tarnwick::ArtworkCache::getInstance())
        cache->addChangeListener (this);
}

ArtworkArrivals::~ArtworkArrivals()
{
    // Null once the cache was deleted at shutdown, before this.
    if (auto* cache = tarnwick::ArtworkCache::getInstance())
        cache->removeChangeListener (this);
}

void ArtworkArrivals::changeListenerCallback (juce::ChangeBroadcaster*)
{
    component.repaint();
}
