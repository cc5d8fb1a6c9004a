#pragma once

#include "OmbreloCore/Model/ConversationTranscriptEntry.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace ombrelo {

// A transcript as CSV text for a spreadsheet: UTF-8 byte-order mark, a header, one row per
// entry in the given order. Builds text only.
class ConversationTranscriptCSVExporter {
public:
    ConversationTranscriptCSVExporter() = delete;

    static const QStringList& header();
    static QString csv(const std::vector<ConversationTranscriptEntry>& entries);

    // Free text that a spreadsheet would read as a formula gets a leading apostrophe.
    static QString spreadsheetSafe(const QString& text);
};

} // namespace ombrelo
