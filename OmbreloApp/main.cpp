// For now the program prints the language catalogue: one line per language with its identifier,
// its name in the current locale and its name for the backend, tab-separated; the two built-in
// languages carry a fourth column, "built-in".
#include "OmbreloApp/Account/AppErrorReporter.h"
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "Platform/Foundation/FoundationBackends.h"
#include "Platform/Foundation/JournalLog.h"
#include "Platform/Http/QtHttpTransport.h"
#include "Platform/Oidc/LoopbackOidcClient.h"
#include "Platform/Secrets/LibsecretSecretStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <unicode/locid.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::FoundationBackends::install();
    ombrelo::JournalLog::install();
    using ombrelo::AppLanguage;

    // The account: the backend session in the desktop's Secret Service, sign-in in the browser,
    // and the error reporter with a transport of its own. Gone before the application object.
    {
        using namespace ombrelo;
        auto transport = std::make_shared<QtHttpTransport>();
        AuthenticationManager::replaceShared(std::make_unique<AuthenticationManager>(AuthenticationManager::Dependencies{
            transport, AuthTokenStore(std::make_shared<LibsecretSecretStore>()), std::make_shared<LoopbackOidcClient>(transport)}));
        AppErrorReporter::replaceShared(std::make_unique<AppErrorReporter>(
            AppErrorReporter::Dependencies{std::make_shared<AppErrorReportDeliveryQueue>(std::make_shared<QtHttpTransport>())}));
    }
    struct AccountScope {
        ~AccountScope() {
            ombrelo::AppErrorReporter::replaceShared(nullptr);
            ombrelo::AuthenticationManager::replaceShared(nullptr);
        }
    } accountScope;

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
