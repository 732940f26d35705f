#pragma once

#include <QSize>
#include <filesystem>

namespace keylume {

// The factor by which the desktop's scale must shrink so that a window of `needed` logical
// pixels fits an area of `available` logical pixels: 1 when it fits already, never below what
// keeps half a device pixel per logical one at `devicePixelRatio`, rounded down to a hundredth so
// that the result always fits.
double ShrinkToFit(QSize available, QSize needed, double devicePixelRatio);

// The main window's size as its layout file gives it (an invalid size when it cannot be read).
QSize LayoutFileSize(const std::filesystem::path& layoutFile);

// Called before the application object exists. The window's layout is a fixed picture, so on a
// screen too small for it at the desktop's scale (200% on 1920x1080) it is drawn smaller instead:
// asks the screen the program opens on for its free area and, when the window does not fit,
// lowers QT_SCALE_FACTOR for this process so that it does. Nothing happens on the offscreen and
// minimal platforms (no screen to fit). Returns the factor applied, 1 when nothing changed.
double FitScaleToScreen(const char* programPath, QSize needed);

}  // namespace keylume
