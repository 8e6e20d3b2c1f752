#include "app/settings/BuiltInSettingsPages.h"

#include "app/settings/pages/StemSettingsPage.h"

void registerBuiltInSettingsPages()
{
    // The stem service sits below the application and cannot see its state or its forms.
    registerStemSettingsPage();
}
