#pragma once

#include <QString>

namespace ombrelo {

// Which part of the latest full transcript of a recognition task is not committed yet, tolerant of
// revised capitalisation, punctuation and a few words. Answers empty text when no safe match exists.
namespace StreamingTranscriptDelta {
QString uncommittedText(const QString& transcript, const QString& committed);
}

} // namespace ombrelo
