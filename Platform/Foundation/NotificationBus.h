#pragma once

#include <QHash>
#include <QObject>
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

    // The per-user bus: files in the shared defaults folder, watched for changes.
    static std::shared_ptr<NotificationBus> distributed();
    static void resetShared();
};

class FileNotificationBus final : public NotificationBus {
public:
    explicit FileNotificationBus(QString folder);
    void post(const QString& name) override;
    std::unique_ptr<Observation> observe(const QString& name, std::function<void()> handler) override;
    const QString& folder() const noexcept { return m_folder; }

private:
    QString m_folder;
};

class InMemoryNotificationBus final : public NotificationBus {
public:
    void post(const QString& name) override;
    std::unique_ptr<Observation> observe(const QString& name, std::function<void()> handler) override;
    int postCount(const QString& name) const;

private:
    struct Entry;
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> m_entries = std::make_shared<std::vector<std::shared_ptr<Entry>>>();
    QHash<QString, int> m_posts;
};

} // namespace ombrelo
