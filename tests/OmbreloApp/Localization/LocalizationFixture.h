#pragma once

#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace ombrelo::test {

// A translations folder of the test's own tables, a defaults store and a settable list of the
// user's preferred languages.
class LocalizationFixture {
public:
    void writeTable(const QString& raw, const QByteArray& contents) {
        const QString dir = m_dir.filePath(raw);
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/Localizable.strings"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(contents);
    }

    std::unique_ptr<InterfaceLanguageManager> makeManager() {
        auto preferred = m_preferred;
        return std::make_unique<InterfaceLanguageManager>(defaults, [preferred] { return *preferred; }, m_dir.path());
    }

    void setPreferred(const QStringList& identifiers) { *m_preferred = identifiers; }
    QString tablesPath() const { return m_dir.path(); }

    std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();

private:
    QTemporaryDir m_dir;
    std::shared_ptr<QStringList> m_preferred = std::make_shared<QStringList>();
};

// Installs a manager as the shared one for the lifetime of the object.
class SharedManagerScope {
public:
    explicit SharedManagerScope(std::unique_ptr<InterfaceLanguageManager> manager)
        : m_previous(InterfaceLanguageManager::replaceShared(std::move(manager))) {}
    ~SharedManagerScope() { InterfaceLanguageManager::replaceShared(std::move(m_previous)); }

private:
    std::unique_ptr<InterfaceLanguageManager> m_previous;
};

} // namespace ombrelo::test
