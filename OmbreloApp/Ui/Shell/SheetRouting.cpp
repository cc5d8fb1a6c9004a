/*
 * Builds the table of sheets the main window can show, and the actions some of those sheets call
 * back. Each route ties one window-state cell to one sheet: the cell's value says whether the
 * sheet is presented, dismissing resets that cell, and build makes the widget. Sheets are
 * therefore opened and closed by writing state, which is what the actions do. The routes' closures
 * point back to the window context and its state, so both must outlive the table.
 */
#include "OmbreloApp/Ui/Shell/SheetRouting.h"

#include "OmbreloApp/Ui/Details/LocalMeetingPickerView.h"
#include "OmbreloApp/Ui/Details/SessionDetailsSheet.h"
#include "OmbreloApp/Ui/Inbox/WorkItemFollowUpConfirmationView.h"
#include "OmbreloApp/Ui/Profiles/ConversationProfilesView.h"
#include "OmbreloApp/Ui/Search/ConversationSessionSearchView.h"
#include "OmbreloApp/Ui/Settings/AccountSheet.h"
#include "OmbreloApp/Ui/Settings/SettingsSheet.h"
#include "OmbreloApp/Ui/Sheets/OutcomeEvidenceSheet.h"
#include "OmbreloApp/Ui/Sheets/SavedOutputsSheet.h"
#include "OmbreloApp/Ui/Sheets/UserReportSheet.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QPointer>

namespace ombrelo {

namespace {

// A route whose sheet shows while a boolean cell is true. The cell is also listed as a driver, and
// dismissing sets it to false, so the state and the sheet cannot disagree for long.
SheetRoute sheetFlagRoute(const char* name, const char* title, StateCell<bool>& cell) {
    SheetRoute route;
    route.name = QString::fromLatin1(name);
    route.title = QString::fromUtf8(title);
    route.drivers = {&cell};
    // Capturing a reference parameter by reference binds to the cell itself, so the lambda stays
    // valid after this function returns, for as long as the cell lives.
    route.isPresented = [&cell] { return cell(); };
    route.dismiss = [&cell] { cell = false; };
    return route;
}

// A route whose sheet shows while an optional cell holds an item. The one cell carries both the
// presence and the content, so dismissing also discards the item the sheet was about.
template <typename T>
SheetRoute sheetItemRoute(const char* name, const char* title, StateCell<std::optional<T>>& cell) {
    SheetRoute route;
    route.name = QString::fromLatin1(name);
    route.title = QString::fromUtf8(title);
    route.drivers = {&cell};
    route.isPresented = [&cell] { return cell().has_value(); };
    route.dismiss = [&cell] { cell = std::nullopt; };
    return route;
}

} // namespace

void SheetActions::manageProfiles(MainWindowContext& window) {
    MainWindowState& s = window.state;
    s.isSessionDetailsPresented = false;
    // The details flag is cleared now and the profiles flag is set in a posted call, so the two
    // routes never change in the same step.
    s.guard().post([&s] { s.isProfilesPresented = true; });
}

void SheetActions::selectMeeting(MainWindowContext& window, const CalendarMeeting& meeting) {
    const auto& apply = window.operations.applyCalendarMeetingToSessionDraft;
    // An operation that was never set counts as a refusal: the picker stays open. The flag is
    // cleared only after the meeting has been applied.
    if (apply && apply(meeting)) window.state.isCalendarMeetingPickerPresented = false;
}

void SheetActions::cancelFollowUp(MainWindowContext& window) {
    // Emptying the item is what closes the sheet, since its route is presented only while the item
    // is set.
    if (!window.state.isCreatingFollowUpDraft()) window.state.followUpWorkItem = std::nullopt;
}

// Prepares a follow-up session for the item on the confirmation sheet, then closes the sheet if
// that succeeded. The busy flag is set before the asynchronous part starts, so a second click
// returns at the first check instead of preparing twice.
void SheetActions::createFollowUp(MainWindowContext& window, bool includesItemContext) {
    MainWindowState& s = window.state;
    if (s.isCreatingFollowUpDraft() || !s.followUpWorkItem()) return;
    s.isCreatingFollowUpDraft = true;
    // Copied out of the cell, because the cell may change while the preparation is awaited.
    const WorkItemIndexEntry item = *s.followUpWorkItem();
    MainWindowContext* context = &window;
    const OwnerGuard guard = s.guard();
    // A coroutine lambda reads its captures from the closure object, so they are usable after the
    // await only while that closure is kept alive.
    startAsyncAction(guard, [context, guard, item, includesItemContext]() -> QCoro::Task<> {
        // Stays false when no prepare operation is set, which then ends like a refused
        // preparation.
        bool prepared = false;
        if (context->operations.prepareFollowUpConversationSession) {
            QCoro::Task<bool> preparing = context->operations.prepareFollowUpConversationSession(item, includesItemContext);
            prepared = co_await guard(std::move(preparing));
        }
        MainWindowState& state = context->state;
        // Reset on success and refusal alike, and before the item is cleared, because the
        // follow-up route blocks dismissal while this flag is true.
        state.isCreatingFollowUpDraft = false;
        // Success closes the sheet, drops the inbox's session filter and leaves the inbox.
        // Otherwise the item stays set, so the sheet remains open and the user can try again or
        // cancel.
        if (prepared) {
            state.followUpWorkItem = std::nullopt;
            state.workInboxSessionFilterID = std::nullopt;
            state.isWorkInboxSelected = false;
        }
    });
}

// The closures run later, so they read the state as it is when a sheet is built or closed, not as
// it is while the table is made.
std::vector<SheetRoute> mainWindowSheetRoutes(MainWindowContext& window) {
    MainWindowState& s = window.state;
    MainWindowContext* context = &window;
    std::vector<SheetRoute> routes;

    SheetRoute summary = sheetFlagRoute("summary", "Saved outputs", s.isSummaryPresented);
    summary.identityPrefix = QStringLiteral("summary-");
    summary.minimumSize = QSize(600, 500);
    summary.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        return new SavedOutputsSheet(*context, environment, parent);
    };
    routes.push_back(std::move(summary));

    SheetRoute details = sheetFlagRoute("session-settings", "Session settings", s.isSessionDetailsPresented);
    details.identityPrefix = QStringLiteral("session-settings-");
    details.minimumSize = QSize(720, 680);
    details.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        // Goes through manageProfiles rather than setting the profiles flag directly, so this
        // sheet is told to close first.
        return new SessionDetailsSheet(context->viewModel, [context] { SheetActions::manageProfiles(*context); }, environment, parent);
    };
    routes.push_back(std::move(details));

    SheetRoute picker = sheetFlagRoute("calendar-meeting-picker", "Prepare from calendar", s.isCalendarMeetingPickerPresented);
    picker.minimumSize = QSize(620, 480);
    picker.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        const auto select = [context](const CalendarMeeting& meeting) { SheetActions::selectMeeting(*context, meeting); };
        const auto cancel = [context] { context->state.isCalendarMeetingPickerPresented = false; };
        // The store is requested anew for each build of the picker. Without a factory the view
        // receives a null store.
        std::shared_ptr<CalendarStore> calendar = context->makeCalendarStore ? context->makeCalendarStore() : nullptr;
        return new LocalMeetingPickerView(select, cancel, environment, std::move(calendar), context->clock, parent);
    };
    routes.push_back(std::move(picker));

    SheetRoute evidence = sheetItemRoute("transcript-evidence", "Transcript evidence", s.selectedOutcomeEvidenceEntry);
    evidence.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        // Dereferences the optional unchecked, so build may run only while the route is presented.
        // The follow-up route below has the same precondition.
        return new OutcomeEvidenceSheet(*context->state.selectedOutcomeEvidenceEntry(), environment, parent);
    };
    routes.push_back(std::move(evidence));

    SheetRoute followUp = sheetItemRoute("follow-up-confirmation", "Follow-up session", s.followUpWorkItem);
    // Holds the sheet open until the preparation has ended, matching the check in cancelFollowUp.
    followUp.isDismissalBlocked = [&s] { return s.isCreatingFollowUpDraft(); };
    followUp.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        MainWindowState& state = context->state;
        const auto cancel = [context] { SheetActions::cancelFollowUp(*context); };
        const auto create = [context](bool includesItemContext) { SheetActions::createFollowUp(*context, includesItemContext); };
        return new WorkItemFollowUpConfirmationView(*state.followUpWorkItem(), state.isCreatingFollowUpDraft, cancel, create, environment,
                                                    parent);
    };
    routes.push_back(std::move(followUp));

    SheetRoute search = sheetFlagRoute("session-search", "Search sessions", s.isConversationSessionSearchPresented);
    search.identityPrefix = QStringLiteral("session-search-");
    search.minimumSize = QSize(680, 520);
    search.idealSize = QSize(720, 580);
    search.isDismissalBlocked = [&s] { return s.isOpeningConversationSessionSearchResult(); };
    search.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        // The result is taken by value, so the coroutine frame owns it and can move it on to the
        // window action.
        const auto open = [context](ConversationSessionSearchResult result) -> QCoro::Task<bool> {
            QCoro::Task<bool> opening = WindowActions::openConversationSessionSearchResult(*context, std::move(result));
            co_return co_await std::move(opening);
        };
        // The opening flag goes in as a pointer to the cell, the same cell that blocks dismissal
        // above.
        return new ConversationSessionSearchView(context->viewModel, context->state.isConversationSessionSearchPresented, open, environment,
                                                 context->clock, &context->state.isOpeningConversationSessionSearchResult, parent);
    };
    // The opening flag is reset on close, as a leftover true would block dismissal the next time
    // the search sheet is shown.
    search.onClose = [context] {
        context->state.isOpeningConversationSessionSearchResult = false;
        WindowActions::handleConversationSessionSearchDismissal(*context);
    };
    routes.push_back(std::move(search));

    SheetRoute settings = sheetFlagRoute("settings", "Settings", s.isSettingsPresented);
    settings.identityPrefix = QStringLiteral("settings-");
    settings.minimumSize = QSize(980, 660);
    settings.idealSize = QSize(1020, 700);
    settings.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        return new SettingsSheet(*context, environment, parent, context->updater);
    };
    // Both export choices return to off when the settings close, so neither carries over to the
    // next visit.
    settings.onClose = [&s] {
        s.includesConversationSessionsInExport = false;
        s.encryptsPortableExport = false;
    };
    routes.push_back(std::move(settings));

    SheetRoute profiles = sheetFlagRoute("profiles", "Conversation profiles", s.isProfilesPresented);
    profiles.identityPrefix = QStringLiteral("profiles-");
    profiles.minimumSize = QSize(880, 650);
    profiles.idealSize = QSize(940, 720);
    // A slot shared by the two closures below: build stores the view it made and the dismissal
    // check reads it. The shared pointer keeps the slot alive after this function returns. The
    // QPointer turns null when the view is destroyed, so before the first build and after a close
    // the check answers false instead of touching a dead widget.
    auto shownProfiles = std::make_shared<QPointer<ConversationProfilesView>>();
    profiles.isDismissalBlocked = [shownProfiles] { return *shownProfiles && (*shownProfiles)->blocksDismissal(); };
    profiles.build = [context, shownProfiles](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        // The supported languages are read at each build, so a reopened sheet gets the current
        // list.
        auto* view = new ConversationProfilesView(context->viewModel, context->viewModel.state().setup.supportedLanguages(), environment, parent,
                                                  context->clock);
        *shownProfiles = view;
        return view;
    };
    routes.push_back(std::move(profiles));

    SheetRoute account = sheetFlagRoute("account", "Account", s.isAccountPresented);
    account.identityPrefix = QStringLiteral("account-");
    account.minimumSize = QSize(560, 500);
    account.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        return new AccountSheet(*context, environment, parent);
    };
    routes.push_back(std::move(account));

    SheetRoute report = sheetFlagRoute("report", "Feedback & review", s.isUserReportPresented);
    report.identityPrefix = QStringLiteral("report-");
    report.minimumSize = QSize(560, 540);
    // The sheet cannot be dismissed while a report is being submitted.
    report.isDismissalBlocked = [&s] { return s.isSubmittingUserReport(); };
    report.build = [context](const SheetEnvironment& environment, QWidget* parent) -> QWidget* {
        return new UserReportSheet(*context, environment, parent);
    };
    routes.push_back(std::move(report));

    return routes;
}

} // namespace ombrelo
