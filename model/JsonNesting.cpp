#include "model/JsonNesting.h"

namespace tarnwick::json
{
bool nestsDeeperThan (const juce::String& text, int deepestLevel)
{
    int depth = 0;
    char openQuote = 0; // the quote that opened the string being read, 0 outside strings

    // Brackets, quotes and backslashes are ASCII, and no byte of a multi-byte UTF-8 character is.
    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (openQuote != 0)
        {
            if (*c == '\\')
            {
                if (c[1] == 0)
                    break;
                ++c;
            }
            else if (*c == openQuote)
                openQuote = 0;
        }
        else if (*c == '"' || *c == '\'')
            openQuote = *c;
        else if (*c == '[' || *c == '{')
        {
            if (++depth > deepestLevel)
                return true;
        }
        else if (*c == ']' || *c == '}')
            --depth;
    }
    return false;
}
} // namespace tarnwick::json
