/*
 * Reads the main window's size from its layout file, then, before the real application exists,
 * asks a short-lived probe application for the primary screen's free area and device pixel ratio.
 * When the window does not fit, it multiplies the shrink factor into QT_SCALE_FACTOR.
 */
#include "app/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>

#include "platform/Trace.h"

namespace keylume {

double ShrinkToFit(QSize available, QSize needed, double devicePixelRatio) {
    if (!available.isValid() || !needed.isValid() || available.isEmpty() || needed.isEmpty())
        return 1.0;
    // The smaller ratio decides: available 960x510 and needed 1200x700 give min(0.8, 0.7286) =
    // 0.7286, which rounds down below to 0.72.
    const double factor = std::min(static_cast<double>(available.width()) / needed.width(),
                                   static_cast<double>(available.height()) / needed.height());
    if (factor >= 1.0)
        return 1.0;
    // At a device pixel ratio of 2 the floor is 0.25; a ratio of zero or below falls back to 0.5.
    const double lowest = devicePixelRatio > 0 ? std::min(1.0, 0.5 / devicePixelRatio) : 0.5;
    return std::max(lowest, std::floor(factor * 100.0) / 100.0);
}

QSize LayoutFileSize(const std::filesystem::path& layoutFile) {
    pugi::xml_document doc;
    if (!doc.load_file(layoutFile.c_str()))
        return {};
    const pugi::xml_node layout = doc.child("layout");
    return {layout.attribute("width").as_int(-1), layout.attribute("height").as_int(-1)};
}

double FitScaleToScreen(const char* programPath, QSize needed) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!needed.isValid() || platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return 1.0;
    double shrink = 1.0;
    {
        int argc = 1;
        char* argv[] = {const_cast<char*>(programPath), nullptr};
        // The probe lives only inside this block, so it is gone before the real application object
        // is made.
        QGuiApplication probe(argc, argv);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            shrink =
                ShrinkToFit(screen->availableGeometry().size(), needed, screen->devicePixelRatio());
    }
    if (shrink >= 1.0)
        return 1.0;
    bool ok = false;
    // A scale the user already set is kept and multiplied: 1.5 with a shrink of 0.72 becomes
    // "1.0800".
    double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || scale <= 0)
        scale = 1.0;
    const QByteArray value = QByteArray::number(scale * shrink, 'f', 4);
    qputenv("QT_SCALE_FACTOR", value);
    platform::Trace::Write("app",
                           "drawn smaller to fit the screen: scale factor " + value.toStdString());
    return shrink;
}

}  // namespace keylume
