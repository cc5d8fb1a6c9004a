#pragma once

#include <QObject>
#include <memory>

namespace ombrelo {

// The software-update framework as the settings read it: its automatic-check setting and the check
// on demand. This build carries none; a configured backend plugs in here.
class SoftwareUpdateControl {
public:
    virtual ~SoftwareUpdateControl() = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
};

// The window's updater: configured only with a control. It publishes the automatic-check setting
// it reads back from the framework; the application keeps no copy of its own.
class AppUpdater final : public QObject {
    Q_OBJECT
public:
    explicit AppUpdater(std::shared_ptr<SoftwareUpdateControl> control = nullptr, QObject* parent = nullptr)
        : QObject(parent), m_control(std::move(control)) {
        m_automaticallyChecksForUpdates = m_control && m_control->automaticallyChecksForUpdates();
    }

    bool isConfigured() const { return m_control != nullptr; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    bool canCheckForUpdates() const { return m_control && m_control->canCheckForUpdates(); }

    void setAutomaticallyChecksForUpdates(bool enabled) {
        if (m_control) m_control->setAutomaticallyChecksForUpdates(enabled);
        publish(m_control && m_control->automaticallyChecksForUpdates());
    }
    // Reads the framework's setting again (when the settings sheet appears).
    void refresh() { publish(m_control && m_control->automaticallyChecksForUpdates()); }
    void checkForUpdates() {
        if (m_control) m_control->checkForUpdates();
    }

signals:
    void changed();

private:
    void publish(bool value) {
        m_automaticallyChecksForUpdates = value;
        emit changed();
    }

    std::shared_ptr<SoftwareUpdateControl> m_control;
    bool m_automaticallyChecksForUpdates = false;
};

} // namespace ombrelo
