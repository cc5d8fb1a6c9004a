#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ombrelo {

// One element of another application's accessibility tree, as a backend hands it out. Copies
// share the element; an element that cannot be reached any more just answers nothing.
class AccessibilityElement {
public:
    AccessibilityElement() = default;
    AccessibilityElement(std::shared_ptr<const void> handle, quint64 identity) : m_handle(std::move(handle)), m_identity(identity) {}

    bool isNull() const { return !m_handle; }
    // Equal for two handles of one element: what a search uses to visit each element once.
    quint64 identity() const { return m_identity; }
    const void* handle() const { return m_handle.get(); }

    friend bool operator==(const AccessibilityElement& a, const AccessibilityElement& b) {
        return a.isNull() == b.isNull() && a.m_identity == b.m_identity;
    }

private:
    std::shared_ptr<const void> m_handle;
    quint64 m_identity = 0;
};

// A value read from or written to an element's attribute: nothing, a text, a Boolean, an element
// or a list of elements.
using AccessibilityValue = std::variant<std::monostate, QString, bool, AccessibilityElement, std::vector<AccessibilityElement>>;

// What became of an action. An application that opens a modal dialog from the action may answer
// only once the dialog is closed: the call then ends without an answer, which is no failure.
enum class AccessibilityActionResult {
    performed,
    failed,
    unanswered,
};

enum class AccessibilityKeyPress {
    escape,
    returnKey,
    settingsShortcut, // the desktop's shortcut for an application's preferences: Control and comma
};

// Automation of other applications through the desktop's accessibility service. The vocabulary is
// the one the setup logic speaks: attributes "role", "children", "parent", "name",
// "value", "description", "help", "identifier", "focused element",
// "manual accessibility"; roles "menu bar item", "popup menu", "menu item" (other roles are the
// backend's own names); actions "press" and "pick". A backend maps them onto its service.
//
// The trust calls are made on the main thread; every other call comes from one worker thread at a
// time and blocks for at most the backend's time limit. No call throws: a failure reads as absent.
class AccessibilityAutomation {
public:
    virtual ~AccessibilityAutomation() = default;

    // Whether this process may drive other applications now.
    virtual bool isProcessTrusted() = 0;
    // Asks the desktop to grant it (where the desktop asks the user, it shows its prompt).
    virtual void requestTrust() = 0;

    // The application element of a process. Where the process shows none, an application carrying
    // one of the names, but only one whose own process `isApplicationProcess` confirms (any program
    // may call itself so; an empty check confirms none). A null element when neither is found.
    virtual AccessibilityElement applicationElement(qint32 processIdentifier, const QStringList& applicationNames,
                                                    const std::function<bool(qint32)>& isApplicationProcess) = 0;
    // Nothing when the read failed; a present value may itself be empty (std::monostate).
    virtual std::optional<AccessibilityValue> copyAttribute(const AccessibilityElement& element, const QString& attribute) = 0;
    virtual bool setAttribute(const AccessibilityElement& element, const QString& attribute, const AccessibilityValue& value) = 0;
    virtual AccessibilityActionResult performAction(const AccessibilityElement& element, const QString& action) = 0;
    // A key-down and key-up delivered to the process's window, and only there; false when it could
    // not be delivered so (another window has the keyboard, another program grabbed it, no X server).
    virtual bool postKeyPress(AccessibilityKeyPress key, qint32 processIdentifier) = 0;
};

} // namespace ombrelo
