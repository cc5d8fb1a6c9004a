#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceipt.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ombrelo {

class OutcomePublicationReceiptStorageError : public AppError {
public:
    enum class Case { unsupportedSchema, tooManyReceipts, duplicateIdentifier, duplicateIdempotencyKey, fileTooLarge };

    static OutcomePublicationReceiptStorageError unsupportedSchema(qint64 version);
    static OutcomePublicationReceiptStorageError tooManyReceipts(qint64 count);
    static OutcomePublicationReceiptStorageError of(Case kase); // the cases without a number

    Case kind() const noexcept { return m_case; }
    qint64 number() const noexcept { return m_number; }
    friend bool operator==(const OutcomePublicationReceiptStorageError& a, const OutcomePublicationReceiptStorageError& b) {
        return a.m_case == b.m_case && a.m_number == b.m_number;
    }

private:
    OutcomePublicationReceiptStorageError(Case kase, qint64 number, const QString& message);
    Case m_case;
    qint64 m_number;
};

// "outcome-publication-receipts.json": every publication of every session, oldest first, capped
// in count and in bytes. Stores on one file share one lock in this process.
class OutcomePublicationReceiptStorage {
public:
    static constexpr qsizetype maximumReceiptCount = 5000;
    static constexpr qint64 maximumFileByteCount = 8'388'608;

    explicit OutcomePublicationReceiptStorage(QString fileURL); // touches no file
    static QString defaultFileURL();

    const QString& fileURL() const noexcept { return m_fileURL; }

    std::vector<OutcomePublicationReceipt> load() const;
    // Stores the receipt and answers the whole stored list. A receipt equal to a stored one with
    // its key is a repeat: nothing is written. Over a cap the oldest other receipts go; the new
    // one always stays, or nothing is written.
    std::vector<OutcomePublicationReceipt> append(const OutcomePublicationReceipt& receipt) const;

private:
    // The file as this object last read or wrote it: its receipts, each receipt's text in the document
    // and its normalised key, used while the file keeps that identity. An append at the caps then
    // encodes one receipt and writes the file, instead of reading and encoding thousands again.
    struct Cache {
        FileIdentity identity;
        std::vector<OutcomePublicationReceipt> receipts;
        std::vector<QByteArray> elements; // filled on the first write
        std::vector<QString> keys;        // NFC
    };

    const Cache& loadWithoutLock() const;
    void saveWithoutLock(std::vector<OutcomePublicationReceipt>& receipts, std::vector<QByteArray>& elements,
                         std::vector<QString>& keys, const QUuid& keep) const;

    QString m_fileURL;
    std::shared_ptr<std::mutex> m_lock;
    mutable std::optional<Cache> m_cache; // under m_lock
    mutable Cache m_empty;
};

} // namespace ombrelo
