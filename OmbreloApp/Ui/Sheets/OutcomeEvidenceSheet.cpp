#include "OmbreloApp/Ui/Sheets/OutcomeEvidenceSheet.h"

namespace ombrelo {

OutcomeEvidenceSheet::OutcomeEvidenceSheet(ConversationTranscriptEntry, const SheetEnvironment& environment, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Transcript evidence"), environment.interfaceLanguage, environment.dismiss, parent) {}

} // namespace ombrelo
