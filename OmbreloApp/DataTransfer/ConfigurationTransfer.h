#pragma once

#include "OmbreloApp/DataTransfer/DataTransferDialogs.h"
#include "OmbreloApp/DataTransfer/DataTransferHost.h"
#include "OmbreloCore/Desktop/SavePanel.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Outcomes/OutcomeTemplate.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class SerialExecutor;

// What a completed import hands back to the settings page, which applies it.
struct ImportedAppConfigurationPreferences {
    QString interfaceLanguage; // as the file has it, possibly a language this build does not know
    std::optional<OutcomeTemplateLibrary> outcomeTemplates;

    friend bool operator==(const ImportedAppConfigurationPreferences&, const ImportedAppConfigurationPreferences&) = default;
};

// The export of the user's data to one portable file and its import back. Both start and end on the
// main thread; reading, sealing, opening, decoding and writing run on the transfer's own worker.
// The two are kept apart from each other and from a running conversation by the host's busy state.
class ConfigurationTransfer {
public:
    struct Dependencies {
        std::shared_ptr<DataTransferHost> host;
        std::shared_ptr<SavePanel> panel;
        std::shared_ptr<DataTransferDialogs> dialogs;
        std::shared_ptr<Clock> clock = Clock::system();
    };

    explicit ConfigurationTransfer(Dependencies dependencies);
    ~ConfigurationTransfer();

    // True only when the file was written.
    QCoro::Task<bool> exportAppConfiguration(QString interfaceLanguage, bool includeConversationSessions, bool encryptWithPassword,
                                             std::optional<OutcomeTemplateLibrary> outcomeTemplates);
    // None when refused, cancelled or failed before the live state was replaced.
    QCoro::Task<std::optional<ImportedAppConfigurationPreferences>> importAppConfiguration(OutcomeTemplateLibrary currentOutcomeTemplates);

    // "OmbriAI-Settings-" or "OmbriAI-Data-", the local time as yyyy-MM-dd-HHmmss, ".ombriai",
    // ".encrypted" when protected, ".json".
    static QString proposedExportFileName(const QDateTime& now, bool includesSessions, bool encrypted);
    static QString exportFileTimestamp(const QDateTime& now);

private:
    Dependencies m_deps;
    std::shared_ptr<SerialExecutor> m_worker;
};

} // namespace ombrelo
