#pragma once

#include "OmbreloApp/Ui/Captions/ConversationOverlayState.h"
#include "OmbreloApp/Ui/Window/ButtonView.h"
#include "OmbreloApp/Ui/Workspace/TranscriptPresenters.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace ombrelo {

class AppLanguage;
class InterfaceLanguageManager;

// How the panel names things: a fixed English text in the interface language, and a spoken
// language by its name in the interface language.
struct CaptionsOverlayLanguage {
    std::function<QString(const QString&)> localized;
    std::function<QString(const AppLanguage&)> languageName;

    static CaptionsOverlayLanguage of(const InterfaceLanguageManager& manager);
};

struct CaptionTranslationView {
    enum class Kind { none, pending, failed, completed };
    Kind kind = Kind::none;
    QString label;        // "Translating…" or "Translation unavailable"
    QString symbol;
    QString languageName; // completed only
    QString text;         // completed only
    friend bool operator==(const CaptionTranslationView&, const CaptionTranslationView&) = default;
};

struct CaptionRowView {
    QUuid id;
    bool isLocal = false;
    QString speakerTitle;
    QString languageName;
    QString originalText;
    CaptionTranslationView translation;
    std::optional<ButtonView> getSuggestion; // only on captions that offer a suggestion by hand
    QString getSuggestionHint;
    friend bool operator==(const CaptionRowView&, const CaptionRowView&) = default;
};

// Everything the panel shows, in the interface language.
struct CaptionsOverlayView {
    QString title;
    QString statusText;
    bool isLive = false;
    std::optional<QString> onRequestBadge; // "Suggestions on request" while automatic suggestions are off
    ConversationOverlayPosition selectedPosition = ConversationOverlayPosition::right;
    ButtonView dockLeft;
    ButtonView dockRight;
    ButtonView close;

    bool showsEmptyState = false;
    QString emptyTitle;
    QString emptyCaption;

    std::vector<CaptionRowView> captions;
    std::optional<QString> loadingRouteLine; // the loading card, while a suggestion is prepared
    QString loadingTitle;
    std::optional<SuggestionCardView> suggestion; // the workspace's card, drawn dark here

    friend bool operator==(const CaptionsOverlayView&, const CaptionsOverlayView&) = default;
};

namespace CaptionsOverlayPresenter {

CaptionsOverlayView present(const ConversationOverlaySnapshot& state, const CaptionsOverlayLanguage& language);

} // namespace CaptionsOverlayPresenter

} // namespace ombrelo
