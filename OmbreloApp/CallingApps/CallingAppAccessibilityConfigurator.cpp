#include "OmbreloApp/CallingApps/CallingAppAccessibilityConfigurator.h"

#include "OmbreloCore/CallingApps/CallingAppPolicies.h"

#include <cmath>

namespace ombrelo {

namespace {

const QSet<QString>& genericSectionKeys() {
    static const QSet<QString> keys{QStringLiteral("advanced"), QStringLiteral("audio"),    QStringLiteral("call"),
                                    QStringLiteral("calls"),    QStringLiteral("devices"),  QStringLiteral("media"),
                                    QStringLiteral("meetings")};
    return keys;
}

// Compared by title key, which folds the single ellipsis character to three full stops, so
// "Settings…" of a native menu is found as well.
const QStringList& settingsItemTitles() {
    static const QStringList titles{QStringLiteral("settings..."), QStringLiteral("settings"), QStringLiteral("preferences..."),
                                    QStringLiteral("preferences")};
    return titles;
}

bool isSettingsItemTitle(const QString& title) {
    const QString key = CallingAppTitleKey::of(title);
    for (const QString& candidate : settingsItemTitles())
        if (CallingAppTitleKey::of(candidate) == key) return true;
    return false;
}

const QSet<QString>& menuBarItemRole() {
    static const QSet<QString> roles{QStringLiteral("AXMenuBarItem")};
    return roles;
}

const QSet<QString>& menuItemRole() {
    static const QSet<QString> roles{QStringLiteral("AXMenuItem")};
    return roles;
}

bool isMenuRole(const std::optional<QString>& role) { return role == QLatin1String("AXMenu") || role == QLatin1String("AXMenuItem"); }

} // namespace

CallingAppAccessibilityConfigurator::CallingAppAccessibilityConfigurator(std::shared_ptr<AccessibilityAutomation> automation, Sleep sleep,
                                                                         int traversalLimit)
    : m_automation(std::move(automation)), m_queries(*m_automation), m_sleep(std::move(sleep)), m_traversalLimit(traversalLimit) {}

void CallingAppAccessibilityConfigurator::wait(double seconds) const {
    m_sleep(std::chrono::milliseconds(std::lround(seconds * 1000)));
}

CallingAppConfigurationResult CallingAppAccessibilityConfigurator::configure(qint32 processIdentifier, const CallingAppDefinition& definition,
                                                                           const QString& microphoneName, const QString& speakerName) {
    QStringList names{definition.name};
    names << definition.applicationNames;
    const AccessibilityElement application = m_automation->applicationElement(processIdentifier, names);

    if (definition.setupStrategy == CallingAppSetupStrategy::deviceMenus) {
        m_queries.sendKeyPress(AccessibilityKeyPress::escape, processIdentifier);
        wait(0.15);
        const bool microphone = selectMenuBarDevice(microphoneName, application, processIdentifier, definition.deviceMenuNames);
        wait(0.25);
        const bool speaker = selectMenuBarDevice(speakerName, application, processIdentifier, definition.deviceMenuNames);
        if (microphone && speaker) return CallingAppConfigurationResult::configured();
        if (microphone || speaker) return CallingAppConfigurationResult::partiallyConfigured(microphone, speaker);
        return CallingAppConfigurationResult::manualSetupRequired();
    }

    const ManualAccessibilityOverride change = m_queries.enableManualAccessibility(application);
    if (change.didEnable) wait(0.25);
    const bool opened = openAudioSettings(application, processIdentifier, definition.settingsSectionNames, names);
    m_queries.restore(change, application);
    return opened ? CallingAppConfigurationResult::settingsOpened() : CallingAppConfigurationResult::manualSetupRequired();
}

bool CallingAppAccessibilityConfigurator::openAudioSettings(const AccessibilityElement& application, qint32 processIdentifier,
                                                            const QStringList& sectionNames, const QStringList& applicationMenuNames) {
    m_queries.sendKeyPress(AccessibilityKeyPress::settingsShortcut, processIdentifier);
    wait(0.9);
    QStringList specific;
    for (const QString& name : sectionNames)
        if (!genericSectionKeys().contains(CallingAppAccessibilityElementQueries::normalizedSectionKey(name))) specific << name;
    if (!specific.isEmpty() && waitAndClickFirstSettingsSection(specific, application)) {
        wait(0.45);
        return true;
    }
    if (!openPreferencesFromMenu(application, applicationMenuNames, processIdentifier)) return false;
    if (!waitAndClickFirstSettingsSection(sectionNames, application)) return false;
    wait(0.45);
    return true;
}

bool CallingAppAccessibilityConfigurator::waitAndClickFirstSettingsSection(const QStringList& sectionNames, const AccessibilityElement& application) {
    bool clicked = clickFirstSettingsSection(sectionNames, application);
    for (int retry = 0; !clicked && retry < 3; ++retry) {
        wait(0.15);
        clicked = clickFirstSettingsSection(sectionNames, application);
    }
    return clicked;
}

bool CallingAppAccessibilityConfigurator::clickFirstSettingsSection(const QStringList& sectionNames, const AccessibilityElement& application) {
    QStringList keys;
    for (const QString& name : sectionNames) {
        const QString key = CallingAppAccessibilityElementQueries::normalizedSectionKey(name);
        if (!key.isEmpty()) keys << key;
    }
    if (keys.isEmpty()) return false;
    const std::vector<AccessibilityElement> elements = m_queries.descendants(application, std::nullopt, m_traversalLimit);
    std::vector<QString> elementKeys;
    elementKeys.reserve(elements.size());
    for (const AccessibilityElement& element : elements)
        elementKeys.push_back(CallingAppAccessibilityElementQueries::normalizedSectionKey(m_queries.elementText(element)));

    for (const QString& key : keys) {
        const QString prefix = key + QLatin1Char(' ');
        int candidates = 0;
        for (std::size_t i = 0; i < elements.size() && candidates < 8; ++i) {
            if (elementKeys[i] != key && !elementKeys[i].startsWith(prefix)) continue;
            ++candidates;
            AccessibilityElement target = elements[i];
            for (int presses = 0; presses < 4; ++presses) {
                if (m_queries.press(target)) return true;
                std::optional<AccessibilityElement> parent = m_queries.elementAttribute(target, QStringLiteral("AXParent"));
                if (!parent) break;
                target = *parent;
            }
        }
    }
    return false;
}

std::vector<AccessibilityElement> CallingAppAccessibilityConfigurator::permittedMenuBarItems(const AccessibilityElement& application,
                                                                                          const QStringList& permittedMenuNames) const {
    std::vector<AccessibilityElement> permitted;
    for (const AccessibilityElement& item : m_queries.descendants(application, menuBarItemRole(), 300))
        if (CallingAppMenuSelectionPolicy::allows(m_queries.menuTitle(item), permittedMenuNames)) permitted.push_back(item);
    return permitted;
}

bool CallingAppAccessibilityConfigurator::openPreferencesFromMenu(const AccessibilityElement& application, const QStringList& permittedMenuNames,
                                                                  qint32 processIdentifier) {
    for (const AccessibilityElement& candidate : permittedMenuBarItems(application, permittedMenuNames)) {
        if (!m_queries.press(candidate)) continue;
        wait(0.22);
        std::optional<AccessibilityElement> settingsItem;
        QString settingsTitle;
        for (const AccessibilityElement& item : m_queries.descendants(candidate, menuItemRole(), 500)) {
            const QString title = m_queries.menuTitle(item);
            if (isSettingsItemTitle(title)) {
                settingsItem = item;
                settingsTitle = title;
                break;
            }
        }
        if (!settingsItem || !m_queries.pick(*settingsItem)) {
            m_queries.sendKeyPress(AccessibilityKeyPress::escape, processIdentifier);
            continue;
        }
        wait(0.25);
        if (waitForMenuToClose(application, 4)) {
            wait(0.6);
            return true;
        }
        if (CallingAppMenuSelectionPolicy::shouldConfirmSelection(m_queries.focusedMenuItemTitle(application), settingsTitle)) {
            m_queries.sendKeyPress(AccessibilityKeyPress::returnKey, processIdentifier);
            if (waitForMenuToClose(application, 6)) {
                wait(0.6);
                return true;
            }
        }
        if (m_queries.focusedMenuElement(application)) m_queries.sendKeyPress(AccessibilityKeyPress::escape, processIdentifier);
        m_queries.sendKeyPress(AccessibilityKeyPress::escape, processIdentifier);
    }
    return false;
}

bool CallingAppAccessibilityConfigurator::selectMenuBarDevice(const QString& deviceName, const AccessibilityElement& application,
                                                              qint32 processIdentifier, const QStringList& permittedMenuNames) {
    for (const AccessibilityElement& candidate : permittedMenuBarItems(application, permittedMenuNames)) {
        if (!m_queries.press(candidate)) continue;
        wait(0.25);
        const std::optional<AccessibilityElement> item = waitForExactMenuItem(deviceName, candidate);
        if (!item || !m_queries.pick(*item)) {
            m_queries.sendKeyPress(AccessibilityKeyPress::escape, processIdentifier);
            wait(0.15);
            continue;
        }
        wait(0.25);
        if (waitForMenuToClose(application, 4)) return true;
        if (CallingAppMenuSelectionPolicy::shouldConfirmSelection(m_queries.focusedMenuItemTitle(application), deviceName)) {
            m_queries.sendKeyPress(AccessibilityKeyPress::returnKey, processIdentifier);
            if (waitForMenuToClose(application, 6)) return true;
        }
        if (m_queries.focusedMenuElement(application)) m_queries.sendKeyPress(AccessibilityKeyPress::escape, processIdentifier);
        wait(0.15);
    }
    return false;
}

std::optional<AccessibilityElement> CallingAppAccessibilityConfigurator::waitForExactMenuItem(const QString& title, const AccessibilityElement& menuBarItem) {
    const QString target = CallingAppTitleKey::of(title);
    for (int scan = 0; scan < 8; ++scan) {
        if (scan > 0) wait(0.1);
        for (const AccessibilityElement& item : m_queries.descendants(menuBarItem, menuItemRole(), 600))
            if (CallingAppTitleKey::of(m_queries.menuTitle(item)) == target) return item;
    }
    return std::nullopt;
}

bool CallingAppAccessibilityConfigurator::waitForMenuToClose(const AccessibilityElement& application, int attempts) {
    for (int poll = 0; poll < attempts; ++poll) {
        const std::optional<AccessibilityElement> focused = m_queries.focusedUIElement(application);
        if (!focused) return true;
        if (!isMenuRole(m_queries.stringAttribute(*focused, QStringLiteral("AXRole")))) return true;
        if (poll + 1 < attempts) wait(0.1);
    }
    const std::optional<AccessibilityElement> focused = m_queries.focusedUIElement(application);
    if (!focused) return true;
    return !isMenuRole(m_queries.stringAttribute(*focused, QStringLiteral("AXRole")));
}

} // namespace ombrelo
