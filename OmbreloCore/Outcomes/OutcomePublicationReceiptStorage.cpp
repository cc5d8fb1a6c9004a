#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Foundation/ProcessFileLock.h"

#include <QFile>
#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace ombrelo {

namespace {

using StorageError = OutcomePublicationReceiptStorageError;
using Receipt = OutcomePublicationReceipt;

constexpr qint64 kDocumentSchemaVersion = 2;

QByteArray encodeDocument(const QJsonArray& receipts) {
    return Json::pretty(QJsonObject{{QStringLiteral("schema_version"), kDocumentSchemaVersion}, {QStringLiteral("receipts"), receipts}});
}

// The document is its receipts' texts between a fixed head and tail, joined by ",\n", exactly as
// the pretty writer lays it out; so each receipt is encoded once, its size is known before
// anything is written, and dropping one never means encoding the rest again.
struct DocumentLayout {
    QByteArray head;
    QByteArray tail;
};

const DocumentLayout& layout() {
    static const DocumentLayout l = [] {
        const QByteArray marker = "\"layout-marker\"";
        const QByteArray whole = encodeDocument(QJsonArray{QStringLiteral("layout-marker")});
        const qsizetype at = whole.indexOf(marker);
        const QByteArray head = whole.left(at);
        return DocumentLayout{head.left(head.lastIndexOf('\n') + 1), whole.mid(whole.indexOf('\n', at))};
    }();
    return l;
}

// One receipt's text as an element of the document: the receipt written alone, every line
// indented two levels deeper, as the writer nests it.
QByteArray elementText(const QJsonObject& receipt) {
    static const QByteArray indent(8, ' ');
    const QByteArray alone = QJsonDocument(receipt).toJson(QJsonDocument::Indented);
    QByteArray out;
    out.reserve(alone.size() + alone.count('\n') * indent.size());
    qsizetype start = 0;
    for (qsizetype end = alone.indexOf('\n'); end >= 0; start = end + 1, end = alone.indexOf('\n', start)) {
        if (start > 0) out += '\n';
        out += indent;
        out.append(alone.constData() + start, end - start);
    }
    return out;
}

QByteArray assembleDocument(const std::vector<QByteArray>& elements) {
    qsizetype size = layout().head.size() + layout().tail.size();
    for (const auto& e : elements) size += e.size() + 2;
    QByteArray out;
    out.reserve(size);
    out += layout().head;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ",\n";
        out += elements[i];
    }
    if (elements.empty()) out.chop(1); // an empty array closes on the next line
    out += layout().tail;
    return out;
}

// Oldest first; equal times by the id's canonical upper-case text.
bool precedes(const Receipt& a, const Receipt& b) {
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return uuidTextPrecedes(a.id, b.id);
}

// Drops the oldest receipts other than `keep` until the list holds at most `count`.
void dropOldestOthers(std::vector<Receipt>& receipts, std::size_t count, const QUuid& keep) {
    std::size_t excess = receipts.size() > count ? receipts.size() - count : 0;
    std::erase_if(receipts, [&](const Receipt& r) {
        if (excess == 0 || r.id == keep) return false;
        --excess;
        return true;
    });
}

} // namespace

// MARK: error

OutcomePublicationReceiptStorageError::OutcomePublicationReceiptStorageError(Case kase, qint64 number, const QString& message)
    : AppError(QStringLiteral("OmbreloCore.OutcomePublicationReceiptStorageError"), static_cast<int>(kase), message), m_case(kase),
      m_number(number) {}

StorageError StorageError::unsupportedSchema(qint64 version) {
    return {Case::unsupportedSchema, version, QStringLiteral("Publication receipts use unsupported schema version %1.").arg(version)};
}

StorageError StorageError::tooManyReceipts(qint64 count) {
    return {Case::tooManyReceipts, count,
            QStringLiteral("Publication receipt storage contains %1 entries, above the supported limit.").arg(count)};
}

StorageError StorageError::of(Case kase) {
    switch (kase) {
    case Case::duplicateIdentifier: return {kase, 0, QStringLiteral("Publication receipts contain a duplicate identifier.")};
    case Case::duplicateIdempotencyKey: return {kase, 0, QStringLiteral("Publication receipts contain a duplicate idempotency key.")};
    case Case::fileTooLarge: return {kase, 0, QStringLiteral("Publication receipt storage exceeds the supported size.")};
    case Case::tooManyReceipts: return tooManyReceipts(0);
    case Case::unsupportedSchema: break;
    }
    return unsupportedSchema(0);
}

// MARK: storage

OutcomePublicationReceiptStorage::OutcomePublicationReceiptStorage(QString fileURL)
    : m_fileURL(std::move(fileURL)), m_lock(ProcessFileLock::forPath(m_fileURL)) {}

QString OutcomePublicationReceiptStorage::defaultFileURL() { return Paths::dataRoot() + QStringLiteral("/outcome-publication-receipts.json"); }

std::vector<Receipt> OutcomePublicationReceiptStorage::load() const {
    std::lock_guard guard(*m_lock);
    return loadWithoutLock();
}

std::vector<Receipt> OutcomePublicationReceiptStorage::loadWithoutLock() const {
    struct stat st {};
    if (::stat(QFile::encodeName(m_fileURL).constData(), &st) != 0) {
        if (errno == ENOENT) return {};
        throw FileError(QStringLiteral("inspect"), m_fileURL, errno);
    }
    if (st.st_size > maximumFileByteCount) throw StorageError::of(StorageError::Case::fileTooLarge);
    const auto bytes = AtomicFile::readIfExists(m_fileURL);
    if (!bytes) return {};
    if (bytes->size() > maximumFileByteCount) throw StorageError::of(StorageError::Case::fileTooLarge); // grew since the check

    const JsonReader document(Json::parseObject(*bytes, maximumFileByteCount));
    const qint64 version = document.integer(QStringLiteral("schema_version"));
    auto receipts = document.list(QStringLiteral("receipts"), [](const QJsonValue& v, const QString& path) { return Receipt::fromJson(v, path); });
    if (version != 1 && version != 2) throw StorageError::unsupportedSchema(version);
    if (static_cast<qsizetype>(receipts.size()) > maximumReceiptCount) throw StorageError::tooManyReceipts(static_cast<qint64>(receipts.size()));
    for (const auto& r : receipts) r.validate();

    QSet<QUuid> ids;
    QSet<QString> keys;
    bool repeatedKey = false;
    for (const auto& r : receipts) {
        if (ids.contains(r.id)) throw StorageError::of(StorageError::Case::duplicateIdentifier);
        ids.insert(r.id);
        const QString key = r.idempotencyKey.normalized(QString::NormalizationForm_C);
        repeatedKey = repeatedKey || keys.contains(key);
        keys.insert(key);
    }
    if (repeatedKey) throw StorageError::of(StorageError::Case::duplicateIdempotencyKey);
    return receipts;
}

std::vector<Receipt> OutcomePublicationReceiptStorage::append(const Receipt& receipt) const {
    std::lock_guard guard(*m_lock);
    receipt.validate();
    std::vector<Receipt> receipts = loadWithoutLock();
    const QString key = receipt.idempotencyKey.normalized(QString::NormalizationForm_C);
    const auto sameKey = std::find_if(receipts.begin(), receipts.end(),
                                      [&](const Receipt& r) { return r.idempotencyKey.normalized(QString::NormalizationForm_C) == key; });
    if (sameKey != receipts.end()) {
        if (*sameKey == receipt) return receipts;
        throw StorageError::of(StorageError::Case::duplicateIdempotencyKey);
    }
    if (std::any_of(receipts.begin(), receipts.end(), [&](const Receipt& r) { return r.id == receipt.id; }))
        throw StorageError::of(StorageError::Case::duplicateIdentifier);

    receipts.push_back(receipt);
    std::stable_sort(receipts.begin(), receipts.end(), precedes);
    dropOldestOthers(receipts, maximumReceiptCount, receipt.id);
    saveWithoutLock(receipts, receipt.id);
    return receipts;
}

void OutcomePublicationReceiptStorage::saveWithoutLock(std::vector<Receipt>& receipts, const QUuid& keep) const {
    std::vector<QByteArray> elements; // each receipt validated and encoded once
    elements.reserve(receipts.size());
    qint64 total = layout().head.size() + layout().tail.size() - 2;
    for (const auto& r : receipts) {
        elements.push_back(elementText(r.toJson()));
        total += elements.back().size() + 2;
    }
    // A file the reader would refuse is never written: the oldest other receipts make room.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        if (total > maximumFileByteCount && receipts[i].id != keep) {
            total -= elements[i].size() + 2;
            continue;
        }
        receipts[kept] = std::move(receipts[i]);
        elements[kept] = std::move(elements[i]);
        ++kept;
    }
    receipts.resize(kept);
    elements.resize(kept);
    if (total > maximumFileByteCount) throw StorageError::of(StorageError::Case::fileTooLarge);
    AtomicFile::write(m_fileURL, assembleDocument(elements));
}

} // namespace ombrelo
