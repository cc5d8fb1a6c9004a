/*
 * Finds installed applications from desktop entry files and lists a user's running processes from
 * a /proc-like tree. scan() walks the folders it is given, and readEntry() turns each file into an
 * entry by parsing its main group, splitting its Exec value and looking up the program. The result
 * depends on folder order: applicationFolders() puts the most important last, and scan() lets
 * later folders win. Values are unescaped once while the file is parsed, and execArguments() then
 * handles the separate quoting layer of Exec. No state is kept between calls, so each one reads
 * the disk afresh.
 */
#include "Platform/Workspace/DesktopApplications.h"

#include "OmbreloCore/Foundation/ExecutableSearch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <map>
#include <sys/stat.h>

namespace ombrelo::DesktopApplications {

namespace {

// Resolves the escapes common to all string values. An unknown escape keeps its backslash, which
// Exec relies on: \" passes through unchanged for execArguments() to resolve, and four backslashes
// become two here and one there when inside quotes. A lone backslash at the end is kept too.
QString desktopEntryUnescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += QLatin1Char('\\'); out += next; break;
        }
    }
    return out;
}

// The keys of the "Desktop Entry" group (localised variants left out).
std::map<QString, QString> desktopEntryGroup(const QString& path) {
    std::map<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    // An oversized file gives no keys, just like an unreadable one, so readEntry() finds no Type
    // and rejects it.
    if (file.size() > 1024 * 1024) return keys;
    QTextStream stream(&file);
    bool inGroup = false;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any header after the wanted group ends the reading, so keys of later groups, such as
            // the Exec of an action, can't mix with the main ones.
            if (inGroup) break;
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign and those with nothing before it.
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        if (key.contains(QLatin1Char('['))) continue;
        // The first of duplicate keys counts. Trimming comes before unescaping, so that a space
        // written as \s at either end of a value survives.
        if (!keys.count(key)) keys[key] = desktopEntryUnescape(line.mid(equals + 1).trimmed());
    }
    return keys;
}

// A missing key gives an empty string, so callers treat absent and empty values alike.
QString entryValue(const std::map<QString, QString>& keys, const char* key) {
    auto found = keys.find(QString::fromLatin1(key));
    return found == keys.end() ? QString() : found->second;
}

} // namespace

QStringList applicationFolders() {
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders;
    const QStringList system = dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Walked backwards because the variable lists the most important folder first: /a:/b gives
    // /b/applications, then /a/applications, and the user's folder follows.
    for (auto it = system.crbegin(); it != system.crend(); ++it) folders << QDir(*it).filePath(QStringLiteral("applications"));
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = QDir::home().filePath(QStringLiteral(".local/share"));
    folders << QDir(dataHome).filePath(QStringLiteral("applications"));
    return folders;
}

// Splits by hand in one pass. For example, app "a b" %U gives app and a b: the quotes keep the
// space, and %U adds nothing, not even an empty argument.
std::optional<QStringList> execArguments(const QString& exec, const QString& name, const QString& icon, const QString& path) {
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument, which must be kept, from mere spacing, since current is
    // empty in both cases.
    bool hasArgument = false;
    const auto finish = [&] {
        if (hasArgument) arguments << current;
        current.clear();
        hasArgument = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // Closing a quote does not end the argument: a"b c"d becomes the single argument
                // ab cd.
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                current += exec.at(++i);
            } else {
                current += c;
            }
            // Within quotes, spaces and percent signs are plain text, so field codes are filled
            // only outside them.
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;
            hasArgument = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            finish();
        } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
            const QChar code = exec.at(++i);
            switch (code.unicode()) {
            case '%': current += QLatin1Char('%'); hasArgument = true; break;
            // Added to the current argument without splitting again, so a name with spaces stays
            // one argument.
            case 'c': current += name; hasArgument = true; break;
            case 'k': current += path; hasArgument = true; break;
            case 'i':
                if (!icon.isEmpty()) {
                    // The icon option takes two arguments of its own, so whatever was gathered
                    // before it is closed first.
                    finish();
                    arguments << QStringLiteral("--icon") << icon;
                }
                break;
            default: break; // files, URLs and deprecated codes: nothing is handed over
            }
        } else {
            current += c;
            hasArgument = true;
        }
    }
    if (inQuotes) return std::nullopt;
    finish();
    if (arguments.isEmpty()) return std::nullopt;
    return arguments;
}

std::optional<DesktopApplicationEntry> readEntry(const QString& path, const QString& identifier, const QString& searchPath) {
    const std::map<QString, QString> keys = desktopEntryGroup(path);
    if (entryValue(keys, "Type") != QLatin1String("Application")) return std::nullopt;
    if (entryValue(keys, "Hidden") == QLatin1String("true")) return std::nullopt;
    const QString tryExec = entryValue(keys, "TryExec");
    // An empty TryExec sets no condition; one that can't be found rejects the entry before Exec is
    // looked at.
    if (!tryExec.isEmpty() && ExecutableSearch::find(tryExec, searchPath).isEmpty()) return std::nullopt;
    DesktopApplicationEntry entry;
    entry.identifier = identifier;
    entry.name = entryValue(keys, "Name");
    entry.path = path;
    entry.iconName = entryValue(keys, "Icon");
    // An Exec that can't be split doesn't reject the entry: it is returned with an empty command,
    // and its executable may still come from TryExec below.
    if (std::optional<QStringList> command = execArguments(entryValue(keys, "Exec"), entry.name, entry.iconName, path)) {
        entry.command = *command;
        entry.executablePath = ExecutableSearch::find(command->front(), searchPath);
    }
    if (entry.executablePath.isEmpty() && !tryExec.isEmpty()) entry.executablePath = ExecutableSearch::find(tryExec, searchPath);
    return entry;
}

std::vector<DesktopApplicationEntry> scan(const QStringList& folders, const QString& searchPath) {
    // The map sorts by identifier, so this list keeps the order in which identifiers were first
    // met; a replaced entry keeps its original place.
    std::vector<QString> order;
    std::map<QString, std::optional<DesktopApplicationEntry>> byIdentifier;
    for (const QString& folder : folders) {
        const QDir root(folder);
        if (!root.exists()) continue;
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext()) paths << files.next();
        // Directory iteration has no set order. Sorting makes the result repeatable, also when two
        // files share an identifier: a-b.desktop sorts before a/b.desktop, so the latter wins.
        paths.sort();
        for (const QString& path : paths) {
            QString identifier = root.relativeFilePath(path);
            identifier.chop(8); // ".desktop"
            // Subfolders become part of the identifier: kde/foo.desktop under the folder gives
            // kde-foo.
            identifier.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (!byIdentifier.count(identifier)) order.push_back(identifier);
            // A more important folder's entry replaces the other, even a hidden one (which removes it).
            byIdentifier[identifier] = readEntry(path, identifier, searchPath);
        }
    }
    std::vector<DesktopApplicationEntry> entries;
    // Identifiers whose last file read gave nothing are still in the list and are passed over
    // here.
    for (const QString& identifier : order)
        if (const auto& entry = byIdentifier[identifier]) entries.push_back(*entry);
    return entries;
}

std::vector<RunningApplication> runningProcesses(const QString& procRoot, uint userIdentifier) {
    std::vector<RunningApplication> processes;
    const QDir root(procRoot);
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool numeric = false;
        const qint32 pid = name.toInt(&numeric);
        // Process folders are named by number; others, such as sys or net, are skipped.
        if (!numeric || pid <= 0) continue;
        const QString folder = root.filePath(name);
        struct stat info {};
        // The folder's owner stands for the process's user. A process that ended since the listing
        // makes stat fail and is skipped.
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != userIdentifier) continue;
        RunningApplication process;
        process.processIdentifier = pid;
        process.executablePath = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
        // Linux adds this suffix to the link target once the program file is removed or replaced,
        // as in an update; the 10 characters are cut to get the path back.
        if (process.executablePath.endsWith(QLatin1String(" (deleted)"))) process.executablePath.chop(10);
        QFile environment(folder + QStringLiteral("/environ"));
        if (environment.open(QIODevice::ReadOnly)) {
            // The read is capped, so a variable beyond the first 256 KiB goes unseen. If the file
            // can't be opened, the process is still listed, without an identifier.
            const QByteArray all = environment.read(256 * 1024);
            for (const QByteArray& variable : all.split('\0')) {
                if (!variable.startsWith("GIO_LAUNCHED_DESKTOP_FILE=")) continue;
                // The prefix is 26 characters long. From /usr/share/applications/foo.desktop the
                // file name is taken and the suffix cut, leaving foo. Child processes inherit the
                // variable, so several may report the same identifier.
                QString file = QFileInfo(QFile::decodeName(variable.mid(26))).fileName();
                if (file.endsWith(QLatin1String(".desktop"))) file.chop(8);
                process.desktopEntryIdentifier = file;
            }
        }
        processes.push_back(std::move(process));
    }
    return processes;
}

} // namespace ombrelo::DesktopApplications
