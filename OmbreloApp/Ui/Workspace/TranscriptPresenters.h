#pragma once

#include "OmbreloApp/Ui/Window/ButtonView.h"
#include "OmbreloCore/Backend/ReplySuggestion.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionMarkerKind.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// A set of marker kinds, one bit per kind.
using MarkerKindSet = std::uint8_t;
constexpr MarkerKindSet markerKindBit(ConversationSessionMarkerKind kind) { return static_cast<MarkerKindSet>(1u << static_cast<int>(kind)); }

// Which editor of a bubble is open.
enum class BubbleEditor : std::uint8_t { none, correcting, labelling };

struct BubbleInput {
    bool showsSuggestionAction = false;
    bool canRequestSuggestion = false;
    bool isSearchFocused = false;
    MarkerKindSet markedKinds = 0;
    bool canMark = false;
    bool canCorrect = false;
    BubbleEditor editor = BubbleEditor::none;
};

enum class BubbleTranslationForm { hidden, completed, pending, failed };

struct BubbleView {
    bool isLocal = false;
    QString speakerName;
    QString timeText;
    QString originalText;
    QString originalLanguageName;
    std::optional<QString> correctedBadge;
    BubbleTranslationForm translation = BubbleTranslationForm::hidden;
    QString translationText; // the translation, or the pending / failed line
    QString translationLanguageName;
    QString translationSymbol;           // for pending and failed
    QString translationAccessibleLabel; // for pending and failed
    bool showsMarkerMenu = false;
    QString markerSymbol;
    struct MarkerItem {
        ConversationSessionMarkerKind kind;
        QString title;
        bool isChecked = false;
    };
    std::vector<MarkerItem> markerItems;
    bool showsLabelButton = false;
    bool showsCorrectButton = false;
    std::optional<ButtonView> suggestionButton;
    QString suggestionHint;
    BubbleEditor editor = BubbleEditor::none;
    bool showsUsePartner = false; // in the label editor
    bool isSearchFocused = false;
    QString accessibleText; // what a screen reader reads for the row
};

BubbleView presentBubble(const ConversationTranscriptEntry& entry, const BubbleInput& input, const InterfaceLanguageManager& language);

struct LoadingCardView {
    QString title;
    QString routeLine;
};
LoadingCardView presentLoadingCard(const std::optional<ReplySuggestionRoute>& route, const InterfaceLanguageManager& language);

struct SuggestionCardInput {
    bool isUsed = false;
    bool showsSpeakAction = false;
    bool canSpeak = false;
    bool isSpeaking = false;
};

// The suggested-reply card, drawn by the workspace's transcript and by the floating captions panel.
struct SuggestionCardView {
    QString header;
    QString headerSymbol;
    ButtonView dismissButton;
    struct Block {
        QString title;
        QString language; // verbatim; empty shows no tag
        QString text;
        friend bool operator==(const Block&, const Block&) = default;
    };
    Block local;
    std::optional<Block> partner;
    struct Source {
        QString title;
        QUrl destination;
        QString toolTip;
        friend bool operator==(const Source&, const Source&) = default;
    };
    QString sourcesTitle;
    std::vector<Source> sources; // only those that can be opened
    std::optional<ButtonView> speakButton;
    QString accessibleName;
    friend bool operator==(const SuggestionCardView&, const SuggestionCardView&) = default;
};
SuggestionCardView presentSuggestionCard(const ReplySuggestion& suggestion, const SuggestionCardInput& input,
                                         const InterfaceLanguageManager& language);
SuggestionCardView presentSuggestionCard(const ReplySuggestion& suggestion, const SuggestionCardInput& input,
                                         const std::function<QString(const QString&)>& localized);

} // namespace ombrelo
