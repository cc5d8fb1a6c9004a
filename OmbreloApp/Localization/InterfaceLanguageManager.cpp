/*
 * Holds the chosen interface language, works out which language is in effect and translates
 * English texts with the tables read at construction. A lookup runs from the selection through
 * resolvedLanguage to the table of that language, and falls back to the English text when there is
 * no table. The choice lives in the defaults store as a raw value, with an absent entry standing
 * for the system choice. The tables are not read again later, so the available languages stay
 * fixed for the life of the object.
 */
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

namespace ombrelo {

namespace {

std::unique_ptr<InterfaceLanguageManager>& sharedSlot() {
    static std::unique_ptr<InterfaceLanguageManager> instance;
    return instance;
}

QString selectionKey() { return QString::fromLatin1(InterfaceLanguageManager::kSelectionKey); }

// "de_CH.UTF-8@euro" -> "de-CH"; none for the C locale.
QString platformIdentifier(QString locale) {
    for (const QChar stop : {u'.', u'@'}) {
        const qsizetype at = locale.indexOf(stop);
        if (at >= 0) locale.truncate(at);
    }
    locale = locale.trimmed();
    // The encoding and modifier are cut off before this test, so "C.UTF-8" is recognised as the C
    // locale too.
    if (locale.isEmpty() || locale == u"C" || locale == u"POSIX") return {};
    return locale.replace(u'_', u'-');
}

} // namespace

InterfaceLanguageManager::InterfaceLanguageManager(std::shared_ptr<DefaultsStore> userDefaults,
                                                   PreferredLanguages preferredLanguages, QString translationsDirectory,
                                                   QObject* parent)
    : QObject(parent), m_userDefaults(std::move(userDefaults)), m_preferredLanguages(std::move(preferredLanguages)) {
    // An empty function can be passed explicitly in spite of the default argument, and calling it
    // in resolvedLanguage would throw.
    if (!m_preferredLanguages) m_preferredLanguages = &InterfaceLanguageManager::systemPreferredLanguages;
    m_localizedBundles = loadLocalizedBundles(translationsDirectory);
    m_availableLanguages = availableLanguages(m_localizedBundles);

    InterfaceLanguage stored = InterfaceLanguage::system;
    if (const auto raw = m_userDefaults->string(selectionKey()))
        stored = interfaceLanguageFromWire(*raw).value_or(InterfaceLanguage::system);
    // isAvailable reads m_availableLanguages, so the tables have to be loaded and listed before
    // the stored choice is judged.
    m_selection = isAvailable(stored) ? stored : InterfaceLanguage::system;
    // A language that no longer ships is forgotten; an unknown text reads as the system choice and stays.
    if (m_selection != stored) m_userDefaults->remove(selectionKey());
}

InterfaceLanguageManager& InterfaceLanguageManager::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<InterfaceLanguageManager>(DefaultsStore::standard());
    return *slot;
}

std::unique_ptr<InterfaceLanguageManager> InterfaceLanguageManager::replaceShared(std::unique_ptr<InterfaceLanguageManager> manager) {
    // References obtained earlier from shared() still point to the instance returned here, so the
    // caller has to keep it while they are in use. Passing null empties the slot, and the next
    // shared() makes a new instance.
    auto previous = std::move(sharedSlot());
    sharedSlot() = std::move(manager);
    return previous;
}

bool InterfaceLanguageManager::isAvailable(InterfaceLanguage language) const {
    return std::find(m_availableLanguages.begin(), m_availableLanguages.end(), language) != m_availableLanguages.end();
}

InterfaceLanguage InterfaceLanguageManager::resolvedLanguage() const {
    if (m_selection != InterfaceLanguage::system) return m_selection;
    // The list is asked for on each call. A preferred language without a usable table is passed
    // over: with "nl-BE" then "fr-BE" and only a French table, the result is French.
    for (const QString& identifier : m_preferredLanguages()) {
        const auto match = interfaceLanguagePreferredMatch(identifier);
        if (match && isAvailable(*match)) return *match;
    }
    return InterfaceLanguage::english;
}

void InterfaceLanguageManager::select(InterfaceLanguage language) {
    if (!isAvailable(language) || language == m_selection) return;
    // Set before the signal, so that a directly connected receiver that looks texts up again
    // already gets the new language.
    m_selection = language;
    emit selectionChanged(language);
    if (language == InterfaceLanguage::system) m_userDefaults->remove(selectionKey());
    else m_userDefaults->setString(selectionKey(), toWire(language));
}

QString InterfaceLanguageManager::localized(const QString& key) const {
    const auto it = m_localizedBundles.find(toWire(resolvedLanguage()));
    // Without a table for the language the English text is its own translation.
    if (it == m_localizedBundles.end()) return key;
    return it->second->localizedString(key);
}

QString InterfaceLanguageManager::localizedFormat(const QString& englishTemplate, const std::vector<FormatArgument>& arguments) const {
    return StringFormat::formatTranslated(localized(englishTemplate), englishTemplate, toWire(resolvedLanguage()), arguments);
}

QString InterfaceLanguageManager::localizedCount(qint64 count, const QString& oneTemplate, const QString& otherTemplate,
                                                 const std::vector<FormatArgument>& arguments) const {
    const QString locale = toWire(resolvedLanguage());
    // The form is chosen by the rules of the resolved language, not by English ones, while the
    // template passed on stays an English key.
    return localizedFormat(StringFormat::takesOneForm(count, locale) ? oneTemplate : otherTemplate, arguments);
}

InterfaceLanguageManager::Bundles InterfaceLanguageManager::loadLocalizedBundles(const QString& translationsDirectory) {
    Bundles bundles;
    // Without this, an empty directory would turn into paths such as "/de" at the file system
    // root.
    if (translationsDirectory.isEmpty()) return bundles;
    for (const InterfaceLanguage language : kAllInterfaceLanguages) {
        if (language == InterfaceLanguage::system) continue;
        const QString raw = toWire(language);
        const QString path = translationsDirectory + u'/' + raw;
        if (!QFileInfo::exists(path)) continue;
        // A folder that cannot be opened adds no entry, so the pointers in the map are non-null;
        // localized and availableLanguages dereference them unchecked.
        if (auto bundle = LocalizationBundle::open(path)) bundles.emplace(raw, std::move(bundle));
    }
    return bundles;
}

std::vector<InterfaceLanguage> InterfaceLanguageManager::availableLanguages(const Bundles& bundles) {
    std::vector<InterfaceLanguage> out;
    for (const InterfaceLanguage language : kAllInterfaceLanguages) {
        // These two need no table: English texts are the keys themselves, and the system choice
        // resolves to another language.
        if (language == InterfaceLanguage::system || language == InterfaceLanguage::english) {
            out.push_back(language);
            continue;
        }
        const auto it = bundles.find(toWire(language));
        if (it != bundles.end() && hasNonEmptyTranslations(*it->second)) out.push_back(language);
    }
    return out;
}

bool InterfaceLanguageManager::hasNonEmptyTranslations(const LocalizationBundle& bundle) {
    const auto& table = bundle.table();
    if (!table) return false;
    // One translation with visible text is enough; a table of blank values does not make its
    // language selectable.
    for (const QString& value : *table)
        if (!value.trimmed().isEmpty()) return true;
    return false;
}

QStringList InterfaceLanguageManager::systemPreferredLanguages() {
    QString messages;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = qEnvironmentVariable(name);
        // The first variable that is set and not empty decides alone: with LC_ALL=C the result is
        // an empty list, even if LANG names German.
        if (!messages.isEmpty()) break;
    }
    const QString primary = platformIdentifier(messages);
    QStringList out;
    // Like gettext, LANGUAGE counts only when the messages locale is not the C locale.
    if (primary.isEmpty()) return out;
    for (const QString& entry : qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts)) {
        const QString id = platformIdentifier(entry);
        if (!id.isEmpty() && !out.contains(id)) out.push_back(id);
    }
    // The messages locale comes last, after the LANGUAGE entries: LANGUAGE="fr:de" with
    // LANG="de_CH.UTF-8" gives "fr", "de", "de-CH".
    if (!out.contains(primary)) out.push_back(primary);
    return out;
}

QString InterfaceLanguageManager::defaultTranslationsDirectory() {
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // Without an application object, the program's folder is found through the link that Linux
    // keeps to the running executable.
    if (dir.isEmpty()) dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return dir + QStringLiteral("/translations");
}

} // namespace ombrelo
