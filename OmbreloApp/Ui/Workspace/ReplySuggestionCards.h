#pragma once

#include "OmbreloApp/Ui/Workspace/TranscriptPresenters.h"

#include <QFrame>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QProgressBar;

namespace ombrelo {

class InterfaceLanguageManager;

// Shown while a suggested reply is being prepared.
class ReplySuggestionLoadingCard final : public QFrame {
    Q_OBJECT
public:
    explicit ReplySuggestionLoadingCard(const InterfaceLanguageManager& language, QWidget* parent = nullptr);
    void setRoute(const std::optional<ReplySuggestionRoute>& route);
    QString routeLine() const;

private:
    const InterfaceLanguageManager& m_language;
    QLabel* m_title;
    QLabel* m_routeLine;
};

// One suggested reply: the user's text, the partner's when the languages differ, the web
// sources that can be opened, the speak and the dismiss buttons. Backend text is plain text; a
// source is a link only when it is https with a host.
class ReplySuggestionCard final : public QFrame {
    Q_OBJECT
public:
    explicit ReplySuggestionCard(const InterfaceLanguageManager& language, QWidget* parent = nullptr);
    void apply(const ReplySuggestion& suggestion, const SuggestionCardInput& input);

    const SuggestionCardView& view() const noexcept { return m_view; }
    QPushButton* speakButton() const { return m_speak; }
    QToolButton* dismissButton() const { return m_dismiss; }
    // The buttons of the listed web sources, in order.
    const std::vector<QPushButton*>& sourceButtons() const noexcept { return m_sourceButtons; }

    // Opens an address; the program's opens it in the browser.
    std::function<void(const QUrl&)> openURL;
    std::function<void()> speakAction;
    std::function<void()> dismissAction;

private:
    const InterfaceLanguageManager& m_language;
    SuggestionCardView m_view;
    QLabel* m_header;
    QToolButton* m_dismiss;
    QVBoxLayout* m_body;
    QPushButton* m_speak;
    QWidget* m_content = nullptr;
    std::vector<QPushButton*> m_sourceButtons;
};

// The two cards as the transcript list places them: the loading card above the suggestion card.
class ReplySuggestionCards final : public QWidget {
    Q_OBJECT
public:
    explicit ReplySuggestionCards(const InterfaceLanguageManager& language, QWidget* parent = nullptr);

    void apply(bool isLoading, const std::optional<ReplySuggestionRoute>& route, const std::optional<ReplySuggestion>& suggestion,
               const SuggestionCardInput& input);
    bool hasContent() const { return m_hasContent; }
    int heightForRowWidth(int rowWidth);
    void placeInRow(const QRect& row);

    ReplySuggestionLoadingCard* loadingCard() const { return m_loading; }
    ReplySuggestionCard* card() const { return m_card; }

private:
    ReplySuggestionLoadingCard* m_loading;
    ReplySuggestionCard* m_card;
    bool m_hasContent = false;
};

} // namespace ombrelo
