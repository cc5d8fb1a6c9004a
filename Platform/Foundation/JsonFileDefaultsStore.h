#pragma once

#include "OmbreloCore/Foundation/DefaultsStore.h"

namespace ombrelo {

// One JSON file per domain, written atomically with mode 0600. Every read notices changes
// made by other processes; writes take a file lock so two processes never lose each other's keys.
// A damaged file reads as empty and is moved aside, never overwritten, by the next write.
class JsonFileDefaultsStore final : public DefaultsStore {
public:
    explicit JsonFileDefaultsStore(QString filePath);

    std::optional<QJsonValue> object(const QString& key) const override;
    void set(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;

    const QString& filePath() const noexcept { return m_path; }

    // Shared stores become files "<domain>.json" under Paths::defaultsDirectory().
    static void install();

private:
    void reloadIfChanged() const;
    void update(const std::function<void(QJsonObject&)>& change);
    void moveDamagedFileAside() const;

    QString m_path;
    mutable std::mutex m_mutex;
    mutable QJsonObject m_values;
    mutable qint64 m_stamp = -1;
    mutable bool m_isDamaged = false;
};

class InMemoryDefaultsStore final : public DefaultsStore {
public:
    std::optional<QJsonValue> object(const QString& key) const override;
    void set(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;
    QJsonObject snapshot() const;

private:
    mutable std::mutex m_mutex;
    QJsonObject m_values;
};

} // namespace ombrelo
