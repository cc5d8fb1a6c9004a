#include "OmbreloApp/Ui/Controls/ConversationProfileSwitcher.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// Popups close on a click elsewhere; the window state follows.
class ProfileDropdownFrame final : public QFrame {
public:
    ProfileDropdownFrame(StateCell<bool>& presented) : QFrame(nullptr, Qt::Popup), m_presented(presented) {}

protected:
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        m_presented = false;
    }

private:
    StateCell<bool>& m_presented;
};

SessionControlsPresenter::ProfileSwitcherInput readProfileSwitcherInput(TranslatorViewModel& viewModel) {
    const ViewModelState& state = viewModel.state();
    SessionControlsPresenter::ProfileSwitcherInput input;
    input.profiles = state.profiles.conversationProfiles();
    input.activeProfileID = state.profiles.activeConversationProfileID();
    input.displayedProfileName = viewModel.profiles().displayedConversationProfileName();
    input.isConversationProfileSwitching = state.profiles.isConversationProfileSwitching();
    input.canSwitchConversationProfile = viewModel.profiles().canSwitchConversationProfile();
    input.canEditConversationProfiles = viewModel.profiles().canEditConversationProfiles();
    input.isRunning = state.live.isRunning();
    input.isBusy = state.routing.isBusy();
    input.hasSelectedConversationSession = state.library.selectedConversationSession().has_value();
    return input;
}

} // namespace

ConversationProfileSwitcher::ConversationProfileSwitcher(MainWindowContext& window, QWidget* parent) : QWidget(parent), m_window(window) {
    const InterfaceLanguageManager& language = window.interfaceLanguage;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    setFixedHeight(FontUnits::px(30));

    m_switcher = new QPushButton(this);
    m_switcher->setMinimumWidth(FontUnits::px(88));
    m_switcher->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_switcher->setAccessibleName(language.localized(QStringLiteral("Active conversation profile")));
    auto* label = new QHBoxLayout(m_switcher);
    label->setContentsMargins(10, 0, 8, 0);
    label->setSpacing(6);
    m_name = makePlainLabel(QString(), m_switcher, false);
    QFont semibold = m_name->font();
    semibold.setWeight(QFont::DemiBold);
    m_name->setFont(semibold);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chevron = new QLabel(QStringLiteral("\u2304"), m_switcher);
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progress = new QProgressBar(m_switcher);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(18, 6);
    m_progress->setAccessibleName(language.localized(QStringLiteral("In progress")));
    label->addWidget(m_name, 1);
    label->addSpacing(4);
    label->addWidget(m_progress);
    label->addWidget(m_chevron);
    connect(m_switcher, &QPushButton::clicked, this, [this] {
        m_window.state.conversationProfileFilterQuery = QString();
        m_window.state.isConversationProfileDropdownPresented = !m_window.state.isConversationProfileDropdownPresented();
    });

    m_manage = new QToolButton(this);
    m_manage->setIcon(SymbolIcons::icon(QStringLiteral("sliders")));
    m_manage->setAutoRaise(true);
    m_manage->setFixedSize(24, 24);
    m_manage->setAccessibleName(language.localized(QStringLiteral("Manage profiles")));
    m_manage->setToolTip(language.localized(QStringLiteral("Manage reusable Profile defaults")));
    connect(m_manage, &QToolButton::clicked, this, [this] { m_window.state.isProfilesPresented = true; });
    row->addWidget(m_switcher, 1);
    row->addWidget(m_manage);

    connect(&window.state.isConversationProfileDropdownPresented, &StateCellSignal::changed, this,
            &ConversationProfileSwitcher::syncDropdown);
    refresh();
}

ConversationProfileSwitcher::~ConversationProfileSwitcher() {
    if (m_dropdown) {
        // Its hide handler writes the window state, which may be gone after us.
        m_dropdown->blockSignals(true);
        delete m_dropdown;
    }
}

void ConversationProfileSwitcher::refresh() {
    const SessionControlsPresenter::ProfileSwitcherView view =
        SessionControlsPresenter::profileSwitcher(readProfileSwitcherInput(m_window.viewModel), m_window.interfaceLanguage);
    m_name->setText(view.name);
    m_switcher->setAccessibleDescription(view.name);
    m_switcher->setToolTip(view.help);
    m_switcher->setEnabled(view.isSwitcherEnabled);
    m_progress->setVisible(view.showsProgress);
    m_chevron->setVisible(!view.showsProgress);
    m_manage->setEnabled(view.isManageEnabled);
    if (m_dropdown && m_dropdown->isVisible()) rebuildRows();
}

void ConversationProfileSwitcher::syncDropdown() {
    const bool presented = m_window.state.isConversationProfileDropdownPresented();
    if (!presented) {
        if (m_dropdown && m_dropdown->isVisible()) m_dropdown->hide();
        return;
    }
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    if (!m_dropdown) {
        m_dropdown = new ProfileDropdownFrame(m_window.state.isConversationProfileDropdownPresented);
        m_dropdown->setFrameShape(QFrame::StyledPanel);
        m_dropdown->setAccessibleName(language.localized(QStringLiteral("Conversation profiles")));
        auto* column = new QVBoxLayout(m_dropdown);
        column->setSpacing(10);
        m_filterRow = new QWidget(m_dropdown);
        auto* filterRow = new QHBoxLayout(m_filterRow);
        filterRow->setContentsMargins(0, 0, 0, 0);
        filterRow->setSpacing(10);
        m_filter = new QLineEdit(m_filterRow);
        m_filter->setPlaceholderText(language.localized(QStringLiteral("Filter profiles")));
        m_filter->setAccessibleName(language.localized(QStringLiteral("Filter profiles")));
        m_counter = makePlainLabel(QString(), m_filterRow, false);
        filterRow->addWidget(m_filter, 1);
        filterRow->addWidget(m_counter);
        connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_window.state.conversationProfileFilterQuery = text;
            rebuildRows();
        });
        auto* scroll = new QScrollArea(m_dropdown);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // A long list scrolls up and down only: its rows take the width left beside the scroll bar,
        // so the active row's check mark stays in view.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_listArea = scroll;
        m_listContent = new QWidget(scroll);
        auto* rows = new QVBoxLayout(m_listContent);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        rows->addStretch(1);
        scroll->setWidget(m_listContent);
        m_noResults = makePlainLabel(QString(), m_dropdown);
        m_noResults->setAlignment(Qt::AlignCenter);
        auto* divider = new DividerLine(m_dropdown);
        auto* manage = new QPushButton(SymbolIcons::icon(QStringLiteral("sliders")),
                                       language.localized(QStringLiteral("Manage profiles")), m_dropdown);
        manage->setFlat(true);
        manage->setFixedHeight(FontUnits::px(30));
        manage->setStyleSheet(QStringLiteral("text-align: left; padding: 0 8px;"));
        manage->setAccessibleName(language.localized(QStringLiteral("Manage profiles")));
        connect(manage, &QPushButton::clicked, this, [this] {
            m_window.state.isConversationProfileDropdownPresented = false;
            m_window.state.isProfilesPresented = true;
        });
        column->addWidget(m_filterRow);
        column->addWidget(m_listArea);
        column->addWidget(m_noResults);
        column->addWidget(divider);
        column->addWidget(manage);
    }
    const std::size_t total = m_window.viewModel.state().profiles.conversationProfiles().size();
    const bool large = SessionControlsPresenter::isLargeProfileList(total);
    const int padding = SessionControlsPresenter::profileDropdownPadding(total);
    m_dropdown->layout()->setContentsMargins(padding, padding, padding, padding);
    m_filterRow->setVisible(large);
    {
        const QSignalBlocker blocker(m_filter);
        m_filter->setText(m_window.state.conversationProfileFilterQuery());
    }
    rebuildRows();
    m_dropdown->setFixedWidth(FontUnits::px(SessionControlsPresenter::profileDropdownWidth(total)));
    m_dropdown->adjustSize();
    const QPoint below = m_switcher->mapToGlobal(QPoint(m_switcher->width() - m_dropdown->width(), m_switcher->height()));
    m_dropdown->move(below);
    m_dropdown->show();
    if (large) {
        m_filter->setFocus();
        m_window.state.isConversationProfileFilterFocused = true;
    }
}

void ConversationProfileSwitcher::rebuildRows() {
    if (!m_listContent) return;
    const ViewModelState& state = m_window.viewModel.state();
    const std::vector<ConversationProfile>& profiles = state.profiles.conversationProfiles();
    const QString query = m_window.state.conversationProfileFilterQuery();
    const std::vector<ConversationProfile> shown = SessionControlsPresenter::filteredProfiles(profiles, query);
    for (QPushButton* row : m_rows) delete row;
    m_rows.clear();
    auto* rows = static_cast<QVBoxLayout*>(m_listContent->layout());
    const QUuid active = state.profiles.activeConversationProfileID();
    for (const ConversationProfile& profile : shown) {
        auto* row = new QPushButton(m_listContent);
        row->setFlat(true);
        row->setFixedHeight(FontUnits::px(32));
        row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QString text = profile.name;
        text.replace(u'&', QStringLiteral("&&"));
        row->setText(text);
        row->setAccessibleName(profile.name);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 0 8px;"));
        if (profile.id == active) {
            row->setIcon(SymbolIcons::icon(QStringLiteral("object-select")));
            row->setLayoutDirection(Qt::RightToLeft);
            row->setAccessibleDescription(m_window.interfaceLanguage.localized(QStringLiteral("Active")));
        }
        const QUuid id = profile.id;
        connect(row, &QPushButton::clicked, this, [this, id] { chooseProfile(id); });
        rows->insertWidget(rows->count() - 1, row);
        m_rows.push_back(row);
    }
    const bool none = shown.empty();
    m_listArea->setVisible(!none);
    m_noResults->setVisible(none);
    if (none)
        m_noResults->setText(query.trimmed().isEmpty()
                                 ? m_window.interfaceLanguage.localized(QStringLiteral("No Results"))
                                 : m_window.interfaceLanguage.localizedFormat(QStringLiteral("No Results for \u201c%@\u201d"), {query}));
    const int height = FontUnits::px(SessionControlsPresenter::profileListHeight(profiles.size(), shown.size()));
    m_listArea->setFixedHeight(height);
    m_noResults->setFixedHeight(height);
    if (m_counter) m_counter->setText(SessionControlsPresenter::profileCounterText(shown.size(), profiles.size(), m_window.interfaceLanguage));
}

void ConversationProfileSwitcher::chooseProfile(const QUuid& id) {
    m_window.state.isConversationProfileDropdownPresented = false;
    if (id != m_window.viewModel.state().profiles.activeConversationProfileID())
        static_cast<void>(m_window.viewModel.profiles().selectConversationProfile(id));
}

} // namespace ombrelo
