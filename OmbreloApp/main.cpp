// For now the program prints the language catalogue: one line per language with its identifier,
// its name in the current locale and its name for the backend, tab-separated; the two built-in
// languages carry a fourth column, "built-in".
#include "OmbreloCore/Model/AppLanguage.h"
#include "Platform/Foundation/FoundationBackends.h"
#include "Platform/Foundation/JournalLog.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <unicode/locid.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::FoundationBackends::install();
    ombrelo::JournalLog::install();
    using ombrelo::AppLanguage;

    QStringList identifiers;
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i)
        if (locales[i].getCountry()[0] != '\0') identifiers << QString::fromUtf8(locales[i].getName());

    for (const AppLanguage& language : AppLanguage::commonSupportedLanguages(identifiers, identifiers)) {
        QString line = language.localeIdentifier() + u'\t' + language.displayName() + u'\t' + language.openAIName();
        if (language == AppLanguage::english() || language == AppLanguage::vietnamese()) line += QStringLiteral("\tbuilt-in");
        std::printf("%s\n", line.toUtf8().constData());
    }
    return 0;
}
