#include "language.h"

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vistrel {

namespace {

std::vector<std::unique_ptr<QTranslator>>& installed() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

void install(const QString& name, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(name, folder) && QCoreApplication::installTranslator(translator.get()))
        installed().push_back(std::move(translator));
}

} // namespace

Language languageOf(const QStringList& uiLanguages) {
    bool named = false;
    for (const QString& name : uiLanguages) {
        switch (QLocale(name).language()) {
        case QLocale::Japanese:
            return Language::Japanese;
        case QLocale::English:
            return Language::English;
        case QLocale::AnyLanguage:
        case QLocale::C:
            break;
        default:
            named = true;
            break;
        }
    }
    // Someone whose desktop speaks German or French reads English far
    // sooner than Japanese; a desktop that names no language at all (C,
    // POSIX) leaves the program its own.
    return named ? Language::English : Language::Japanese;
}

Language desktopLanguage() {
    return languageOf(QLocale::system().uiLanguages());
}

void useLanguage(Language language) {
    for (const std::unique_ptr<QTranslator>& translator : installed())
        QCoreApplication::removeTranslator(translator.get());
    installed().clear();
    if (language == Language::English) {
        // Qt speaks English of itself.
        install(QStringLiteral("vistrel_en"), QStringLiteral(":/i18n"));
    } else {
        const QString qt = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        install(QStringLiteral("qtbase_ja"), qt);
        install(QStringLiteral("qt_ja"), qt);
    }
}

} // namespace vistrel
