#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrelo {

// Typed key-value settings of one domain. Values keep their JSON type, so a stored Boolean
// can be told from a stored text.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    virtual std::optional<QJsonValue> object(const QString& key) const = 0;
    virtual void set(const QString& key, const QJsonValue& value) = 0;
    virtual void remove(const QString& key) = 0;

    std::optional<QString> string(const QString& key) const;  // only when a text is stored
    std::optional<bool> boolean(const QString& key) const;     // only when a Boolean is stored
    void setString(const QString& key, const QString& value) { set(key, QJsonValue(value)); }
    void setBool(const QString& key, bool value) { set(key, QJsonValue(value)); }

    // The application's own domain, which the helper opens as a shared suite.
    static constexpr const char* kApplicationDomain = "dev.ombrelo.app";
    // The standard store of this process: the application's domain under Paths::defaultsDirectory().
    static std::shared_ptr<DefaultsStore> standard();
    // A named suite; for "dev.ombrelo.app" the same file as standard().
    static std::shared_ptr<DefaultsStore> suite(const QString& domain);
    // Forgets the shared instances (tests that move the path roots).
    static void resetShared();
};

// One JSON file per domain, written atomically with mode 0600. Every read notices changes
// made by other processes; writes take a file lock so two processes never lose each other's keys.
class JsonFileDefaultsStore final : public DefaultsStore {
public:
    explicit JsonFileDefaultsStore(QString filePath);

    std::optional<QJsonValue> object(const QString& key) const override;
    void set(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;

    const QString& filePath() const noexcept { return m_path; }

private:
    void reloadIfChanged() const;
    void update(const std::function<void(QJsonObject&)>& change);

    QString m_path;
    mutable std::mutex m_mutex;
    mutable QJsonObject m_values;
    mutable qint64 m_stamp = -1;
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
