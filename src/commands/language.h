#pragma once

#include <QStringList>

namespace vistrel {

// The languages the program speaks. Japanese is its own: every text is
// written in it, and the English ones are translations of them.
enum class Language { Japanese, English };

// The first of these languages (as QLocale names them, most wanted first)
// that the program has. When it has none of them, English if they name a
// language at all, Japanese if they do not (C, POSIX, none).
Language languageOf(const QStringList& uiLanguages);
// The desktop's choice: the user's languages as Linux says them
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
Language desktopLanguage();

// Makes every text the program shows from now on speak the language, Qt's
// own dialogs and buttons included, in place of the language used before.
// Needs the application object.
void useLanguage(Language language);

} // namespace vistrel
