// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Resources.h"

#include <QtGlobal>

// The bundles are compiled into the static library nembra_app. A linker drops their
// object files unless something refers to them, so registration goes through
// Q_INIT_RESOURCE, which refers to each bundle's initialiser by name.
void registerResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(NembraRC);
        Q_INIT_RESOURCE(nembra_icons);
        return true;
    }();
    Q_UNUSED(registered);
}
