#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

namespace ombrelo {

// One line per event: "event=<name> key=value ...". Values with blanks or quotes are quoted.
// Lines go to the installed backend (the program's composition root installs the journal),
// to stderr when none is installed, or only to a capture sink when one is set.
namespace Log {

// Syslog priorities, so that "journalctl -p err" finds errors.
enum class Priority { error = 3, warning = 4, notice = 5, info = 6, debug = 7 };

struct Field {
    QString key;
    QString value;
    Field(QString k, QString v) : key(std::move(k)), value(std::move(v)) {}
    Field(QString k, const char* v) : key(std::move(k)), value(QString::fromUtf8(v)) {}
    Field(QString k, bool v) : key(std::move(k)), value(v ? QStringLiteral("true") : QStringLiteral("false")) {}
    template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N> && !std::is_same_v<N, bool>>>
    Field(QString k, N v) : key(std::move(k)), value(QString::number(v)) {}
};

QString format(const QString& event, std::initializer_list<Field> fields);
void event(const QString& event, std::initializer_list<Field> fields = {}, Priority priority = Priority::info);
inline void warning(const QString& name, std::initializer_list<Field> fields = {}) { event(name, fields, Priority::warning); }
inline void error(const QString& name, std::initializer_list<Field> fields = {}) { event(name, fields, Priority::error); }
void line(const QString& text, Priority priority = Priority::info); // an already formatted line

// Where lines go in a program: stderr plus the journal, say. Receives the identifier set below.
using Backend = std::function<void(Priority priority, const QString& identifier, const QString& line)>;
void setBackend(Backend backend); // nullptr restores plain stderr
void setIdentifier(const QString& identifier); // the journal's SYSLOG_IDENTIFIER

// Tests capture lines here; while set, nothing reaches the backend.
using Sink = std::function<void(const QString& line)>;
void setSink(Sink sink); // nullptr restores the backend

} // namespace Log

} // namespace ombrelo
