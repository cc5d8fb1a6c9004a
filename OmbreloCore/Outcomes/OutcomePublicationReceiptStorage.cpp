/*
 * Keeps publication receipts in one JSON file, bounded in count and size, and adds to it by
 * rewriting the whole document. The public load and append take m_lock and then work through the
 * WithoutLock functions, which expect it to be held. Reads go through a cache that is used only
 * while the file's identity still matches. The cache holds receipts, their encoded texts and their
 * normalized keys as parallel vectors, so each insertion, sort and removal must treat all three
 * alike. When a limit is exceeded, older receipts are dropped in favour of the one being added.
 */
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/PrettyArrayDocument.h"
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

// The version of the document as a whole, apart from the version each receipt carries. New files
// always get 2, though a schema 1 receipt inside keeps its own version.
constexpr qint64 kDocumentSchemaVersion = 2;

// The document is its receipts' texts spliced into the pretty writer's layout: each receipt is
// encoded once, its size is known before anything is written, and dropping one never means encoding
// the rest again.
const Json::PrettyArrayDocument& receiptsDocument() {
    // Built on first use and then shared; the language guarantees that a local static is
    // initialized once even when threads race.
    static const Json::PrettyArrayDocument document([](const QJsonArray& receipts) {
        return QJsonObject{{QStringLiteral("schema_version"), kDocumentSchemaVersion}, {QStringLiteral("receipts"), receipts}};
    });
    return document;
}

QByteArray elementText(const QJsonObject& receipt) { return Json::PrettyArrayDocument::elementText(receipt); }

// Oldest first; equal times by the id's canonical upper-case text.
bool precedes(const Receipt& a, const Receipt& b) {
    // Both comparisons are needed for a total order: without the id, receipts from the same whole
    // second would have no fixed place.
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return uuidTextPrecedes(a.id, b.id);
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

// For errors without a number. The two numbered cases get 0 here, so their own factories are the
// ones to use when the count or version is known.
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
    // The returned copy is made before the guard lets go, so the caller's list is independent of
    // later changes to the cache.
    std::lock_guard guard(*m_lock);
    return loadWithoutLock().receipts;
}

// Call with m_lock held. The result refers to m_cache or m_empty and may be invalid after the next
// load or save, so copy what has to outlive that.
const OutcomePublicationReceiptStorage::Cache& OutcomePublicationReceiptStorage::loadWithoutLock() const {
    struct stat st {};
    if (::stat(QFile::encodeName(m_fileURL).constData(), &st) != 0) {
        // A missing file is an empty store, not an error. The cache is dropped too, so receipts of
        // a deleted file do not live on.
        if (errno == ENOENT) {
            m_cache.reset();
            m_empty = Cache{};
            return m_empty;
        }
        // Other failures must not look like an empty store, or the next append would replace the
        // existing receipts with a single one.
        throw FileError(QStringLiteral("inspect"), m_fileURL, errno);
    }
    // Checked ahead of the cache and the read, so an oversized file is refused without being
    // loaded. A file of exactly the maximum size is accepted.
    if (st.st_size > maximumFileByteCount) throw StorageError::of(StorageError::Case::fileTooLarge);
    // The file may have been replaced since it was last read, so the cache counts only while the
    // identity is the same; otherwise everything is read and checked again.
    if (m_cache && m_cache->identity == AtomicFile::identityOf(m_fileURL)) return *m_cache;
    // Dropped before reading, so if any step below throws, no outdated list is left behind.
    m_cache.reset();
    std::optional<FileContents> contents;
    try {
        contents = AtomicFile::readRegularIfExists(m_fileURL, maximumFileByteCount);
    } catch (const FileError& e) {
        if (e.errnoValue() == EFBIG) throw StorageError::of(StorageError::Case::fileTooLarge); // grew since the check
        throw;
    }
    // The file can vanish between the stat above and the read; that too counts as an empty store.
    if (!contents) {
        m_empty = Cache{};
        return m_empty;
    }

    const JsonReader document(Json::parseObject(contents->bytes, maximumFileByteCount));
    const qint64 version = document.integer(QStringLiteral("schema_version"));
    auto receipts = document.list(QStringLiteral("receipts"), [](const QJsonValue& v, const QString& path) { return Receipt::fromJson(v, path); });
    // Comes after the list is decoded, so a receipt that cannot be decoded is reported ahead of an
    // unsupported document version.
    if (version != 1 && version != 2) throw StorageError::unsupportedSchema(version);
    if (static_cast<qsizetype>(receipts.size()) > maximumReceiptCount) throw StorageError::tooManyReceipts(static_cast<qint64>(receipts.size()));
    for (const auto& r : receipts) r.validate();

    QSet<QUuid> ids;
    QSet<QString> seen;
    std::vector<QString> keys;
    keys.reserve(receipts.size());
    // A repeated key is only noted in the loop, so that a repeated id anywhere takes precedence.
    // If the second receipt repeats a key and the third an id, the error is duplicateIdentifier.
    bool repeatedKey = false;
    for (const auto& r : receipts) {
        if (ids.contains(r.id)) throw StorageError::of(StorageError::Case::duplicateIdentifier);
        ids.insert(r.id);
        // Stored in normalized form at the receipt's own index, so append can find a key by plain
        // comparison and use its position to reach the receipt.
        keys.push_back(r.idempotencyKey.normalized(QString::NormalizationForm_C));
        repeatedKey = repeatedKey || seen.contains(keys.back());
        seen.insert(keys.back());
    }
    if (repeatedKey) throw StorageError::of(StorageError::Case::duplicateIdempotencyKey);
    // The encoded texts stay empty, since loading alone does not need them; the first append that
    // does will make them. The receipts keep the file's order.
    m_cache = Cache{contents->identity, std::move(receipts), {}, std::move(keys)};
    return *m_cache;
}

// Returns the list as stored afterwards, which may lack older receipts that were dropped to make
// room. The lock is held from the read to the write, so no other holder can change the file in
// between.
std::vector<Receipt> OutcomePublicationReceiptStorage::append(const Receipt& receipt) const {
    std::lock_guard guard(*m_lock);
    receipt.validate();
    const Cache& stored = loadWithoutLock();
    const QString key = receipt.idempotencyKey.normalized(QString::NormalizationForm_C);
    const auto sameKey = std::find(stored.keys.begin(), stored.keys.end(), key);
    // The key decides first. An equal receipt is a repeat and returns the current list without
    // writing; one with the same key but, say, another status is a conflict. Testing the id first
    // would turn harmless repeats into errors.
    if (sameKey != stored.keys.end()) {
        const Receipt& existing = stored.receipts[static_cast<std::size_t>(sameKey - stored.keys.begin())];
        if (existing == receipt) return stored.receipts;
        throw StorageError::of(StorageError::Case::duplicateIdempotencyKey);
    }
    if (std::any_of(stored.receipts.begin(), stored.receipts.end(), [&](const Receipt& r) { return r.id == receipt.id; }))
        throw StorageError::of(StorageError::Case::duplicateIdentifier);

    // The stored list and its texts are copied (shared, not deep), so a failed write leaves the cache whole.
    std::vector<Receipt> receipts = stored.receipts;
    std::vector<QByteArray> elements = stored.elements;
    std::vector<QString> keys = stored.keys;
    // Sizes differ after a fresh load, when there are receipts but no texts yet. Once a save has
    // filled the cache they agree, and just the new receipt has to be encoded.
    if (elements.size() != receipts.size()) {
        elements.clear();
        elements.reserve(receipts.size());
        for (const auto& r : receipts) elements.push_back(elementText(r.toJson()));
    }
    // Oldest first: a list already in order takes the new receipt after every one not later than it,
    // where a stable sort would put it; any other list is sorted whole.
    if (std::is_sorted(receipts.begin(), receipts.end(), precedes)) {
        // One index serves all three vectors. With stored times 10, 20 and 30 and a new receipt at
        // 20 whose id sorts after the stored one, the index is 2, giving 10, 20, new 20, 30.
        const auto at = static_cast<std::size_t>(std::upper_bound(receipts.begin(), receipts.end(), receipt, precedes) - receipts.begin());
        receipts.insert(receipts.begin() + static_cast<std::ptrdiff_t>(at), receipt);
        elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at), elementText(receipt.toJson()));
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), key);
    } else {
        receipts.push_back(receipt);
        // Sorts positions instead of receipts, so one order can be applied to all three vectors.
        // Stored times 30 and 10 plus a new 20 give the order 1, 2, 0.
        std::vector<std::size_t> order(receipts.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return precedes(receipts[a], receipts[b]); });
        elements.push_back(elementText(receipt.toJson()));
        keys.push_back(key);
        std::vector<Receipt> sortedReceipts;
        std::vector<QByteArray> sortedElements;
        std::vector<QString> sortedKeys;
        for (std::size_t i : order) {
            sortedReceipts.push_back(receipts[i]);
            sortedElements.push_back(elements[i]);
            sortedKeys.push_back(keys[i]);
        }
        receipts = std::move(sortedReceipts);
        elements = std::move(sortedElements);
        keys = std::move(sortedKeys);
    }
    // The vectors are passed by reference and may shrink. The new receipt's id goes along so that
    // it is not the one dropped.
    saveWithoutLock(receipts, elements, keys, receipt.id);
    return receipts;
}

// Expects the lock held, the receipts sorted oldest first, and the three vectors equally long.
// Front to back is then oldest to newest, so one pass drops the right ones.
void OutcomePublicationReceiptStorage::saveWithoutLock(std::vector<Receipt>& receipts, std::vector<QByteArray>& elements,
                                                       std::vector<QString>& keys, const QUuid& keep) const {
    // Over the count cap the oldest others go first; then, for a file the reader would refuse, more of them.
    std::size_t excess = receipts.size() > static_cast<std::size_t>(maximumReceiptCount) ? receipts.size() - maximumReceiptCount : 0;
    // Each text counts two extra bytes for a separator, but there is one separator fewer than
    // there are texts, hence the minus 2. With framing 60 and texts of 100 and 120: 58 + 102 + 122
    // = 282, which is 60 + 220 + 2.
    qint64 total = receiptsDocument().framingSize() - 2;
    for (const auto& e : elements) total += e.size() + 2;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        // The new receipt is exempt even when it is the oldest. One over the cap with the new one
        // at index 0, it is the receipt at index 1 that goes.
        const bool other = receipts[i].id != keep;
        if (other && excess > 0) {
            --excess;
            total -= elements[i].size() + 2;
            continue;
        }
        // The total shrinks with each drop, so this stops as soon as the rest fits.
        if (other && total > maximumFileByteCount) {
            total -= elements[i].size() + 2;
            continue;
        }
        // Closes the gaps in place: after two drops at the front, index 2 moves to slot 0. The
        // test avoids moving an element onto itself while nothing has been dropped.
        if (kept != i) {
            receipts[kept] = std::move(receipts[i]);
            elements[kept] = std::move(elements[i]);
            keys[kept] = std::move(keys[i]);
        }
        ++kept;
    }
    receipts.resize(kept);
    elements.resize(kept);
    keys.resize(kept);
    // Still too large here means every other receipt is gone and the new one alone does not fit.
    // Throwing before the cache reset and the write leaves the stored file as it was.
    if (total > maximumFileByteCount) throw StorageError::of(StorageError::Case::fileTooLarge);
    // Cleared before the write, so if that throws, the next call reads what is really on disk.
    // From here on, references into the old cache are dead, which is why append works on copies.
    m_cache.reset();
    const FileIdentity written = AtomicFile::write(m_fileURL, receiptsDocument().assemble(elements));
    // Stored under the identity of the file just written, so the next load can skip reading and
    // parsing, and the next append can reuse the texts.
    m_cache = Cache{written, receipts, elements, keys};
}

} // namespace ombrelo
