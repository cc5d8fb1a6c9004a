#pragma once

#include "OmbreloApp/Ui/Captions/CaptionsOverlayPresenter.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QFrame>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ombrelo {

class ProgressButton;

// Colours of the panel, shared by its parts. The panel is dark over any application and on every
// desktop: the window's roles (with the desktop's accent) made to read on its dark surface.
namespace CaptionsPalette {
QPalette panel();
// The panel's surface, translucent.
QColor surface();
// A role's text colour on the panel, and its light wash, as style sheet colours.
QString role(SemanticRole role, double opacity = 1.0);
QString tint(SemanticRole role, double strength);
QString white(double opacity);
} // namespace CaptionsPalette

// One caption: "You" at the trailing edge, "Partner" at the leading edge, each leaving the message
// lane free on its other side; the recognised words, their translation and, where the user may
// ask for one, "Get suggestion". A row is reused for whichever entry it shows next.
class CaptionBubble final : public QWidget {
    Q_OBJECT
public:
    CaptionBubble(int messageLaneInset, std::function<void(const QUuid&)> requestSuggestion, QWidget* parent = nullptr);
    void apply(const CaptionRowView& row);
    const CaptionRowView& row() const noexcept { return m_row; }
    ProgressButton* getSuggestionButton() const { return m_getSuggestion; }

private:
    CaptionRowView m_row;
    bool m_hasRow = false;
    std::function<void(const QUuid&)> m_requestSuggestion;
    QHBoxLayout* m_layout;
    QWidget* m_leadingLane;
    QWidget* m_trailingLane;
    QFrame* m_bubble;
    QLabel* m_speaker;
    QLabel* m_language;
    QLabel* m_original;
    QFrame* m_translationDivider;
    QLabel* m_translationNotice;
    QLabel* m_translatedLanguage;
    QLabel* m_translated;
    QFrame* m_suggestionDivider;
    QWidget* m_suggestionRow;
    ProgressButton* m_getSuggestion;
};

// The card shown while a suggested reply is prepared, with the route's line.
class CaptionsLoadingCard final : public QWidget {
    Q_OBJECT
public:
    CaptionsLoadingCard(int messageLaneInset, QWidget* parent = nullptr);
    void apply(const QString& title, const QString& routeLine);

private:
    QLabel* m_title;
    QLabel* m_route;
};

// The suggested reply: both languages' texts, its web sources, the speak and dismiss buttons.
class CaptionsSuggestionCard final : public QWidget {
    Q_OBJECT
public:
    CaptionsSuggestionCard(int messageLaneInset, std::function<void()> speak, std::function<void()> dismiss,
                           std::function<void(const QUrl&)> openLink, QWidget* parent = nullptr);
    void apply(const SuggestionCardView& card);
    ProgressButton* speakButton() const { return m_speak; }
    QPushButton* dismissButton() const;
    QLabel* headerLabel() const { return m_header; }

private:
    SuggestionCardView m_card;
    bool m_hasCard = false;
    std::function<void(const QUrl&)> m_openLink;
    QLabel* m_header;
    QPushButton* m_dismiss;
    QLabel* m_localTitle;
    QLabel* m_localLanguage;
    QLabel* m_localText;
    QFrame* m_partnerDivider;
    QWidget* m_partner;
    QLabel* m_partnerTitle;
    QLabel* m_partnerLanguage;
    QLabel* m_partnerText;
    QFrame* m_sourcesDivider;
    QWidget* m_sources;
    QVBoxLayout* m_sourcesLayout;
    QWidget* m_speakRow;
    ProgressButton* m_speak;
};

} // namespace ombrelo
