/*
 * Turns events into single text lines and passes each line to one destination. Formatting touches
 * no shared state; delivery and the setters share one mutex, so a destination is swapped between
 * lines, not during one.
 */
#include "OmbreloCore/Foundation/Log.h"

#include <QMutex>
#include <cstdio>

namespace ombrelo::Log {

namespace {

// Not recursive, and held while the sink or backend runs: a callback that logs or calls a setter
// here would deadlock.
QMutex logMutex;
Sink sink;
Backend backend;
QString identifier = QStringLiteral("ombriai");

QString quoted(const QString& value) {
    // An empty value is quoted too, giving key="" rather than a bare key=.
    bool needs = value.isEmpty();
    for (QChar c : value) {
        if (c.isSpace() || c == u'"' || c == u'=' || c == u'\\') {
            needs = true;
            break;
        }
    }
    if (!needs) return value;
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        // Escaping keeps the closing quote unambiguous: say "hi" becomes "say \"hi\"".
        if (c == u'"' || c == u'\\') out += u'\\';
        if (c == u'\n') {
            out += QStringLiteral("\\n");
            continue;
        }
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace

QString format(const QString& name, std::initializer_list<Field> fields) {
    QString out = QStringLiteral("event=") + name;
    for (const Field& f : fields) out += u' ' + f.key + u'=' + quoted(f.value);
    return out;
}

void line(const QString& text, Priority priority) {
    QMutexLocker lock(&logMutex);
    if (sink) {
        sink(text);
        return;
    }
    if (backend) {
        backend(priority, identifier, text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void event(const QString& name, std::initializer_list<Field> fields, Priority priority) { line(format(name, fields), priority); }

void setIdentifier(const QString& value) {
    QMutexLocker lock(&logMutex);
    identifier = value;
}

void setBackend(Backend value) {
    QMutexLocker lock(&logMutex);
    backend = std::move(value);
}

void setSink(Sink value) {
    QMutexLocker lock(&logMutex);
    sink = std::move(value);
}

} // namespace ombrelo::Log
