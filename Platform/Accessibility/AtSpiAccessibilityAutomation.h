#pragma once

#include "OmbreloCore/Desktop/AccessibilityAutomation.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace ombrelo {

// Accessibility automation over AT-SPI (libatspi) on the desktop's accessibility bus.
//
// Trust is the accessibility bus's "IsEnabled" status: asking for it switches the status on. An
// application is found by its process identifier, else by its name. Roles map onto the setup
// logic's words (a menu or menu item whose parent is a menu bar is "menu bar item", a popup menu
// "popup menu", other menu items "menu item"); "focused element" is the item in an open menu of the
// application, else the focused element of its active window. "press" and "pick" run the
// element's press, click, activate or show-menu action, and a pick closes the item's menu as a click
// would; an action the application does not answer in time (it opened a modal dialog) is
// "unanswered". A row of a list is chosen by selecting it in its list. Key presses are delivered
// into the application's focused window alone (X11KeyDelivery; under Wayland nothing is sent).
// The application of a process is the one that process or a process it started registered; one
// found by name alone only when it is the single one carrying the name whose process the caller
// confirms as the application's. Each D-Bus call waits at most `callTimeLimit`.
//
// One per process. All calls but the trust calls must come from one thread (the first that makes
// one): libatspi's state is kept there, on a main context of its own.
class AtSpiAccessibilityAutomation final : public AccessibilityAutomation {
public:
    struct Options {
        std::chrono::milliseconds callTimeLimit{1500};
        // How long an application element is looked for (a freshly started program registers late).
        std::chrono::milliseconds applicationSearchTime{8000};
    };

    AtSpiAccessibilityAutomation();
    explicit AtSpiAccessibilityAutomation(Options options);
    ~AtSpiAccessibilityAutomation() override;

    bool isProcessTrusted() override;
    void requestTrust() override;
    AccessibilityElement applicationElement(qint32 processIdentifier, const QStringList& applicationNames,
                                            const std::function<bool(qint32)>& isApplicationProcess) override;
    std::optional<AccessibilityValue> copyAttribute(const AccessibilityElement& element, const QString& attribute) override;
    bool setAttribute(const AccessibilityElement& element, const QString& attribute, const AccessibilityValue& value) override;
    AccessibilityActionResult performAction(const AccessibilityElement& element, const QString& action) override;
    bool postKeyPress(AccessibilityKeyPress key, qint32 processIdentifier) override;

private:
    struct State;
    void ensureStarted();
    AccessibilityElement findApplication(qint32 processIdentifier, const QStringList& applicationNames,
                                         const std::function<bool(qint32)>& isApplicationProcess, std::chrono::milliseconds searchTime);
    Options m_options;
    std::unique_ptr<State> m_state;
};

} // namespace ombrelo
