/*
 * Formats events as key=value text and writes them under one mutex, which also guards the sink and
 * the identifier. An event passes through format into line, which hands it to the sink alone if
 * one is set.
 */
#include "Platform/Foundation/Log.h"

#include <QMutex>
#include <cstdio>
#include <systemd/sd-journal.h>

namespace ombrelo::Log {

namespace {

QMutex mutex;
Sink sink;
QByteArray identifier = "ombriai";

// An empty value becomes "" and say "hi" becomes "say \"hi\"". A line feed is written as a
// backslash and an n, so it does not split the line.
QString quoted(const QString& value) {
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

void line(const QString& text) {
    // The sink runs with this non-recursive mutex held, so it must not log through here or replace
    // itself; that would deadlock.
    QMutexLocker lock(&mutex);
    if (sink) {
        sink(text);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
    // Quietly nothing when there is no journal.
    sd_journal_send("MESSAGE=%s", utf8.constData(), "SYSLOG_IDENTIFIER=%s", identifier.constData(), "PRIORITY=6", nullptr);
}

void event(const QString& name, std::initializer_list<Field> fields) { line(format(name, fields)); }

void setIdentifier(const QString& value) {
    QMutexLocker lock(&mutex);
    identifier = value.toUtf8();
}

void setSink(Sink value) {
    QMutexLocker lock(&mutex);
    sink = std::move(value);
}

} // namespace ombrelo::Log
