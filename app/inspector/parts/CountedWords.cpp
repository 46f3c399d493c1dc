#include "app/inspector/parts/CountedWords.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <algorithm>

namespace inspector {

namespace {

// English has two forms, one and other; the source texts mark the other form's ending "(s)".
class TCountedWords : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char*, int n) const override {
        if (n < 0 || sourceText == nullptr)
            return {};
        QString text = QString::fromUtf8(sourceText);
        if (!text.contains(QLatin1String("(s)")))
            return {};
        return text.replace(QLatin1String("(s)"), n == 1 ? QString() : QStringLiteral("s"));
    }
};

} // namespace

void InstallCountedWords() {
    static TCountedWords* installed = nullptr;
    if (installed != nullptr)
        return;
    installed = new TCountedWords(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

QString Counted(const char* text, std::uint64_t n) {
    constexpr std::uint64_t kMost = 0x7FFFFFFF;
    // Also where no Inspector window was made, as in texts worded for a test.
    InstallCountedWords();
    return QCoreApplication::translate("inspector", text, nullptr,
                                       static_cast<int>(std::min(n, kMost)));
}

QString Number(std::uint64_t value) {
    return QLocale().toString(static_cast<qulonglong>(value));
}

} // namespace inspector
