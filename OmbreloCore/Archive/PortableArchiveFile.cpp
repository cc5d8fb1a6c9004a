#include "OmbreloCore/Archive/PortableArchiveFile.h"

#include "OmbreloCore/Archive/AppConfigurationArchiveError.h"
#include "OmbreloCore/Foundation/AtomicFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo::PortableArchiveFile {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

[[noreturn]] void tooLarge() { throw AppConfigurationArchiveError::of(AppConfigurationArchiveError::Case::archiveTooLarge); }

} // namespace

QByteArray read(const QString& path) {
    // Non-blocking, so a pipe in the file's place cannot hold the open.
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw FileError(QStringLiteral("open"), path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(QStringLiteral("inspect"), path, errno);
    if (!S_ISREG(st.st_mode)) throw FileError(QStringLiteral("read"), path, EINVAL);
    if (st.st_size > maximumByteCount) tooLarge();
    QByteArray out;
    out.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(QStringLiteral("read"), path, errno);
        }
        if (n == 0) {
            // A file cut while it was read can hand over the zeroed pages the cut removed: only what
            // it still holds is its content.
            if (::fstat(fd.get(), &st) == 0 && st.st_size < out.size()) out.truncate(static_cast<qsizetype>(st.st_size));
            return out;
        }
        // A file that grew since it was measured is refused as soon as it passes the limit.
        if (out.size() + n > maximumByteCount) tooLarge();
        out.append(buffer, n);
    }
}

} // namespace ombrelo::PortableArchiveFile
