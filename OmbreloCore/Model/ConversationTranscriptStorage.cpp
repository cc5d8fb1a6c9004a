#include "OmbreloCore/Model/ConversationTranscriptStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo {

namespace {

constexpr qsizetype kChunkSize = 1 << 20; // one read of the file, and the buffer's first size
constexpr qint64 kMaximumGap = 16 * 1024;  // lines this close are read in one go, the gap with them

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

// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
qsizetype readAt(int fd, char* into, qsizetype count, qint64 offset, const QString& path) {
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, into + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(QStringLiteral("read"), path, errno);
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Reads a line's top-level "id" without decoding the line, walking its structure as the decoder
// would see it: one object, nested no deeper than Json::kMaxDepth. Answers the id when the object
// names it once, as a plain string; nothing otherwise (not such an object, an escaped key or id,
// an id named twice), and then only the decoder can tell.
class IdScanner {
public:
    IdScanner(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    std::optional<QUuid> scan() {
        skipSpace();
        if (m_p >= m_end || *m_p != '{') return std::nullopt;
        ++m_p;
        std::optional<QUuid> id;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
        } else {
            for (;;) {
                skipSpace();
                if (m_p >= m_end || *m_p != '"') return std::nullopt;
                const char* key = ++m_p;
                bool escaped = false;
                if (!skipString(&escaped) || escaped) return std::nullopt; // an escaped key might spell "id"
                const bool isID = m_p - 1 - key == 2 && key[0] == 'i' && key[1] == 'd';
                skipSpace();
                if (m_p >= m_end || *m_p != ':') return std::nullopt;
                ++m_p;
                skipSpace();
                if (isID) {
                    if (id || m_p >= m_end || *m_p != '"') return std::nullopt;
                    const char* value = ++m_p;
                    if (!skipString(&escaped) || escaped) return std::nullopt;
                    id = uuid(value, m_p - 1 - value);
                    if (!id) return std::nullopt;
                } else if (!skipValue()) {
                    return std::nullopt;
                }
                skipSpace();
                if (m_p >= m_end) return std::nullopt;
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != '}') return std::nullopt;
                ++m_p;
                break;
            }
        }
        skipSpace();
        if (m_p != m_end) return std::nullopt;
        return id;
    }

private:
    void skipSpace() {
        while (m_p < m_end && isAsciiWhitespace(*m_p)) ++m_p;
    }

    // Just after an opening quote: moves past the closing one. `escaped` learns whether the
    // string held an escape.
    bool skipString(bool* escaped) {
        const char* const start = m_p;
        for (;;) {
            const auto* quote = static_cast<const char*>(std::memchr(m_p, '"', static_cast<size_t>(m_end - m_p)));
            if (!quote) return false;
            const char* slash = quote;
            while (slash > m_p && slash[-1] == '\\') --slash;
            m_p = quote + 1;
            if ((quote - slash) % 2 == 1) { // an escaped quote: the string goes on
                if (escaped) *escaped = true;
                continue;
            }
            if (escaped && !*escaped) *escaped = std::memchr(start, '\\', static_cast<size_t>(quote - start)) != nullptr;
            return true;
        }
    }

    // One member's value; containers are walked with a count of their nesting.
    bool skipValue() {
        if (m_p >= m_end) return false;
        if (*m_p == '"') {
            ++m_p;
            return skipString(nullptr);
        }
        if (*m_p == '{' || *m_p == '[') {
            int level = 0;
            while (m_p < m_end) {
                const char c = *m_p;
                if (c == '"') {
                    ++m_p;
                    if (!skipString(nullptr)) return false;
                    continue;
                }
                if (c == '{' || c == '[') {
                    if (1 + ++level > Json::kMaxDepth) return false;
                } else if ((c == '}' || c == ']') && --level == 0) {
                    ++m_p;
                    return true;
                }
                ++m_p;
            }
            return false;
        }
        const char* const start = m_p;
        while (m_p < m_end && *m_p != ',' && *m_p != '}' && *m_p != ']' && !isAsciiWhitespace(*m_p)) ++m_p;
        return m_p > start;
    }

    // As Json::parseUuid reads it: the plain 36-character form only.
    static std::optional<QUuid> uuid(const char* text, qsizetype size) {
        if (size != 36) return std::nullopt;
        const QUuid id = QUuid::fromString(QLatin1StringView(text, size));
        if (id.isNull() && std::memcmp(text, "00000000-0000-0000-0000-000000000000", 36) != 0) return std::nullopt;
        return id;
    }

    const char* m_p;
    const char* const m_end;
};

// A damaged line is skipped; the log says which (the folder names the session) and why.
void logSkippedLine(const QString& fileURL, qint64 offset, const QString& reason) {
    const QFileInfo file(fileURL);
    Log::warning(QStringLiteral("transcript_line_skipped"), {{QStringLiteral("folder"), QFileInfo(file.path()).fileName()},
                                                             {QStringLiteral("file"), file.fileName()},
                                                             {QStringLiteral("offset"), offset},
                                                             {QStringLiteral("reason"), reason}});
}

// The entry of one line, or none when the line is damaged (logged). `depthKnown`: its nesting was
// already found within bounds, so the parsed value is not walked again.
std::optional<ConversationTranscriptEntry> decodeLine(const char* data, qsizetype size, bool depthKnown, const QString& fileURL,
                                                      qint64 offset) {
    if (size == 0) return std::nullopt;
    try {
        const QByteArray bytes = QByteArray::fromRawData(data, size);
        return ConversationTranscriptEntry::fromJson(depthKnown ? Json::parseObjectWithinDepth(bytes) : Json::parseObject(bytes));
    } catch (const DecodingError& error) {
        logSkippedLine(fileURL, offset, describeError(error));
        return std::nullopt;
    }
}

// The entries of a file in the legacy whole-array form, of which `data` (at the buffer's start) is
// the beginning: read whole, and a damaged array fails the load.
std::vector<ConversationTranscriptEntry> readWholeArray(int fd, const char* data, qsizetype size, QByteArray& buffer, qint64 base,
                                                        const QString& fileURL) {
    QByteArray whole(data, size);
    for (qsizetype got; (got = readAt(fd, buffer.data(), buffer.size(), base + whole.size(), fileURL)) > 0;)
        whole.append(buffer.constData(), got);
    const QJsonDocument document = Json::parse(whole, std::max(whole.size(), Json::kDefaultMaxBytes));
    if (!document.isArray()) throw DecodingError::typeMismatch({}, QStringLiteral("Expected an array."));
    const QJsonArray items = document.array();
    std::vector<ConversationTranscriptEntry> entries;
    QHash<QUuid, std::size_t> index;
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto entry = ConversationTranscriptEntry::fromJson(items.at(i), QStringLiteral("[%1]").arg(i));
        const auto at = index.constFind(entry.id());
        if (at != index.constEnd()) {
            entries[at.value()] = std::move(entry);
        } else {
            index.insert(entry.id(), entries.size());
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

} // namespace

// What the first pass found: each id, in the order it first occurs, and its newest line.
struct ConversationTranscriptStorage::LineIndex {
    std::vector<QUuid> ids;
    std::vector<qint32> latestLines; // per id, its newest line
    QHash<QUuid, qint32> idIndex;
};

ConversationTranscriptStorage::ConversationTranscriptStorage(QString fileURL) : m_fileURL(std::move(fileURL)) {}

std::vector<ConversationTranscriptEntry> ConversationTranscriptStorage::load() {
    // No link followed and a pipe never waited on: only a regular file is read.
    const int rawFd = ::open(native(m_fileURL).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (rawFd < 0) {
        if (errno == ENOENT) return {};
        throw FileError(QStringLiteral("open"), m_fileURL, errno);
    }
    const FileDescriptor fd(rawFd);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(QStringLiteral("inspect"), m_fileURL, errno);
    if (!S_ISREG(st.st_mode)) throw FileError(QStringLiteral("read"), m_fileURL, EINVAL);
    if (m_readBuffer.size() < kChunkSize) m_readBuffer.resize(kChunkSize);

    LineIndex index;
    if (std::optional<std::vector<ConversationTranscriptEntry>> whole = indexLines(fd.get(), index)) return std::move(*whole);
    return readLatestEntries(fd.get(), index);
}

// First pass: every line's place in the file and its id; lines of one id chained newest first.
std::optional<std::vector<ConversationTranscriptEntry>> ConversationTranscriptStorage::indexLines(int fd, LineIndex& index) {
    QByteArray& buffer = m_readBuffer;
    m_lines.clear();
    qint64 base = 0;       // file offset of the buffer's first byte
    qsizetype filled = 0;  // bytes in the buffer
    bool started = false;  // the first non-white byte was seen
    for (;;) {
        if (filled == buffer.size()) buffer.resize(buffer.size() * 2); // a line longer than the buffer
        const qsizetype n = readAt(fd, buffer.data() + filled, buffer.size() - filled, base + filled, m_fileURL);
        const bool atEnd = n == 0;
        filled += n;
        const char* data = buffer.constData();
        if (!started) {
            qsizetype first = 0;
            while (first < filled && isAsciiWhitespace(data[first])) ++first;
            if (first == filled) {
                if (atEnd) return std::vector<ConversationTranscriptEntry>{}; // empty or only white space
                continue;
            }
            started = true;
            if (data[first] == '[') return readWholeArray(fd, data, filled, buffer, base, m_fileURL);
        }
        qsizetype start = 0;
        while (start < filled) {
            const auto* newline = static_cast<const char*>(std::memchr(data + start, '\n', static_cast<size_t>(filled - start)));
            if (!newline) break;
            const qsizetype end = newline - data;
            if (end > start) indexLine(data + start, end - start, base + start, index);
            start = end + 1;
        }
        if (atEnd) {
            // A last line without its line feed counts only when it is whole.
            if (start < filled) indexLine(data + start, filled - start, base + start, index);
            return std::nullopt;
        }
        if (start > 0) {
            std::memmove(buffer.data(), data + start, static_cast<size_t>(filled - start));
            filled -= start;
            base += start;
        }
    }
}

void ConversationTranscriptStorage::indexLine(const char* data, qsizetype length, qint64 offset, LineIndex& index) {
    std::optional<QUuid> id = IdScanner(data, data + length).scan();
    if (!id) {
        // Only the decoder can tell what this line is (its nesting then checked too).
        const auto entry = decodeLine(data, length, false, m_fileURL, offset);
        if (!entry) return;
        id = entry->id();
    }
    const auto line = static_cast<qint32>(m_lines.size());
    const auto found = index.idIndex.constFind(*id);
    if (found == index.idIndex.constEnd()) {
        index.idIndex.insert(*id, static_cast<qint32>(index.ids.size()));
        index.ids.push_back(*id);
        index.latestLines.push_back(line);
        m_lines.push_back({offset, static_cast<qint32>(length), -1});
    } else {
        m_lines.push_back({offset, static_cast<qint32>(length), index.latestLines[static_cast<size_t>(found.value())]});
        index.latestLines[static_cast<size_t>(found.value())] = line;
    }
}

// Second pass: the newest line of each id, read back in file order (neighbours in one read)
// and decoded; where it is damaged, the one before it.
std::vector<ConversationTranscriptEntry> ConversationTranscriptStorage::readLatestEntries(int fd, const LineIndex& index) {
    QByteArray& buffer = m_readBuffer;
    const std::vector<QUuid>& ids = index.ids;
    std::vector<std::optional<ConversationTranscriptEntry>> chosen(ids.size());
    std::vector<std::pair<qint32, qint32>> wanted; // line, id index
    wanted.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) wanted.emplace_back(index.latestLines[i], static_cast<qint32>(i));
    while (!wanted.empty()) {
        std::sort(wanted.begin(), wanted.end());
        std::vector<std::pair<qint32, qint32>> earlier;
        for (size_t i = 0; i < wanted.size();) {
            const LineRecord& first = m_lines[static_cast<size_t>(wanted[i].first)];
            const qint64 rangeStart = first.offset;
            qint64 rangeEnd = first.offset + first.length;
            size_t last = i;
            while (last + 1 < wanted.size()) {
                const LineRecord& next = m_lines[static_cast<size_t>(wanted[last + 1].first)];
                if (next.offset - rangeEnd > kMaximumGap || next.offset + next.length - rangeStart > buffer.size()) break;
                rangeEnd = next.offset + next.length;
                ++last;
            }
            if (rangeEnd - rangeStart > buffer.size()) buffer.resize(static_cast<qsizetype>(rangeEnd - rangeStart));
            const qsizetype got = readAt(fd, buffer.data(), static_cast<qsizetype>(rangeEnd - rangeStart), rangeStart, m_fileURL);
            for (size_t k = i; k <= last; ++k) {
                const auto [line, idIndexOfLine] = wanted[k];
                const LineRecord& record = m_lines[static_cast<size_t>(line)];
                const qint64 at = record.offset - rangeStart;
                std::optional<ConversationTranscriptEntry> entry;
                // A file cut short since the first pass leaves the line damaged.
                if (at + record.length <= got) entry = decodeLine(buffer.constData() + at, record.length, true, m_fileURL, record.offset);
                else logSkippedLine(m_fileURL, record.offset, QStringLiteral("The file became shorter while it was read."));
                if (entry && entry->id() == ids[static_cast<size_t>(idIndexOfLine)]) {
                    chosen[static_cast<size_t>(idIndexOfLine)] = std::move(entry);
                } else if (record.previous >= 0) {
                    earlier.emplace_back(record.previous, idIndexOfLine);
                }
            }
            i = last + 1;
        }
        wanted.swap(earlier);
    }
    std::vector<ConversationTranscriptEntry> entries;
    entries.reserve(chosen.size());
    for (auto& entry : chosen)
        if (entry) entries.push_back(std::move(*entry));
    return entries;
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
