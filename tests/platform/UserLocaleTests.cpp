// The territory of the process locale, read from the locale variables in the C library's order.
#include "platform/UserLocale.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace tarnwick::platform;
using tarnwick::test::ScopedEnvironment;

// Sets or clears four locale variables for each row and checks the territory found. They are
// consulted in the order LC_ALL, LC_MESSAGES, LC_CTYPE, LANG, and the search stops at the first
// one that is not empty. The territory is the part after the underscore, up to a dot or an at
// sign: "sr_RS@latin" gives "RS".
TEST (UserLocale, TerritoryComesFromTheFirstLocaleVariableThatIsSet)
{
    struct Row
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lcCtype;
        const char* lang;
        const char* expected;
    };
    const Row rows[] = {
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", "GB"},
        {nullptr, nullptr, nullptr, "de_DE", "DE"},
        {nullptr, nullptr, nullptr, "sr_RS@latin", "RS"},
        {nullptr, nullptr, nullptr, "es_419.UTF-8", "419"},
        {nullptr, nullptr, nullptr, "C", ""},
        {nullptr, nullptr, nullptr, "POSIX", ""},
        {nullptr, nullptr, nullptr, "C.UTF-8", ""},
        {nullptr, nullptr, nullptr, nullptr, ""},
        {"fr_CA.UTF-8", "de_AT", "it_CH", "en_GB", "CA"},
        {"", "de_AT", "it_CH", "en_GB", "AT"}, // an empty variable counts as unset
        {nullptr, nullptr, "it_CH", "en_GB", "CH"},
        {"C", nullptr, nullptr, "en_GB", ""}, // the first variable set decides, even without a territory
    };
    for (const auto& row : rows)
    {
        // Every row sets or clears all four variables, so the locale of the machine running the
        // tests cannot leak into a result.
        ScopedEnvironment environment;
        // Keeps null and "" apart: null clears the variable, while "" sets it to an empty value,
        // which the LC_ALL row with "de_AT" depends on.
        auto setOrClear = [&] (const char* name, const char* value)
        { environment.setOrClear (name, value == nullptr ? std::nullopt : std::optional<juce::String> (value)); };
        setOrClear ("LC_ALL", row.lcAll);
        setOrClear ("LC_MESSAGES", row.lcMessages);
        setOrClear ("LC_CTYPE", row.lcCtype);
        setOrClear ("LANG", row.lang);
        EXPECT_EQ (userLocaleTerritory(), row.expected) << (row.lang != nullptr ? row.lang : "(unset)");
    }
}
