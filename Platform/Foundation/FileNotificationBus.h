/*
 * Declares two NotificationBus implementations with the same post and observe interface: one is
 * tied to a folder given at construction, the other keeps its entries and a count per name in the
 * object itself.
 */
#pragma once

#include "OmbreloCore/Foundation/NotificationBus.h"

#include <QHash>
#include <vector>

namespace ombrelo {

class FileNotificationBus final : public NotificationBus {
public:
    explicit FileNotificationBus(QString folder);
    void post(const QString& name) override;
    std::unique_ptr<Observation> observe(const QString& name, std::function<void()> handler) override;
    const QString& folder() const noexcept { return m_folder; }

    // The distributed bus becomes files in the shared defaults folder, watched for changes.
    static void install();

private:
    QString m_folder;
};

class InMemoryNotificationBus final : public NotificationBus {
public:
    void post(const QString& name) override;
    std::unique_ptr<Observation> observe(const QString& name, std::function<void()> handler) override;
    int postCount(const QString& name) const;

private:
    // Declared without its members; shared_ptr accepts an incomplete type, so the vector below
    // compiles without them.
    struct Entry;
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> m_entries = std::make_shared<std::vector<std::shared_ptr<Entry>>>();
    QHash<QString, int> m_posts;
};

} // namespace ombrelo
