#pragma once

#include "OmbreloCore/Sessions/ConversationSessionList.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace ombrelo {

// The saved sessions' index as this program writes it, read straight from its bytes into rows. The
// general reader builds a JSON tree of the whole file first, then a row from each of its objects:
// at ten thousand sessions that was most of a start's wait for the library.
//
// It takes only what it reads exactly as the general reader would: the two keys of the document,
// the row's keys each at most once, strings without an escaped surrogate, whole numbers without a
// fraction or an exponent. Anything else (a key a later version added, a malformed file) is left to
// the general reader (nullopt), which reads it or names what is wrong.
namespace SessionIndexReader {

struct Document {
    qint64 schemaVersion = 0;
    ConversationSessionList sessions;
};

std::optional<Document> read(const QByteArray& bytes);

} // namespace SessionIndexReader

} // namespace ombrelo
