#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>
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
    // The standard store of this process: the application's domain.
    static std::shared_ptr<DefaultsStore> standard();
    // A named suite; for "dev.ombrelo.app" the same store as standard().
    static std::shared_ptr<DefaultsStore> suite(const QString& domain);
    // How shared stores are made; the program's composition root installs the backend.
    using Factory = std::function<std::shared_ptr<DefaultsStore>(const QString& domain)>;
    static void setFactory(Factory factory);
    // Forgets the shared instances (tests that move the path roots).
    static void resetShared();
};

} // namespace ombrelo
