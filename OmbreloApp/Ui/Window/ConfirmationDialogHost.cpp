/*
 * Keeps the message boxes in step with two presentation cells, the view model's reminder offer and
 * the active flag. All of these lead to sync(), which compares the wanted state with the open
 * boxes and opens or closes what differs; the cells call it directly, the view model through a
 * queued call. Each box answers through its finished signal, whose handler resets the cell or
 * settles the offer and starts the chosen operation. The boxes delete themselves on close, so they
 * are held by QPointer.
 */
#include "OmbreloApp/Ui/Window/ConfirmationDialogHost.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/ConfirmationDialogPresenter.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"
#include "OmbreloApp/Ui/Window/PlainText.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace ombrelo {

namespace {

// Button texts are not markup either, but "&" marks a mnemonic there.
QString literalButtonText(const QString& text) {
    // A profile named "R&D" becomes "R&&D", which Qt shows as "R&D" instead of underlining the D.
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

} // namespace

ConfirmationDialogHost::ConfirmationDialogHost(MainWindowContext& window, QWidget* parent)
    : QObject(parent), m_window(window), m_parent(parent) {
    connect(&window.state.isFreshOutcomeConfirmationPresented, &StateCellSignal::changed, this, &ConfirmationDialogHost::sync);
    connect(&window.state.isReplacementProfilePickerPresented, &StateCellSignal::changed, this, &ConfirmationDialogHost::sync);
    // The view model announces before it changes: look once the change is made.
    // Unsubscribed in the destructor, so the host lives whenever this runs.
    m_viewModelSubscription = window.viewModel.objectWillChange().subscribe([this] {
        // Several announcements before the queued call runs lead to a single sync().
        if (m_syncPosted) return;
        m_syncPosted = true;
        QMetaObject::invokeMethod(
            this, [this] {
                // Cleared before sync(), so that a change announced during it posts another call.
                m_syncPosted = false;
                sync();
            },
            Qt::QueuedConnection);
    });
}

ConfirmationDialogHost::~ConfirmationDialogHost() {
    // The window context is still used here, so it must outlive the host.
    m_window.viewModel.objectWillChange().unsubscribe(m_viewModelSubscription);
    for (QMessageBox* box : {m_fresh.data(), m_reminders.data(), m_replacement.data()}) {
        if (!box) continue;
        // Disconnected first, so that no finished handler starts an operation while the host is
        // being destroyed. The boxes are children of the parent widget, not of the host, and would
        // otherwise stay.
        box->disconnect(this);
        delete box;
    }
}

QMessageBox* ConfirmationDialogHost::makeBox(const ConfirmationDialogView& view, std::vector<QPushButton*>* added) {
    auto* box = new QMessageBox(m_parent);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(view.title);
    box->setAccessibleName(view.title);
    box->setText(view.title);
    setPlainInformativeText(*box, view.message);
    for (const ConfirmationDialogView::Button& button : view.buttons) {
        // The handlers decide by this role: whatever is not a cancel button counts as acceptance.
        QPushButton* made = box->addButton(literalButtonText(button.title), button.role == ConfirmationDialogView::Role::cancel
                                                                                ? QMessageBox::RejectRole
                                                                                : QMessageBox::AcceptRole);
        // The accessible name takes the title without the doubled ampersands.
        made->setAccessibleName(button.title);
        // Escape and closing the box then count as this button, whatever other buttons there are.
        if (button.role == ConfirmationDialogView::Role::cancel) box->setEscapeButton(made);
        // The order follows view.buttons; showReplacementProfile() pairs buttons with profiles by
        // it.
        if (added) added->push_back(made);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void ConfirmationDialogHost::setActive(bool active) {
    // Turning active also syncs, so a confirmation requested in the meantime opens now.
    m_active = active;
    sync();
}

void ConfirmationDialogHost::sync() {
    // reject() emits finished without an accepted button, so the handlers reset their cells and
    // dismiss the reminder offer.
    if (!m_active) {
        // Signed out: the open dialogs go as if cancelled.
        for (QMessageBox* box : {m_fresh.data(), m_reminders.data(), m_replacement.data()})
            if (box) box->reject();
        return;
    }
    const MainWindowState& s = m_window.state;
    if (s.isFreshOutcomeConfirmationPresented() && !m_fresh) showFreshOutcome();
    // The cell was reset elsewhere: close() acts as the cancel button, so the handler starts
    // nothing.
    if (!s.isFreshOutcomeConfirmationPresented() && m_fresh) m_fresh->close();

    const std::vector<WorkItemIndexEntry>& offer = m_window.viewModel.state().review.pendingLocalReminderOfferItems();
    if (offer.empty()) {
        // Emptied by the view model: the dialog goes without a second dismissal.
        m_offeredItems.clear();
        if (m_reminders) {
            m_reminders->disconnect(this);
            m_reminders->close();
        }
    } else if (offer != m_offeredItems) {
        // The old box is disconnected before it closes, because its handler would otherwise
        // dismiss the offer that has just replaced its own.
        if (m_reminders) {
            m_reminders->disconnect(this);
            m_reminders->close();
        }
        // Stored before the box is made, which takes its count from here. As the comparison is
        // with the last offer shown and not with an open box, an answered dialog does not return
        // while the offer stays the same.
        m_offeredItems = offer;
        showReminderOffer();
    }

    if (s.isReplacementProfilePickerPresented() && !m_replacement) showReplacementProfile();
    if (!s.isReplacementProfilePickerPresented() && m_replacement) m_replacement->close();
}

void ConfirmationDialogHost::showFreshOutcome() {
    m_fresh = makeBox(ConfirmationDialogs::freshOutcome(m_window.interfaceLanguage));
    QMessageBox* box = m_fresh;
    MainWindowContext* window = &m_window;
    connect(box, &QMessageBox::finished, this, [box, window] {
        // clickedButton() can be null when the box was closed without a button; that counts as
        // cancelling.
        const bool start = box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
        // Reset on cancelling too, since a cell left true would make a later sync() open the box
        // again once this one is deleted.
        window->state.isFreshOutcomeConfirmationPresented = false;
        if (!start || !window->operations.summarizeConversation) return;
        // Copied, so that the task does not reach back into the window for the function.
        const auto summarize = window->operations.summarizeConversation;
        startAsyncAction(window->viewModel.guard(), [summarize]() -> QCoro::Task<> {
            QCoro::Task<> summarizing = summarize(true, std::nullopt);
            co_await std::move(summarizing);
        });
    });
    // open() returns at once; the answer arrives in the handler above.
    box->open();
}

void ConfirmationDialogHost::showReminderOffer() {
    m_reminders = makeBox(ConfirmationDialogs::reminderOffer(qsizetype(m_offeredItems.size()), m_window.interfaceLanguage));
    QMessageBox* box = m_reminders;
    MainWindowContext* window = &m_window;
    // The create button schedules the offered items; only "Not now", Escape or closing the dialog
    // dismisses the offer. Dismissing after scheduling would drop what the user confirmed.
    connect(box, &QMessageBox::finished, this, [box, window] {
        const bool create = box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
        if (create) {
            // An operation may be unset, and calling an empty std::function would throw.
            if (window->operations.schedulePendingLocalReminderOffer) window->operations.schedulePendingLocalReminderOffer();
        } else if (window->operations.dismissLocalReminderOffer) {
            window->operations.dismissLocalReminderOffer();
        }
    });
    box->open();
}

void ConfirmationDialogHost::showReplacementProfile() {
    // The two lists run in parallel: index i is the same profile in both.
    std::vector<QString> names;
    std::vector<QUuid> ids;
    for (const ConversationProfile& profile : m_window.viewModel.state().profiles.conversationProfiles()) {
        names.push_back(profile.name);
        ids.push_back(profile.id);
    }
    const std::optional<QString> missing = m_window.operations.selectedConversationSessionMissingProfileName
                                               ? m_window.operations.selectedConversationSessionMissingProfileName()
                                               : std::nullopt;
    std::vector<QPushButton*> buttons;
    m_replacement = makeBox(ConfirmationDialogs::replacementProfile(names, missing, m_window.interfaceLanguage), &buttons);
    QMessageBox* box = m_replacement;
    MainWindowContext* window = &m_window;
    // One button per profile, in library order, then "Cancel".
    std::vector<std::pair<QAbstractButton*, QUuid>> choices;
    // Two profiles make three buttons; the first two get an ID and "Cancel" gets none, so the
    // handler does not find it among the choices.
    for (std::size_t i = 0; i < ids.size() && i < buttons.size(); ++i) choices.emplace_back(buttons[i], ids[i]);
    // The choices are captured by value, so a change to the library while the box is open cannot
    // shift a button to another profile.
    connect(box, &QMessageBox::finished, this, [box, window, choices] {
        window->state.isReplacementProfilePickerPresented = false;
        QAbstractButton* clicked = box->clickedButton();
        const auto chosen = std::find_if(choices.begin(), choices.end(), [clicked](const auto& choice) { return choice.first == clicked; });
        if (!clicked || chosen == choices.end() || !window->operations.resumeSelectedConversationSession) return;
        const auto resume = window->operations.resumeSelectedConversationSession;
        const QUuid profileID = chosen->second;
        startAsyncAction(window->viewModel.guard(), [resume, profileID]() -> QCoro::Task<> {
            QCoro::Task<> resuming = resume(profileID);
            co_await std::move(resuming);
        });
    });
    box->open();
}

} // namespace ombrelo
