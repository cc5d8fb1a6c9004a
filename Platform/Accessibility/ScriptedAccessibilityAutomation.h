#pragma once

#include "OmbreloCore/Desktop/AccessibilityAutomation.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ombrelo {

// The tests' accessibility service: applications as trees of scripted elements. Reads answer what
// the element holds (or fail where scripted), presses and picks run the element's script, key
// presses are recorded and may run a script too. Safe to call from the configurator's thread
// while the test waits on its own.
class ScriptedAccessibilityAutomation final : public AccessibilityAutomation {
public:
    struct Element {
        QString role;
        std::optional<QString> title, value, description, help, identifier;
        std::vector<std::shared_ptr<Element>> children;
        std::weak_ptr<Element> parent;
        bool unreadable = false;    // every read of it fails
        bool pressFails = false;    // "press" and "pick" fail
        std::function<void()> onAction; // run by a successful press or pick
        bool answersLate = false;       // the action runs but its answer never comes (a modal dialog it opened)
        std::optional<AccessibilityValue> manualAccessibility; // "manual accessibility" (applications)
        bool manualAccessibilityWritable = true;
        std::weak_ptr<Element> focused; // "focused element" (applications)
        quint64 identity = 0;
    };
    using ElementPointer = std::shared_ptr<Element>;

    struct KeyPressRecord {
        AccessibilityKeyPress key;
        qint32 processIdentifier;
        friend bool operator==(const KeyPressRecord&, const KeyPressRecord&) = default;
    };

    ScriptedAccessibilityAutomation() = default;
    ~ScriptedAccessibilityAutomation() override;

    ElementPointer addApplication(qint32 processIdentifier, const QString& name);
    ElementPointer add(const ElementPointer& parent, const QString& role, const std::optional<QString>& title = std::nullopt);
    // Places an element under a second parent too (reachable along two paths).
    void link(const ElementPointer& parent, const ElementPointer& child);
    void setFocused(const ElementPointer& application, const ElementPointer& element);

    // Scripted service state.
    bool trusted = true;
    bool grantsTrustOnRequest = false;
    std::function<void(KeyPressRecord)> onKeyPress;

    // What happened.
    int trustRequests() const;
    std::vector<KeyPressRecord> keyPresses() const;
    std::vector<QString> actions() const; // "press <title>", "pick <title>", also for failed ones
    // Removes an element from its parent (a window that closed).
    void remove(const ElementPointer& element);
    std::vector<std::pair<QString, AccessibilityValue>> writes() const; // attribute writes, successful or not
    int attributeReads() const;

    bool isProcessTrusted() override;
    void requestTrust() override;
    AccessibilityElement applicationElement(qint32 processIdentifier, const QStringList& applicationNames,
                                            const std::function<bool(qint32)>& isApplicationProcess) override;
    std::optional<AccessibilityValue> copyAttribute(const AccessibilityElement& element, const QString& attribute) override;
    bool setAttribute(const AccessibilityElement& element, const QString& attribute, const AccessibilityValue& value) override;
    AccessibilityActionResult performAction(const AccessibilityElement& element, const QString& action) override;
    bool postKeyPress(AccessibilityKeyPress key, qint32 processIdentifier) override;

private:
    AccessibilityElement wrap(const ElementPointer& element) const;
    static Element* unwrap(const AccessibilityElement& element);

    mutable std::recursive_mutex m_mutex;
    std::map<qint32, std::pair<QString, ElementPointer>> m_applications;
    std::vector<ElementPointer> m_all;
    quint64 m_nextIdentity = 1;
    int m_trustRequests = 0;
    int m_reads = 0;
    std::vector<KeyPressRecord> m_keyPresses;
    std::vector<QString> m_actions;
    std::vector<std::pair<QString, AccessibilityValue>> m_writes;
};

// Waits that take no time: each is recorded and moves a virtual clock, and scripted events run once
// the clock reaches their time.
class VirtualAccessibilitySleeper {
public:
    void sleep(std::chrono::milliseconds duration);
    void at(std::chrono::milliseconds time, std::function<void()> event);
    std::chrono::milliseconds now() const;
    std::vector<std::chrono::milliseconds> waits() const;

private:
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_now{0};
    std::vector<std::chrono::milliseconds> m_waits;
    std::multimap<std::chrono::milliseconds, std::function<void()>> m_events;
};

} // namespace ombrelo
