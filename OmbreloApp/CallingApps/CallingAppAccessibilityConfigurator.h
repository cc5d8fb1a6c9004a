#pragma once

#include "OmbreloApp/CallingApps/CallingAppAccessibilityElementQueries.h"
#include "OmbreloCore/CallingApps/CallingAppCatalog.h"
#include "OmbreloCore/Desktop/AccessibilityAutomation.h"

#include <chrono>
#include <functional>
#include <memory>

namespace ombrelo {

struct CallingAppConfigurationResult {
    enum class Kind { configured, partiallyConfigured, settingsOpened, manualSetupRequired };
    Kind kind = Kind::manualSetupRequired;
    bool microphoneSelected = false; // partiallyConfigured only
    bool speakerSelected = false;

    static CallingAppConfigurationResult configured() { return {Kind::configured}; }
    static CallingAppConfigurationResult partiallyConfigured(bool microphone, bool speaker) { return {Kind::partiallyConfigured, microphone, speaker}; }
    static CallingAppConfigurationResult settingsOpened() { return {Kind::settingsOpened}; }
    static CallingAppConfigurationResult manualSetupRequired() { return {Kind::manualSetupRequired}; }

    friend bool operator==(const CallingAppConfigurationResult&, const CallingAppConfigurationResult&) = default;
};

// Makes a running calling application use the virtual devices by driving its own menus or
// settings window. A run is synchronous: it blocks its thread (the setup model's worker) through
// its waits, which go through the given sleep so tests spend no time in them. Nothing survives a run.
class CallingAppAccessibilityConfigurator {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    CallingAppAccessibilityConfigurator(std::shared_ptr<AccessibilityAutomation> automation, Sleep sleep, int traversalLimit = 2400);

    CallingAppConfigurationResult configure(qint32 processIdentifier, const CallingAppDefinition& definition, const QString& microphoneName,
                                            const QString& speakerName);

    int traversalLimit() const { return m_traversalLimit; }

private:
    bool openAudioSettings(const AccessibilityElement& application, qint32 processIdentifier, const QStringList& sectionNames,
                           const QStringList& applicationMenuNames);
    bool waitAndClickFirstSettingsSection(const QStringList& sectionNames, const AccessibilityElement& application);
    bool clickFirstSettingsSection(const QStringList& sectionNames, const AccessibilityElement& application);
    bool openPreferencesFromMenu(const AccessibilityElement& application, const QStringList& permittedMenuNames, qint32 processIdentifier);
    bool selectMenuBarDevice(const QString& deviceName, const AccessibilityElement& application, qint32 processIdentifier,
                             const QStringList& permittedMenuNames);
    std::optional<AccessibilityElement> waitForExactMenuItem(const QString& title, const AccessibilityElement& menuBarItem);
    bool waitForMenuToClose(const AccessibilityElement& application, int attempts);
    std::vector<AccessibilityElement> permittedMenuBarItems(const AccessibilityElement& application, const QStringList& permittedMenuNames) const;
    void wait(double seconds) const;

    std::shared_ptr<AccessibilityAutomation> m_automation;
    CallingAppAccessibilityElementQueries m_queries;
    Sleep m_sleep;
    int m_traversalLimit;
};

} // namespace ombrelo
