#pragma once

#include "OmbreloApp/CallingApps/CallingAppAccessibilityElementQueries.h"
#include "OmbreloCore/CallingApps/CallingAppCatalog.h"
#include "OmbreloCore/Desktop/AccessibilityAutomation.h"

#include <chrono>
#include <functional>
#include <memory>

namespace ombrelo {

struct CallingAppConfigurationResult {
    // applicationUnreachable: the application is not on the accessibility bus (started without it).
    enum class Kind { configured, partiallyConfigured, settingsOpened, manualSetupRequired, applicationUnreachable };
    Kind kind = Kind::manualSetupRequired;
    bool microphoneSelected = false; // partiallyConfigured only
    bool speakerSelected = false;

    static CallingAppConfigurationResult configured() { return {Kind::configured}; }
    static CallingAppConfigurationResult partiallyConfigured(bool microphone, bool speaker) { return {Kind::partiallyConfigured, microphone, speaker}; }
    static CallingAppConfigurationResult settingsOpened() { return {Kind::settingsOpened}; }
    static CallingAppConfigurationResult manualSetupRequired() { return {Kind::manualSetupRequired}; }
    static CallingAppConfigurationResult applicationUnreachable() { return {Kind::applicationUnreachable}; }

    friend bool operator==(const CallingAppConfigurationResult&, const CallingAppConfigurationResult&) = default;
};

// Makes a running calling application use the virtual devices by driving its own menus or
// settings window. A run is synchronous: it blocks its thread (the setup model's worker) through
// its waits, which go through the given sleep so tests spend no time in them. Nothing survives a run.
class CallingAppAccessibilityConfigurator {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    CallingAppAccessibilityConfigurator(std::shared_ptr<AccessibilityAutomation> automation, Sleep sleep, int traversalLimit = 2400);

    // `isApplicationProcess` confirms an application found by its name alone (none when empty).
    CallingAppConfigurationResult configure(qint32 processIdentifier, const CallingAppDefinition& definition, const QString& microphoneName,
                                            const QString& speakerName, const std::function<bool(qint32)>& isApplicationProcess = {});

    int traversalLimit() const { return m_traversalLimit; }

private:
    bool openAudioSettings(const AccessibilityElement& application, qint32 processIdentifier, const CallingAppDefinition& definition);
    bool waitAndClickFirstSettingsSection(const QStringList& sectionNames, const AccessibilityElement& scope);
    bool clickFirstSettingsSection(const QStringList& sectionNames, const AccessibilityElement& scope);
    // The settings item found in the application's menu bar and picked: the window it opened where
    // one is seen, else the application. Nothing when no menu holds such an item.
    std::optional<AccessibilityElement> openPreferencesFromMenu(const AccessibilityElement& application, const CallingAppDefinition& definition,
                                                                qint32 processIdentifier);
    std::vector<AccessibilityElement> menuBarItemsInSearchOrder(const AccessibilityElement& application, const CallingAppDefinition& definition) const;
    std::vector<AccessibilityElement> windowsOf(const AccessibilityElement& application) const;
    std::optional<AccessibilityElement> windowOpenedSince(const AccessibilityElement& application, const std::vector<quint64>& before) const;
    // Escape closes an open menu; it is never sent while a window this run opened is showing.
    void closeMenuWithEscape(const AccessibilityElement& application, qint32 processIdentifier);
    bool selectMenuBarDevice(const QString& deviceName, const AccessibilityElement& application, qint32 processIdentifier,
                             const QStringList& permittedMenuNames);
    std::optional<AccessibilityElement> waitForExactMenuItem(const QString& title, const AccessibilityElement& menuBarItem);
    bool waitForMenuToClose(const AccessibilityElement& application, int attempts);
    std::vector<AccessibilityElement> permittedMenuBarItems(const AccessibilityElement& application, const QStringList& permittedMenuNames) const;
    void wait(double seconds) const;

    std::shared_ptr<AccessibilityAutomation> m_automation;
    CallingAppAccessibilityElementQueries m_queries;
    std::vector<quint64> m_windowsAtStart; // of the run under way
    Sleep m_sleep;
    int m_traversalLimit;
};

} // namespace ombrelo
