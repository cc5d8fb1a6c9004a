#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace ombrelo {

// Runtime messages built in English with values spliced in, shown in the interface language:
// the message's shape is recognised by fixed beginnings and endings, its fixed part translated
// as a template, and the values put back (a value that is itself a message in turn).
class L10n {
public:
    L10n() = delete;

    // Cannot fail; a message of unknown shape comes back as it came.
    static QString userFacing(const QString& message);
    // Every template and sentence the rules look up: the keys a translation table should carry.
    static QStringList templateKeys();

private:
    // The text between a prefix and a suffix, compared character by character with canonically
    // equivalent sequences equal; none when the text lacks either or they overlap.
    static std::optional<QString> capture(const QString& text, QStringView prefix, QStringView suffix);
    static QString userFacing(const QString& message, int depth);
};

} // namespace ombrelo
