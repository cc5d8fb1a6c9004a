#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace ombrelo {

// The application's information keys ("OMRApplicationID", "OMRServerBaseURL", ...),
// generated at build time as bundle-info.json beside the program.
class BundleInfo {
public:
    BundleInfo() = default;
    explicit BundleInfo(QJsonObject values) : m_values(std::move(values)) {}

    std::optional<QJsonValue> value(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const; // a JSON Boolean only
    const QJsonObject& values() const noexcept { return m_values; }

    QString bundleIdentifier() const;   // "dev.ombrelo.app" unless the file says otherwise
    QString shortVersion() const;       // OMRVersion
    QString buildVersion() const;       // OMRBuild

    // The running program's: bundle-info.json in the program's folder, else built-in values.
    static const BundleInfo& main();
    static void setMainForTesting(const QJsonObject& values);
    static BundleInfo load(const QString& path);

private:
    QJsonObject m_values;
};

} // namespace ombrelo
