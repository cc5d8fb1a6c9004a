#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

namespace ombrelo {

// One line per event: "event=<name> key=value ...". Values with blanks or quotes are quoted.
// Lines go to stderr and the journal, or only to a capture sink when one is set.
namespace Log {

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
void event(const QString& event, std::initializer_list<Field> fields = {});
void line(const QString& text); // an already formatted line

void setIdentifier(const QString& identifier); // the journal's SYSLOG_IDENTIFIER
using Sink = std::function<void(const QString& line)>;
void setSink(Sink sink); // nullptr restores stderr and the journal

} // namespace Log

} // namespace ombrelo
