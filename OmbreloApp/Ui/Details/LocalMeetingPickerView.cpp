/*
 * Shows upcoming calendar meetings as clickable rows, or a progress page, or a message page when
 * there is nothing to list. The first show event starts one asynchronous load, whose result is
 * stored in the view's members. apply() then reads those members, asks meetingPickerContent which
 * page fits and fills it. A click on a row passes that row's meeting to the caller's callback, and
 * leaving the sheet is up to the caller.
 */
#include "OmbreloApp/Ui/Details/LocalMeetingPickerView.h"
#include "OmbreloApp/Ui/Window/DateTimeText.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ScaledFont.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Sessions/LocalCalendarMeetingProvider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// Without a calendar given, there is nothing to read: access counts as off.
class NoCalendarStore final : public CalendarStore {
public:
    std::vector<CalendarEvent> events(const QDateTime&, const QDateTime&) const override { return {}; }
    // Reports no access instead of an empty calendar, so the provider can tell a missing store
    // from one without events.
    CalendarAuthorizationStatus authorizationStatus() const override { return CalendarAuthorizationStatus::restricted; }
};

} // namespace

// The order of the tests matters: a failed load also leaves the meetings empty, so the error has
// to be tested first or it would show as "no upcoming meetings". Loading outranks both because the
// other two values mean nothing until the load ends.
MeetingPickerContent meetingPickerContent(bool isLoading, const std::optional<QString>& errorMessage,
                                          const std::vector<CalendarMeeting>& meetings) {
    if (isLoading) return MeetingPickerContent::loading;
    if (errorMessage) return MeetingPickerContent::failed;
    if (meetings.empty()) return MeetingPickerContent::empty;
    return MeetingPickerContent::list;
}

// Lays labels out inside a button that has no text of its own, which is why the size hints below
// are overridden and the accessible name and description are set by hand. The participants line is
// left out when the summary is empty.
MeetingPickerRow::MeetingPickerRow(const CalendarMeeting& meeting, QWidget* parent) : QPushButton(parent), m_meeting(meeting) {
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    // The hover tint is worked out from the palette at construction and is then fixed text in the
    // style sheet.
    setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0; }"
                                 "QPushButton:hover { background-color: %1; }")
                      .arg(WindowColors::css(WindowColors::tint(SemanticRole::accent, palette(), 0.07))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(24);
    const QIcon calendar = SymbolIcons::icon(QStringLiteral("x-office-calendar"));
    if (!calendar.isNull()) icon->setPixmap(calendar.pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    QLabel* title = makePlainLabel(meeting.title, this);
    title->setFont(scaledFont(this->font(), 1.0, QFont::DemiBold));
    texts->addWidget(title);
    const QString starts = DateTimeText::format(meeting.startsAt, DateTimeText::Style::dateTime);
    QLabel* when = makePlainLabel(starts, this, false);
    when->setFont(scaledFont(this->font(), 0.85));
    WindowColors::applyText(when, SemanticRole::secondaryText);
    texts->addWidget(when);
    const QString summary = meeting.participantSummary();
    if (!summary.isEmpty()) {
        QLabel* people = makePlainLabel(summary, this);
        people->setFont(scaledFont(this->font(), 0.85));
        WindowColors::applyText(people, SemanticRole::secondaryText);
        // Caps the wrapped summary at about two lines: a line spacing of 16 px gives 36 px. Longer
        // participant lists are clipped, so one meeting cannot fill the list.
        people->setMaximumHeight(people->fontMetrics().lineSpacing() * 2 + 4);
        texts->addWidget(people);
    }
    row->addLayout(texts, 1);
    QLabel* chevron = makePlainLabel(QStringLiteral("›"), this, false);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    setAccessibleName(meeting.title);
    // A screen reader hears the start, then the participants if there are some. The separator is
    // added only with a summary, so it does not trail at the end.
    setAccessibleDescription(summary.isEmpty() ? starts : starts + QStringLiteral(" · ") + summary);
}

// A button's own hints know only its text: the row's come from its layout, its height from the width
// it is given (a minimum taken from the wrapped title's guessed width left gaps between the lines).
QSize MeetingPickerRow::sizeHint() const { return layout()->totalSizeHint(); }
QSize MeetingPickerRow::minimumSizeHint() const { return layout()->totalMinimumSize(); }
// Makes the surrounding layout ask heightForWidth, so a row grows when its title wraps in a narrow
// sheet.
bool MeetingPickerRow::hasHeightForWidth() const { return true; }
int MeetingPickerRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

// Builds all three pages up front and loads nothing yet. A null store is replaced by
// NoCalendarStore and a null clock by the system clock, so the rest of the class uses both without
// null checks.
LocalMeetingPickerView::LocalMeetingPickerView(std::function<void(const CalendarMeeting&)> select, std::function<void()> cancel,
                                               const SheetEnvironment& environment, std::shared_ptr<CalendarStore> store,
                                               std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_select(std::move(select)), m_language(environment.interfaceLanguage),
      m_clock(clock ? std::move(clock) : Clock::system()),
      m_provider(std::make_unique<LocalCalendarMeetingProvider>(store ? std::move(store) : std::make_shared<NoCalendarStore>())) {
    setAccessibleName(m_language.localized(QStringLiteral("Prepare from calendar")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel* title = makePlainLabel(m_language.localized(QStringLiteral("Prepare from calendar")), this);
    title->setFont(scaledFont(this->font(), 1.4, QFont::DemiBold));
    texts->addWidget(title);
    QLabel* subtitle =
        makePlainLabel(m_language.localized(QStringLiteral("Choose one upcoming meeting. OmbriAI does not copy your calendar in the background.")), this);
    subtitle->setFont(scaledFont(this->font(), 0.85));
    WindowColors::applyText(subtitle, SemanticRole::secondaryText);
    texts->addWidget(subtitle);
    header->addLayout(texts, 1);
    auto* cancelButton = new QPushButton(m_language.localized(QStringLiteral("Cancel")), this);
    cancelButton->setAutoDefault(false);
    cancelButton->setAccessibleName(cancelButton->text());
    // The callback is moved into the connection, because this handler is its only user. An empty
    // one makes the button do nothing.
    connect(cancelButton, &QPushButton::clicked, this, [cancel = std::move(cancel)] {
        if (cancel) cancel();
    });
    header->addWidget(cancelButton);
    column->addLayout(header);
    auto* line = new DividerLine(this);
    column->addWidget(line);

    // One page is visible at a time. apply() picks it by widget pointer, so the order in which the
    // pages are added does not matter.
    m_area = new QStackedWidget(this);
    m_loadingPanel = new QWidget(m_area);
    auto* loading = new QVBoxLayout(m_loadingPanel);
    loading->addStretch();
    auto* bar = new QProgressBar(m_loadingPanel);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as the load reports
    // no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 8);
    bar->setAccessibleName(m_language.localized(QStringLiteral("Loading upcoming meetings…")));
    loading->addWidget(bar, 0, Qt::AlignHCenter);
    QLabel* loadingText = makePlainLabel(m_language.localized(QStringLiteral("Loading upcoming meetings…")), m_loadingPanel);
    loadingText->setAlignment(Qt::AlignCenter);
    loading->addWidget(loadingText);
    loading->addStretch();
    m_area->addWidget(m_loadingPanel);

    // The failed and the empty state share this page; apply() sets its icon and texts for each.
    m_panel = new QWidget(m_area);
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(24, 24, 24, 24);
    panel->addStretch();
    m_panelIcon = new QLabel(m_panel);
    m_panelIcon->setAlignment(Qt::AlignCenter);
    panel->addWidget(m_panelIcon);
    m_panelTitle = makePlainLabel({}, m_panel);
    m_panelTitle->setAlignment(Qt::AlignCenter);
    m_panelTitle->setFont(scaledFont(this->font(), 1.2, QFont::DemiBold));
    panel->addWidget(m_panelTitle);
    m_panelDescription = makePlainLabel({}, m_panel);
    m_panelDescription->setAlignment(Qt::AlignCenter);
    panel->addWidget(m_panelDescription);
    panel->addStretch();
    m_area->addWidget(m_panel);

    m_listPanel = new QScrollArea(m_area);
    auto* scroll = static_cast<QScrollArea*>(m_listPanel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    m_list = new QVBoxLayout(holder);
    m_list->setContentsMargins(14, 8, 14, 8);
    m_list->setSpacing(2);
    // The stretch stays last and pushes a short list to the top. Rows are therefore inserted by
    // index before it, not appended.
    m_list->addStretch();
    scroll->setWidget(holder);
    m_area->addWidget(m_listPanel);
    column->addWidget(m_area, 1);
    // m_isLoading starts as true, so this first call selects the progress page.
    apply();
}

// Cancels the token that load() draws on, since nobody is left to see the meetings.
LocalMeetingPickerView::~LocalMeetingPickerView() { m_loadCancellation.cancel(); }

// Hiding and showing the sheet again keeps the first result, because m_loadStarted is not reset.
void LocalMeetingPickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loadStarted) load();
}

// Starts the provider's task, then awaits it in a coroutine bound to this view by the guard.
// Either the meetings or an error message is stored before apply() runs; cancellation stores
// neither.
void LocalMeetingPickerView::load() {
    m_loadStarted = true;
    const OwnerGuard guard = OwnerGuard::of(this);
    const CancellationToken token = m_loadCancellation;
    const QDateTime now = m_clock->now();
    // The horizon of 1,209,600 seconds divided by 86,400 per day is 14 days, the span named in the
    // empty page's text. Change both together.
    QCoro::Task<std::vector<CalendarMeeting>> loading = m_provider->upcomingMeetings(now, kHorizonSeconds, kMaximumCount, token);
    // A QCoro task can be moved but not copied. Holding it by shared pointer keeps the lambda
    // below copyable.
    auto shared = std::make_shared<QCoro::Task<std::vector<CalendarMeeting>>>(std::move(loading));
    startAsyncAction(guard, [guard, self = this, shared]() -> QCoro::Task<> {
        std::optional<std::vector<CalendarMeeting>> meetings;
        std::optional<QString> failure;
        try {
            // The task is moved out of its holder, so it can be awaited once only.
            meetings = co_await guard(std::move(*shared));
        } catch (const CancellationError&) {
            // Returns without touching the members or the page: after cancellation there is no
            // result to show and the view may be going away.
            co_return;
        } catch (const AppError& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            failure = describeError(error);
        }
        // The optional tells success from failure, not the number of meetings. An empty vector is
        // a success and leads to the empty page.
        if (meetings) self->m_meetings = std::move(*meetings);
        else self->m_errorMessage = L10n::userFacing(failure.value_or(QString()));
        // Must be cleared before apply(), which would otherwise select the progress page again.
        self->m_isLoading = false;
        self->apply();
    });
}

// Brings the page in line with the stored load state. The list case adds rows without removing
// earlier ones, so it relies on being reached once, which holds because load() runs once per view.
void LocalMeetingPickerView::apply() {
    switch (meetingPickerContent(m_isLoading, m_errorMessage, m_meetings)) {
    case MeetingPickerContent::loading: m_area->setCurrentWidget(m_loadingPanel); return;
    case MeetingPickerContent::failed:
    case MeetingPickerContent::empty: {
        // Both cases land here, and the error alone separates them, as in meetingPickerContent.
        const bool failed = m_errorMessage.has_value();
        const QIcon icon = SymbolIcons::icon(failed ? QStringLiteral("calendar-warning") : QStringLiteral("x-office-calendar"));
        m_panelIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(36, 36));
        m_panelTitle->setText(m_language.localized(failed ? QStringLiteral("Calendar unavailable") : QStringLiteral("No upcoming meetings")));
        m_panelTitle->setAccessibleName(m_panelTitle->text());
        m_panelDescription->setText(failed ? *m_errorMessage
                                           : m_language.localized(QStringLiteral("No timed events were found in the next 14 days. You can "
                                                                                 "continue preparing the session manually.")));
        m_panelDescription->setAccessibleName(m_panelDescription->text());
        m_area->setCurrentWidget(m_panel);
        return;
    }
    case MeetingPickerContent::list: break;
    }
    int at = 0;
    for (const CalendarMeeting& meeting : m_meetings) {
        auto* row = new MeetingPickerRow(meeting, m_list->parentWidget());
        // The row is its own source for the meeting it holds, so the handler needs no index into
        // m_meetings.
        connect(row, &QPushButton::clicked, this, [this, row] {
            if (m_select) m_select(row->meeting());
        });
        // The counter runs 0, 1, 2 and so on, which keeps the provider's order and leaves the
        // stretch at the end.
        m_list->insertWidget(at++, row);
        m_rows.push_back(row);
    }
    m_area->setCurrentWidget(m_listPanel);
}

// Empty on the progress page too, because neither that page nor the list uses the panel.
QString LocalMeetingPickerView::shownTitle() const { return m_area->currentWidget() == m_panel ? m_panelTitle->text() : QString(); }
QString LocalMeetingPickerView::shownDescription() const {
    return m_area->currentWidget() == m_panel ? m_panelDescription->text() : QString();
}

} // namespace ombrelo
