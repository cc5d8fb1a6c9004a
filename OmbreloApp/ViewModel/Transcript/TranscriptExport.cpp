/*
 * Writes the transcript shown to a CSV file that the user picks, and reports the outcome in the
 * status line. It reads the shared state and changes nothing there but the status.
 */
#include "OmbreloApp/ViewModel/Transcript/TranscriptExport.h"

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/ExportFileWriter.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationTranscriptCSVExporter.h"

#include <QFileInfo>

namespace ombrelo {

QString TranscriptExport::proposedFileName() const {
    // Local time to the second, as in 2024-03-09-140507, so names sort by date and contain no
    // colons.
    const QString timestamp = m_context.services.clock->now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    return QStringLiteral("OmbriAI-Conversation-") + timestamp + QStringLiteral(".csv");
}

void TranscriptExport::exportConversationTranscript() {
    ViewModelState& s = m_context.state;
    // Tested before the empty check, since a transcript still loading may be empty only for the
    // moment.
    if (s.transcript.isConversationTranscriptLoading()) {
        s.setStatus(StatusColor::orange, QStringLiteral("Wait for the saved conversation to finish loading before exporting it."));
        return;
    }
    if (!s.setup.isConversationHistoryEnabled() || s.transcript.conversationTranscript().empty()) {
        s.setStatus(StatusColor::orange, QStringLiteral("There is no conversation to export."));
        return;
    }
    const auto& choose = m_context.services.chooseExportFile;
    // Without a chooser the result is the same as a cancelled choice: no file and no message.
    const std::optional<QString> path = choose ? choose(proposedFileName()) : std::nullopt;
    if (!path || path->isEmpty()) return;
    // Replaces a chosen file whole, or leaves it as it was. The folder is the user's: its mode stays.
    const QByteArray bytes = Text::utf8(ConversationTranscriptCSVExporter::csv(s.transcript.conversationTranscript()));
    try {
        ExportFileWriter::write(*path, bytes, ExportFileWriter::Access::userDefault);
    } catch (const std::exception& error) {
        s.setStatus(StatusColor::red, QStringLiteral("Could not export conversation: ") + describeError(error));
        return;
    }
    // Shows the file name without its folder.
    s.setStatus(StatusColor::green, QStringLiteral("Conversation exported to ") + QFileInfo(*path).fileName() + u'.');
}

} // namespace ombrelo
