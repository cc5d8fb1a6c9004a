#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

namespace ombrelo {

// Synthetic key presses that reach one program's window and nothing else. The X server is grabbed
// for the whole press: while it is held no other client can move the keyboard focus or grab the
// keyboard, so the check that the program's window has the focus (and that nobody holds the
// keyboard) is still true when the keys are sent through the XTEST extension. A press that cannot
// be delivered so is not sent at all. Any thread, one call at a time per object.
class X11KeyDelivery {
public:
    // A key by its keysym, with the modifiers (keysyms too) held down around it.
    struct Press {
        quint32 keysym = 0;
        std::vector<quint32> modifiers;
    };

    enum class Outcome {
        delivered,
        notFocused,     // another program's window has the keyboard focus, or none has
        keyboardGrabbed,// another client holds the keyboard
        unavailable,    // no X server, no XTEST, or no key for the keysym
    };

    // Connects to the display (empty: $DISPLAY).
    explicit X11KeyDelivery(const QString& displayName = {});
    ~X11KeyDelivery();
    X11KeyDelivery(const X11KeyDelivery&) = delete;
    X11KeyDelivery& operator=(const X11KeyDelivery&) = delete;

    // Delivers the press when a window of the process has the keyboard focus.
    Outcome send(qint32 processIdentifier, const Press& press);

private:
    struct Connection;
    Connection* m_connection = nullptr;
};

} // namespace ombrelo
