/*
 * Answers a plug-in host's questions about the built-in effects by turning identifier strings into
 * effect kinds. An unrecognised string gives no description, false, the string itself as the name,
 * or a callback with an error.
 */
#include "fx/builtin/BuiltinFormat.h"

#include "fx/builtin/BuiltinEffect.h"

namespace builtin
{
void Format::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                                  const juce::String& fileOrIdentifier)
{
    if (const auto kind = kindFromIdentifier (fileOrIdentifier))
    {
        auto description = std::make_unique<juce::PluginDescription>();
        createEffect (*kind)->fillInPluginDescription (*description);
        // release hands ownership to the array, which deletes the description later.
        results.add (description.release());
    }
}

bool Format::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    return kindFromIdentifier (fileOrIdentifier).has_value();
}

juce::String Format::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    if (const auto kind = kindFromIdentifier (fileOrIdentifier))
        return nameFor (*kind);

    return fileOrIdentifier;
}

bool Format::doesPluginStillExist (const juce::PluginDescription& description)
{
    return kindFromIdentifier (description.fileOrIdentifier).has_value();
}

void Format::createPluginInstance (const juce::PluginDescription& description, double, int,
                                   PluginCreationCallback callback)
{
    // The callback runs before this method returns, once on either path. The sample rate and block
    // size are ignored, so the receiver must call prepareToPlay itself.
    if (const auto kind = kindFromIdentifier (description.fileOrIdentifier))
        callback (createEffect (*kind), {});
    else
        callback (nullptr, "Unknown Tarnwick effect " + description.fileOrIdentifier);
}
} // namespace builtin
