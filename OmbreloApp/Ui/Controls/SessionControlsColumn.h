/*
 * Declares the widget that holds the session controls and hands out its inner widgets through
 * accessors. The private methods split into build steps, which return a widget for the caller to
 * place, and refresh steps, one for each area of the column. The rules for wording, symbols and
 * enabled states sit apart in SessionControlsPresenter as pure functions, so this class is left
 * with the widgets and the state needed to update them. Nearly all of that state is raw widget
 * pointers, shared between the build and refresh steps.
 */
#pragma once

#include "OmbreloCore/Model/AppLanguage.h"

#include <QFrame>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ombrelo {

class ConversationProfileSwitcher;
class ConversationSessionModePicker;
class PrimarySessionActionButton;
class SearchableLanguagePicker;
class SidebarSection;
class ViewModelChangeWatcher;
struct MainWindowContext;

// The session controls column: the profile row, the languages card, and the "Conversation
// session" card with the conversation mode, the suggested-reply controls, the readiness panel and
// the action row (the primary action, left out in the compact layout, and the mute button).
// Everything shown is re-read from the view model and the account on each change; every change
// goes through a view-model operation, and a control re-reads after it so a refused change
// springs back.
class SessionControlsColumn final : public QFrame {
    Q_OBJECT
public:
    // The window context is required and taken by reference, while the parent is optional; a
    // parent, when given, deletes the column with itself under Qt's ownership rules.
    SessionControlsColumn(MainWindowContext& window, QWidget* parent = nullptr);
    ~SessionControlsColumn() override;

    void refresh();

    // The accessors return raw pointers that the column goes on using, so a caller must not delete
    // them. The widget classes are only forward-declared here, so calling into one needs its own
    // header. The const applies to the column alone: the widget handed out can still be changed.
    ConversationProfileSwitcher* profileSwitcher() const { return m_profileSwitcher; }
    QScrollArea* setupArea() const { return m_setupArea; }
    SidebarSection* languagesCard() const { return m_languagesCard; }
    QAbstractButton* sameLanguageToggle() const { return m_sameLanguage; }
    SearchableLanguagePicker* conversationLanguagePicker() const { return m_conversationLanguage; }
    SearchableLanguagePicker* myLanguagePicker() const { return m_myLanguage; }
    SearchableLanguagePicker* partnerLanguagePicker() const { return m_partnerLanguage; }
    SearchableLanguagePicker* transcriptLanguagePicker() const { return m_transcriptLanguage; }
    QLabel* monolingualStatus() const { return m_monolingualStatus; }
    SidebarSection* sessionCard() const { return m_sessionCard; }
    ConversationSessionModePicker* modePicker() const { return m_modePicker; }
    QAbstractButton* modeButton(int index) const;
    QToolButton* modeInfo() const { return m_modeInfo; }
    QFrame* modeInfoPopover() const { return m_modeInfoPopover; }
    QWidget* replySuggestionModePicker() const { return m_replyMode; }
    QAbstractButton* replySuggestionModeButton(bool automatic) const;
    QComboBox* replyApproach() const { return m_replyApproach; }
    QComboBox* replyTone() const { return m_replyTone; }
    QLabel* replySuggestionNotice() const { return m_replyNotice; }
    QToolButton* replySuggestionInfo() const { return m_replyInfo; }
    QWidget* readinessPanel() const { return m_readiness; }
    QPushButton* setUpCallAppButton() const { return m_setUpCallApp; }
    QPushButton* supportButton() const { return m_support; }
    PrimarySessionActionButton* primaryAction() const { return m_primary; }
    QPushButton* muteButton() const { return m_mute; }

protected:
    // Qt calls this only for objects on which the column was installed as an event filter.
    // Returning true stops the event before the watched object sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildLanguagesContent();
    QWidget* buildSessionContent();
    QWidget* buildReplySuggestions();
    QWidget* buildReadinessPanel();
    void refreshLanguages();
    void refreshMode();
    void refreshReplySuggestions();
    void refreshReadiness();
    void refreshActionRow();
    void chooseReplySuggestionMode(bool automatic);
    void syncModeInfoPopover();
    void syncReplyInfoPopover();

    // Held as a reference, so the context must outlive the column and cannot be swapped later.
    MainWindowContext& m_window;
    // The pointers without an initialiser hold no usable value until the constructor sets them, so
    // nothing may read one earlier.
    ViewModelChangeWatcher* m_watcher;
    ConversationProfileSwitcher* m_profileSwitcher;
    QScrollArea* m_setupArea;
    SidebarSection* m_languagesCard;
    QAbstractButton* m_sameLanguage;
    SearchableLanguagePicker* m_conversationLanguage;
    SearchableLanguagePicker* m_myLanguage;
    SearchableLanguagePicker* m_partnerLanguage;
    QFrame* m_transcriptDivider;
    SearchableLanguagePicker* m_transcriptLanguage;
    // Held by value, so both lists keep what was last assigned even if their source changes
    // afterwards.
    std::vector<AppLanguage> m_offeredLanguages;
    std::vector<AppLanguage> m_offeredTranscriptLanguages;
    QLabel* m_monolingualStatus;
    SidebarSection* m_sessionCard;
    ConversationSessionModePicker* m_modePicker;
    QToolButton* m_modeInfo;
    // Starts null, unlike most widget pointers here, so modeInfoPopover() returns null until a
    // popover has been assigned.
    QFrame* m_modeInfoPopover = nullptr;
    QWidget* m_replyMode;
    QButtonGroup* m_replyModeGroup;
    QToolButton* m_replyInfo;
    QFrame* m_replyInfoPopover = nullptr;
    QWidget* m_replyPreferences;
    QComboBox* m_replyApproach;
    QComboBox* m_replyTone;
    QLabel* m_replyNotice;
    QWidget* m_readiness;
    // The presenter's service item is optional while the language and audio items always exist, so
    // only this row has a container that can be hidden as a whole.
    QWidget* m_serviceRow;
    QLabel* m_serviceSymbol;
    QLabel* m_serviceTitle;
    QLabel* m_serviceDetail;
    QPushButton* m_support;
    QLabel* m_languageSymbol;
    QLabel* m_languageTitle;
    QLabel* m_languageDetail;
    QLabel* m_audioSymbol;
    QLabel* m_audioTitle;
    QLabel* m_audioDetail;
    QPushButton* m_setUpCallApp;
    PrimarySessionActionButton* m_primary;
    QPushButton* m_mute;
};

} // namespace ombrelo
