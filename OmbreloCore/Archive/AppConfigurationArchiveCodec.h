#pragma once

#include "OmbreloCore/Archive/AppConfigurationArchive.h"

#include <QByteArray>

namespace ombrelo {

// The archive document as the bytes of an export file, and back. Stateless.
//
// Every date is written as UTC ISO-8601 with milliseconds and read with or without them: the records a
// session carries (and the outcomes inside its saved outputs) keep milliseconds, and the session checks
// compare times to 0.01 s, so whole seconds would make an export that its own import refuses.
namespace AppConfigurationArchiveCodec {

constexpr qsizetype maximumConfigurationArchiveByteCount = 2'097'152; // a document without sessions
constexpr qsizetype maximumSessionArchiveByteCount = 67'108'864;      // any document
constexpr qsizetype maximumArchiveByteCount = maximumConfigurationArchiveByteCount;

// Normalises the template library, validates the document and writes it pretty-printed with sorted keys
// and "/" unescaped. Throws AppConfigurationArchiveError (archiveTooLarge past the limit, no output).
QByteArray encode(const AppConfigurationArchive& archive);
// Refuses more than 64 MiB before parsing, then parses strictly (depth cap, duplicate keys refused),
// checks the 2 MiB limit of a document without sessions, validates, and returns the document with its
// template library normalised. Throws AppConfigurationArchiveError or DecodingError (naming the key path).
AppConfigurationArchive decode(const QByteArray& bytes);

} // namespace AppConfigurationArchiveCodec

} // namespace ombrelo
