#pragma once

#include "OmbreloCore/Desktop/AccessibilityAutomation.h"

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

// What a run changed on an application's "manual accessibility", so it can be put back.
struct ManualAccessibilityOverride {
    std::optional<bool> previousValue;
    bool didEnable = false;

    friend bool operator==(const ManualAccessibilityOverride&, const ManualAccessibilityOverride&) = default;
};

// The reads and presses the configurator builds on. Synchronous, stateless; every failure of the
// automation reads as absent.
class CallingAppAccessibilityElementQueries {
public:
    explicit CallingAppAccessibilityElementQueries(AccessibilityAutomation& automation) : m_automation(automation) {}

    // Breadth first from the root (never returned), each element once, at most `limit` distinct
    // elements visited, nothing below 16 levels. Without a role set every element is returned.
    std::vector<AccessibilityElement> descendants(const AccessibilityElement& root, const std::optional<QSet<QString>>& matchingRoles,
                                                  int limit) const;
    std::optional<QString> stringAttribute(const AccessibilityElement& element, const QString& attribute) const;
    std::optional<AccessibilityElement> elementAttribute(const AccessibilityElement& element, const QString& attribute) const;
    // "name", else "value", else empty.
    QString menuTitle(const AccessibilityElement& element) const;
    std::optional<AccessibilityElement> focusedUIElement(const AccessibilityElement& application) const;
    std::optional<AccessibilityElement> focusedMenuElement(const AccessibilityElement& application) const;
    std::optional<QString> focusedMenuItemTitle(const AccessibilityElement& application) const;
    QString visibleElementText(const AccessibilityElement& element) const;
    QString elementText(const AccessibilityElement& element) const;
    static QString normalizedSectionKey(const QString& text);

    ManualAccessibilityOverride enableManualAccessibility(const AccessibilityElement& application) const;
    void restore(const ManualAccessibilityOverride& change, const AccessibilityElement& application) const;

    // False when the press could not be delivered to the process's window alone.
    bool sendKeyPress(AccessibilityKeyPress key, qint32 processIdentifier) const;
    AccessibilityActionResult press(const AccessibilityElement& element) const;
    AccessibilityActionResult pick(const AccessibilityElement& element) const;

private:
    AccessibilityAutomation& m_automation;
};

} // namespace ombrelo
