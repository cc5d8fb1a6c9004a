#pragma once

#include "OmbreloApp/ViewModel/ViewModelContext.h"

namespace ombrelo {

// Saves the transcript shown as a CSV file where the user chooses. Main thread; the choice is
// modal and the file is written before it returns.
class TranscriptExport {
public:
    explicit TranscriptExport(ViewModelContext& context) : m_context(context) {}

    void exportConversationTranscript();
    // "OmbriAI-Conversation-" and the local time of the export, ".csv".
    QString proposedFileName() const;

private:
    ViewModelContext& m_context;
};

} // namespace ombrelo
