// Looks into built settings pages: their controls by type or text, and their rows by label.
#pragma once

#include "app/settings/SettingsForm.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::test
{
/** The n-th direct child of the page of type T, or null. */
template <typename T>
T* childOfType (juce::Component& page, int n = 0)
{
    for (auto* child : page.getChildren())
        if (auto* typed = dynamic_cast<T*> (child))
            if (n-- == 0)
                return typed;
    return nullptr;
}

/** The child button with that text, or null. */
template <typename T = juce::Button>
T* buttonWithText (juce::Component& page, const juce::String& text)
{
    for (auto* child : page.getChildren())
        if (auto* button = dynamic_cast<T*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

/** The form's row with that label, or null. */
inline const SettingsForm::Row* rowLabelled (const juce::Component& page, const juce::String& label)
{
    const auto* form = dynamic_cast<const SettingsForm*> (&page);
    if (form == nullptr)
        return nullptr;
    for (const auto& row : form->getRows())
        if (row.label == label)
            return &row;
    return nullptr;
}

/** The value text the row with that label shows now; "<no row>" when there is none. */
inline juce::String valueOf (const juce::Component& page, const juce::String& label)
{
    const auto* row = rowLabelled (page, label);
    return row != nullptr && row->value ? row->value() : juce::String ("<no row>");
}

/** The texts of the page's paragraph rows, in order. */
inline juce::StringArray paragraphsOf (const juce::Component& page)
{
    juce::StringArray texts;
    if (const auto* form = dynamic_cast<const SettingsForm*> (&page))
        for (const auto& row : form->getRows())
            if (row.paragraph.isNotEmpty())
                texts.add (row.paragraph);
    return texts;
}
} // namespace tarnwick::test
