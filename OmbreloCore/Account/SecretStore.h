#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace ombrelo {

// A failure of the desktop's secret store: its own code and message (never the secret).
class SecretStoreError : public AppError {
public:
    static inline const QString kDomain = QStringLiteral("dev.ombrelo.secret-store");

    SecretStoreError(int code, QString systemMessage);
    // The store's own text; may be empty when it gave none.
    const QString& systemMessage() const noexcept { return m_systemMessage; }

private:
    QString m_systemMessage;
};

// One secret, found by its service and account. Calls block (the desktop may ask the user to
// unlock a collection), so they never run on the main thread.
class SecretStore {
public:
    struct Item {
        QString service;
        QString account;
        QString label; // what the desktop shows for it
    };

    virtual ~SecretStore() = default;

    // The stored bytes, or none when no such item exists. Throws SecretStoreError.
    virtual std::optional<QByteArray> read(const Item& item) = 0;
    // Creates the item or replaces its secret. Throws SecretStoreError.
    virtual void write(const Item& item, const QByteArray& secret) = 0;
    // Removes the item; a missing item counts as removed. Throws SecretStoreError.
    virtual void remove(const Item& item) = 0;
};

} // namespace ombrelo
