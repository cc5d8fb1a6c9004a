/*
 * Keeps one shared settings store per domain, made on first request by the installed factory and
 * then served from a map. One mutex guards both the factory and the map. A factory must be
 * installed before the first request, or the request throws.
 */
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QHash>
#include <QMutex>
#include <stdexcept>

namespace ombrelo {

namespace {

QMutex defaultsStoreMutex;
// Built on first use: a backend may be installed from another file's static initialiser.
DefaultsStore::Factory& factory() {
    static DefaultsStore::Factory installed;
    return installed;
}
QHash<QString, std::shared_ptr<DefaultsStore>>& sharedStores() {
    static QHash<QString, std::shared_ptr<DefaultsStore>> stores;
    return stores;
}

} // namespace

// A value of another type reads as absent; nothing is converted.
std::optional<QString> DefaultsStore::string(const QString& key) const {
    auto v = object(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->toString();
}

std::optional<bool> DefaultsStore::boolean(const QString& key) const {
    auto v = object(key);
    if (!v || !v->isBool()) return std::nullopt;
    return v->toBool();
}

std::shared_ptr<DefaultsStore> DefaultsStore::standard() { return suite(QString::fromLatin1(kApplicationDomain)); }

std::shared_ptr<DefaultsStore> DefaultsStore::suite(const QString& domain) {
    QMutexLocker lock(&defaultsStoreMutex);
    auto& stores = sharedStores();
    auto it = stores.find(domain);
    if (it != stores.end()) return it.value();
    if (!factory()) throw std::logic_error("no defaults store backend installed");
    // Runs with the mutex held, so a factory must not ask for a shared store itself.
    auto store = factory()(domain);
    stores.insert(domain, store);
    return store;
}

void DefaultsStore::setFactory(Factory value) {
    QMutexLocker lock(&defaultsStoreMutex);
    factory() = std::move(value);
    // Stores from the earlier factory leave the map, though callers may still hold them.
    sharedStores().clear();
}

void DefaultsStore::resetShared() {
    QMutexLocker lock(&defaultsStoreMutex);
    sharedStores().clear();
}

} // namespace ombrelo
