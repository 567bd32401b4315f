// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Registers the resource bundle NembraRC (forms, application icon, logos, busy
// animation, start-up style sheet) and the icon bundle. Call once before any ":/"
// path is opened; calling it again does nothing.
void registerResources();
