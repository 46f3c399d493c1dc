#include "platform/gui/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <thread>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace {

constexpr const char* kWineTahoma = "/usr/share/wine/fonts/tahoma.ttf";

const QString& Base64Alphabet() {
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    return alphabet;
}

// Advance of the 64 Base64 letters in Tahoma at 11 pixels (8 pt at 96 dots per inch), measured
// from the fonts-wine Tahoma.
constexpr double kTahomaAlphabetAt11Px = 385.2;

bool LoadWineTahoma() {
    // Once per process: the font database keeps what was added for the program's lifetime.
    static const bool loaded =
        QFile::exists(QString::fromLatin1(kWineTahoma)) &&
        QFontDatabase::addApplicationFont(QString::fromLatin1(kWineTahoma)) >= 0;
    return loaded;
}

// The worker of BeginFontSetUp; joined by DesignFont, or at exit when no window was made.
struct TFontSetUp {
    std::thread worker;
    ~TFontSetUp() { Wait(); }
    void Wait() {
        if (worker.joinable())
            worker.join();
    }
};

TFontSetUp& FontSetUp() {
    static TFontSetUp setUp;
    return setUp;
}

} // namespace

void BeginFontSetUp() {
#ifndef _WIN32
    // fontconfig is loaded with Qt's GUI library; it is looked up rather than linked so that the
    // build needs no headers of it. Its calls are thread-safe, and Qt's first font finds the work
    // done.
    using TFcInit = int (*)();
    auto* init = reinterpret_cast<TFcInit>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (init == nullptr || FontSetUp().worker.joinable())
        return;
    FontSetUp().worker = std::thread([init] { init(); });
#endif
}

QFont NarrowedToTahoma(QFont font) {
    font.setStretch(QFont::Unstretched);
    const double pixels = QFontInfo(font).pixelSize();
    const double width = QFontMetricsF(font).horizontalAdvance(Base64Alphabet());
    const double tahoma = kTahomaAlphabetAt11Px * pixels / 11.0;
    if (width > tahoma)
        font.setStretch(std::max(50, static_cast<int>(std::floor(100.0 * tahoma / width))));
    return font;
}

QFont DesignFont() {
    FontSetUp().Wait();
    LoadWineTahoma();
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    if (QFontInfo(font).family() == QStringLiteral("Tahoma"))
        return font;
    return NarrowedToTahoma(font);
}
