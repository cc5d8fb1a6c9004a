#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace ombrelo {

// A named notification without payload, seen by every process of the same user.
class NotificationBus {
public:
    // Keeps an observation alive; destroying it stops delivery.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~NotificationBus() = default;
    virtual void post(const QString& name) = 0;
    // The handler runs on the thread that observed, from its event loop.
    virtual std::unique_ptr<Observation> observe(const QString& name, std::function<void()> handler) = 0;

    // The per-user bus that the program's composition root installed.
    static std::shared_ptr<NotificationBus> distributed();
    using Factory = std::function<std::shared_ptr<NotificationBus>()>;
    static void setFactory(Factory factory);
    static void resetShared();
};

} // namespace ombrelo
