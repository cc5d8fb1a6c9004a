#include "OmbreloCore/Model/ConversationTranscriptStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo {

namespace {

constexpr qsizetype kChunkSize = 65536;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool isAsciiWhitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd); // an error from closing changes nothing we could act on
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return m_fd; }

private:
    int m_fd;
};

void writeAll(int fd, const char* data, qsizetype size, const QString& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(QStringLiteral("write"), path, errno);
        }
        data += n;
        size -= n;
    }
}

// Latest revision per id, at the position where the id first occurred.
class LatestRevisions {
public:
    void add(ConversationTranscriptEntry entry) {
        const auto found = m_indexByID.constFind(entry.id());
        if (found != m_indexByID.constEnd()) {
            m_entries[found.value()] = std::move(entry);
            return;
        }
        m_indexByID.insert(entry.id(), m_entries.size());
        m_entries.push_back(std::move(entry));
    }
    std::vector<ConversationTranscriptEntry> take() { return std::move(m_entries); }

private:
    std::vector<ConversationTranscriptEntry> m_entries;
    QHash<QUuid, std::size_t> m_indexByID;
};

// A line that is not an entry object is skipped without a report.
void decodeLine(const char* data, qsizetype size, LatestRevisions& latest) {
    if (size == 0) return;
    try {
        const QJsonObject object = Json::parseObject(QByteArray::fromRawData(data, size));
        latest.add(ConversationTranscriptEntry::fromJson(object));
    } catch (const DecodingError&) {
    }
}

// Decodes every line ended by a line feed and drops it from the buffer; the unfinished
// tail stays for the next chunk.
void decodeCompleteLines(QByteArray& buffer, LatestRevisions& latest) {
    const char* data = buffer.constData();
    const qsizetype size = buffer.size();
    qsizetype start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', static_cast<size_t>(size - start));
        if (!found) break;
        const qsizetype end = static_cast<const char*>(found) - data;
        decodeLine(data + start, end - start, latest);
        start = end + 1;
    }
    if (start > 0) buffer.remove(0, start);
}

} // namespace

ConversationTranscriptStorage::ConversationTranscriptStorage(QString fileURL) : m_fileURL(std::move(fileURL)) {}

std::vector<ConversationTranscriptEntry> ConversationTranscriptStorage::load() {
    const int rawFd = ::open(native(m_fileURL).constData(), O_RDONLY | O_CLOEXEC);
    if (rawFd < 0) {
        if (errno == ENOENT) return {};
        throw FileError(QStringLiteral("open"), m_fileURL, errno);
    }
    const FileDescriptor fd(rawFd);
    QByteArray buffer;
    auto readChunk = [&]() -> qsizetype {
        const qsizetype old = buffer.size();
        buffer.resize(old + kChunkSize);
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.data() + old, static_cast<size_t>(kChunkSize));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int err = errno;
                buffer.resize(old);
                throw FileError(QStringLiteral("read"), m_fileURL, err);
            }
            buffer.resize(old + n);
            return n;
        }
    };

    qsizetype first = -1;
    while (first < 0) {
        const qsizetype from = buffer.size();
        if (readChunk() == 0) return {}; // empty or only white space
        for (qsizetype i = from; i < buffer.size(); ++i) {
            if (!isAsciiWhitespace(buffer.at(i))) {
                first = i;
                break;
            }
        }
    }

    LatestRevisions latest;
    if (buffer.at(first) == '[') {
        // Legacy whole-array form: read whole, and a damaged array fails the load.
        while (readChunk() > 0) {
        }
        const QJsonDocument document = Json::parse(buffer, std::max(buffer.size(), Json::kDefaultMaxBytes));
        if (!document.isArray()) throw DecodingError::typeMismatch({}, QStringLiteral("Expected an array."));
        const QJsonArray items = document.array();
        for (qsizetype i = 0; i < items.size(); ++i)
            latest.add(ConversationTranscriptEntry::fromJson(items.at(i), QStringLiteral("[%1]").arg(i)));
        return latest.take();
    }

    decodeCompleteLines(buffer, latest);
    while (readChunk() > 0) decodeCompleteLines(buffer, latest);
    // A last line without its line feed counts only when it is whole.
    decodeLine(buffer.constData(), buffer.size(), latest);
    return latest.take();
}

namespace {
// Whether the file's first byte other than white space opens a JSON array (the old form).
bool startsAsWholeArray(int fd, const QString& fileURL) {
    char chunk[512];
    for (off_t at = 0;; at += sizeof chunk) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0) throw FileError(QStringLiteral("read"), fileURL, errno);
        if (n == 0) return false;
        for (ssize_t i = 0; i < n; ++i)
            if (!isAsciiWhitespace(chunk[i])) return chunk[i] == '[';
    }
}
} // namespace

QByteArray ConversationTranscriptStorage::encodeLines(const std::vector<ConversationTranscriptEntry>& entries) {
    QByteArray bytes;
    for (const auto& entry : entries) {
        bytes += entry.toJsonLine();
        bytes += '\n';
    }
    return bytes;
}

void ConversationTranscriptStorage::save(const std::vector<ConversationTranscriptEntry>& entries) {
    if (entries.empty()) {
        clear();
        return;
    }
    prepareDirectory();
    const QByteArray bytes = encodeLines(entries);
    AtomicFile::write(m_fileURL, bytes, AtomicFile::kPrivateFileMode);
    m_hasPreparedFile = true;
}

void ConversationTranscriptStorage::append(const std::vector<ConversationTranscriptEntry>& entries) {
    if (entries.empty()) return;
    prepareDirectory();
    QByteArray bytes = encodeLines(entries);

    const int rawFd = ::open(native(m_fileURL).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, AtomicFile::kPrivateFileMode);
    if (rawFd < 0) throw FileError(QStringLiteral("open"), m_fileURL, errno);
    const FileDescriptor fd(rawFd);
    if (!m_hasPreparedFile) {
        if (::fchmod(fd.get(), AtomicFile::kPrivateFileMode) != 0) throw FileError(QStringLiteral("protect"), m_fileURL, errno);
        m_hasPreparedFile = true;
    }
    // An earlier append that failed half-way can leave a cut line at the end; end it first,
    // so the new lines do not glue onto it and get skipped with it.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(QStringLiteral("inspect"), m_fileURL, errno);
    if (st.st_size > 0 && startsAsWholeArray(fd.get(), m_fileURL)) {
        // A line after a whole array would make the file unreadable: the file becomes lines
        // first, in one atomic rewrite that carries the new entries too.
        std::vector<ConversationTranscriptEntry> all = load();
        all.insert(all.end(), entries.begin(), entries.end());
        save(all);
        return;
    }
    if (st.st_size > 0) {
        char last = '\n';
        const ssize_t n = ::pread(fd.get(), &last, 1, st.st_size - 1);
        if (n < 0) throw FileError(QStringLiteral("read"), m_fileURL, errno);
        if (n == 1 && last != '\n') bytes.prepend('\n');
    }
    writeAll(fd.get(), bytes.constData(), bytes.size(), m_fileURL);
}

void ConversationTranscriptStorage::append(const ConversationTranscriptEntry& entry) { append(std::vector{entry}); }

void ConversationTranscriptStorage::clear() {
    if (::unlink(native(m_fileURL).constData()) != 0) {
        if (errno == ENOENT) return;
        throw FileError(QStringLiteral("remove"), m_fileURL, errno);
    }
    m_hasPreparedFile = false;
}

void ConversationTranscriptStorage::synchronize() {
    const int rawFd = ::open(native(m_fileURL).constData(), O_WRONLY | O_CLOEXEC);
    if (rawFd < 0) {
        if (errno == ENOENT) return;
        throw FileError(QStringLiteral("open"), m_fileURL, errno);
    }
    const FileDescriptor fd(rawFd);
    if (::fsync(fd.get()) != 0) throw FileError(QStringLiteral("flush"), m_fileURL, errno);
}

void ConversationTranscriptStorage::prepareDirectory() {
    const QString folder = QFileInfo(m_fileURL).absolutePath();
    if (m_hasPreparedDirectory && QFileInfo(folder).isDir()) return;
    m_hasPreparedDirectory = false;
    AtomicFile::ensurePrivateDirectory(folder);
    m_hasPreparedDirectory = true;
}

QString ConversationTranscriptStorage::applicationSupportDirectory() {
    if (Paths::applicationSupportDirectory().isEmpty()) return QDir(Paths::temporaryDirectory()).filePath(QStringLiteral("Ombrelo"));
    return Paths::dataRoot();
}

QString ConversationTranscriptStorage::defaultFileURL() {
    return QDir(applicationSupportDirectory()).filePath(QStringLiteral("conversation-transcript.jsonl"));
}

QString ConversationTranscriptStorage::profileFileURL(const QUuid& profileID) {
    return QDir(applicationSupportDirectory())
        .filePath(QStringLiteral("conversation-history/") + Json::uuidPathString(profileID) + QStringLiteral(".jsonl"));
}

ConversationTranscriptStorage::LegacyHistoryMigrationResult ConversationTranscriptStorage::migrateLegacyHistoryIfNeeded(
    const QUuid& profileID) {
    return migrateLegacyHistoryIfNeeded(defaultFileURL(), profileFileURL(profileID));
}

ConversationTranscriptStorage::LegacyHistoryMigrationResult ConversationTranscriptStorage::migrateLegacyHistoryIfNeeded(
    const QString& legacyFileURL, const QString& profileFileURL) {
    struct stat st {};
    if (::lstat(native(legacyFileURL).constData(), &st) != 0) {
        if (errno == ENOENT) return LegacyHistoryMigrationResult::noLegacyHistory;
        throw FileError(QStringLiteral("inspect"), legacyFileURL, errno);
    }
    if (::lstat(native(profileFileURL).constData(), &st) == 0) return LegacyHistoryMigrationResult::profileHistoryAlreadyExists;
    if (errno != ENOENT) throw FileError(QStringLiteral("inspect"), profileFileURL, errno);

    AtomicFile::ensurePrivateDirectory(QFileInfo(profileFileURL).absolutePath());
    // Never replace a profile history that appeared meanwhile.
    if (::renameat2(AT_FDCWD, native(legacyFileURL).constData(), AT_FDCWD, native(profileFileURL).constData(),
                    RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return LegacyHistoryMigrationResult::profileHistoryAlreadyExists;
        if (errno != EINVAL && errno != ENOSYS) throw FileError(QStringLiteral("move"), legacyFileURL, errno);
        // The file system cannot refuse to replace; the check above has to do.
        if (::rename(native(legacyFileURL).constData(), native(profileFileURL).constData()) != 0)
            throw FileError(QStringLiteral("move"), legacyFileURL, errno);
    }
    if (::chmod(native(profileFileURL).constData(), AtomicFile::kPrivateFileMode) != 0)
        throw FileError(QStringLiteral("protect"), profileFileURL, errno);
    return LegacyHistoryMigrationResult::migrated;
}

void ConversationTranscriptStorage::removeProfileHistory(const QUuid& profileID) {
    const QString path = profileFileURL(profileID);
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT) throw FileError(QStringLiteral("remove"), path, errno);
}

} // namespace ombrelo
