// Everything in the `Theme` namespace in one include: palette, fonts, panels, icons, the small
// painters and the fader cap.
#pragma once

#include "ui/theme/FaderCap.h"
#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Painters.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Panels.h"
