#pragma once

#include "OmbreloApp/Localization/InterfaceLanguage.h"
#include "OmbreloApp/Localization/LocalizationBundle.h"
#include "OmbreloApp/Localization/StringFormat.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ombrelo {

class DefaultsStore;

// The one owner of the interface-language choice: stores it, offers the languages whose
// translation tables ship beside the program, resolves the system choice and looks texts up.
// Main thread only.
class InterfaceLanguageManager : public QObject {
    Q_OBJECT
public:
    using PreferredLanguages = std::function<QStringList()>;
    using Bundles = std::map<QString, std::shared_ptr<LocalizationBundle>>; // by raw value

    static constexpr const char* kSelectionKey = "OmbriAI.interfaceLanguage";

    // Reads the tables of `translationsDirectory` (one folder per language, named by its raw value) once.
    explicit InterfaceLanguageManager(std::shared_ptr<DefaultsStore> userDefaults,
                                      PreferredLanguages preferredLanguages = &InterfaceLanguageManager::systemPreferredLanguages,
                                      QString translationsDirectory = defaultTranslationsDirectory(), QObject* parent = nullptr);

    // The application's instance, made on first use with the standard defaults.
    static InterfaceLanguageManager& shared();
    // Puts another instance in its place (tests); answers the one it replaced, if any.
    static std::unique_ptr<InterfaceLanguageManager> replaceShared(std::unique_ptr<InterfaceLanguageManager> manager);

    InterfaceLanguage selection() const noexcept { return m_selection; }
    const std::vector<InterfaceLanguage>& availableLanguages() const noexcept { return m_availableLanguages; }
    const Bundles& localizedBundles() const noexcept { return m_localizedBundles; }
    InterfaceLanguage resolvedLanguage() const; // never system

    void select(InterfaceLanguage language);

    // The translation of an English text in the resolved language, or the text itself.
    QString localized(const QString& key) const;
    // A formatted text: the translated template filled under the resolved language's locale.
    QString localizedFormat(const QString& englishTemplate, const std::vector<FormatArgument>& arguments) const;
    // Where a count meets a noun: the English template of the form the count takes in the resolved
    // language ("%lld turn" or "%lld turns"), translated and filled as localizedFormat fills it; the
    // table carries both forms. Without arguments the count is the template's one value.
    QString localizedCount(qint64 count, const QString& oneTemplate, const QString& otherTemplate,
                           const std::vector<FormatArgument>& arguments) const;
    QString localizedCount(qint64 count, const QString& oneTemplate, const QString& otherTemplate) const {
        return localizedCount(count, oneTemplate, otherTemplate, {count});
    }

    // Construction steps.
    static Bundles loadLocalizedBundles(const QString& translationsDirectory);
    static std::vector<InterfaceLanguage> availableLanguages(const Bundles& bundles);
    static bool hasNonEmptyTranslations(const LocalizationBundle& bundle);

    // The user's languages, most preferred first, from LANGUAGE and the messages locale
    // (LC_ALL, LC_MESSAGES, LANG) as gettext reads them: "de_CH.UTF-8" gives "de-CH".
    static QStringList systemPreferredLanguages();
    // "translations" in the program's folder.
    static QString defaultTranslationsDirectory();

signals:
    void selectionChanged(ombrelo::InterfaceLanguage selection);

private:
    bool isAvailable(InterfaceLanguage language) const;

    InterfaceLanguage m_selection = InterfaceLanguage::system;
    std::vector<InterfaceLanguage> m_availableLanguages;
    std::shared_ptr<DefaultsStore> m_userDefaults;
    PreferredLanguages m_preferredLanguages;
    Bundles m_localizedBundles;
};

} // namespace ombrelo
