/*
 * Serves the application's information keys from built-in values overlaid with a JSON file. main()
 * builds the shared object on first use under the mutex and later returns the same one. The typed
 * getters answer nothing when a key is missing or holds another type, and the named getters then
 * use a fixed fallback.
 */
#include "OmbreloCore/Foundation/BundleInfo.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QCoreApplication>
#include <QMutex>

namespace ombrelo {

namespace {

QMutex bundleInfoMutex;
std::optional<BundleInfo> mainInfo;

QJsonObject builtIn() {
    return QJsonObject{
        {QStringLiteral("OMRApplicationID"), QStringLiteral("dev.ombrelo.app")},
        {QStringLiteral("OMRVersion"), QStringLiteral(OMBRELO_VERSION)},
        {QStringLiteral("OMRBuild"), QStringLiteral(OMBRELO_BUILD)},
    };
}

} // namespace

std::optional<QJsonValue> BundleInfo::value(const QString& key) const {
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return it.value();
}

std::optional<QString> BundleInfo::string(const QString& key) const {
    auto v = value(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->toString();
}

std::optional<bool> BundleInfo::boolean(const QString& key) const {
    auto v = value(key);
    if (!v || !v->isBool()) return std::nullopt;
    return v->toBool();
}

QString BundleInfo::bundleIdentifier() const { return string(QStringLiteral("OMRApplicationID")).value_or(QStringLiteral("dev.ombrelo.app")); }
QString BundleInfo::shortVersion() const { return string(QStringLiteral("OMRVersion")).value_or(QString()); }
QString BundleInfo::buildVersion() const { return string(QStringLiteral("OMRBuild")).value_or(QString()); }

BundleInfo BundleInfo::load(const QString& path) {
    QJsonObject values = builtIn();
    try {
        if (auto bytes = AtomicFile::readIfExists(path)) {
            const QJsonObject file = Json::parseObject(*bytes);
            // The file's keys win and the built-in ones it omits remain. Parsing is complete
            // before the first insert, so a damaged file cannot leave half its keys behind.
            for (auto it = file.begin(); it != file.end(); ++it) values.insert(it.key(), it.value());
        }
    } catch (const std::exception&) {
        // A damaged file leaves the built-in values.
    }
    return BundleInfo(values);
}

const BundleInfo& BundleInfo::main() {
    QMutexLocker lock(&bundleInfoMutex);
    if (!mainInfo) {
        // The folder is known only once a QCoreApplication exists. The first call decides: made
        // earlier, it stores the built-in values and later calls do not read the file.
        const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        mainInfo = dir.isEmpty() ? BundleInfo(builtIn()) : load(dir + QStringLiteral("/bundle-info.json"));
    }
    return *mainInfo;
}

void BundleInfo::setMainForTesting(const QJsonObject& values) {
    QMutexLocker lock(&bundleInfoMutex);
    QJsonObject merged = builtIn();
    for (auto it = values.begin(); it != values.end(); ++it) merged.insert(it.key(), it.value());
    // Assigns into the object main() refers to, so references obtained earlier show the new
    // values.
    mainInfo = BundleInfo(merged);
}

} // namespace ombrelo
