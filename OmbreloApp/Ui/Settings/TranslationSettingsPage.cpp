/*
 * Shows the two translation switches and keeps them in step with the view model. A toggle writes
 * straight to the view model's setup and schedules a refresh; refresh reads the state back and
 * sets the controls without causing another write. Faster responses is locked while a session runs
 * or an operation is busy, whereas transcript correction stays open.
 */
#include "OmbreloApp/Ui/Settings/TranslationSettingsPage.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QCheckBox>
#include <QLabel>

namespace ombrelo {

TranslationSettingsPage::TranslationSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    column()->setSpacing(13);
    QLabel* title = makePlainLabel(tr_(QStringLiteral("Response behavior")), this, false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column()->addWidget(title);
    m_fast = addSwitch(column(), QStringLiteral("Faster responses (may split sentences)"),
                       QStringLiteral("Off by default: wait for the speech recognizer to mark the sentence as final before translating. Turn this on to "
                                      "translate stable speech sooner; longer sentences may be split into multiple responses."));
    addNote(column(), QStringLiteral("This setting affects Translated Voice in both directions. Original Audio already waits for final speech results."),
            QStringLiteral("info-filled"));
    auto* divider = new DividerLine(this);
    column()->addWidget(divider);
    m_correction = addSwitch(column(), QStringLiteral("Correct likely transcript errors"),
                             QStringLiteral("On by default: uses your conversation context and recent turns to correct only obvious speech-recognition word "
                                            "errors before translating. It cannot recover omitted speech; uncertain text is translated as recognized."));
    m_correction->setToolTip(tr_(QStringLiteral("Applies to the next translation request, including during a session.")));
    // The label is kept because refresh shows and hides this note; the note above stays in view
    // and needs no pointer.
    m_lock = addNote(column(), QStringLiteral("Stop the current session to change Faster responses. Transcript correction can still be changed live."),
                     QStringLiteral("changes-prevent"), QStringLiteral("Translation lock note"));
    TranslatorViewModel& vm = window.viewModel;
    // The setup is asked for at each toggle rather than held. The refresh that follows puts the
    // switch back to what the state says, should the two differ.
    connect(m_fast, &QCheckBox::toggled, this, [this, &vm](bool on) {
        vm.setup().setFastTranslationResponseEnabled(on);
        scheduleRefresh();
    });
    connect(m_correction, &QCheckBox::toggled, this, [this, &vm](bool on) {
        vm.setup().setContextualTranscriptCorrectionEnabled(on);
        scheduleRefresh();
    });
    // Reads both switches and the lock note, so it must follow their creation.
    refresh();
}

void TranslationSettingsPage::refresh() {
    const ViewModelState& s = m_window.viewModel.state();
    const FastResponsesView view = fastResponsesView(s.live.isRunning(), s.routing.isBusy());
    // setChecked emits toggled when the value changes. Without these blockers a refresh would
    // write the state it has just read back into the setup and schedule another refresh. They last
    // until the end of the method.
    const QSignalBlocker a(m_fast);
    const QSignalBlocker b(m_correction);
    m_fast->setChecked(s.setup.isFastTranslationResponseEnabled());
    m_fast->setEnabled(view.isEnabled);
    m_fast->setToolTip(tr_(view.toolTip));
    // Only the checked state is set here; the switch is never disabled, in line with the lock
    // note's promise that correction can be changed live.
    m_correction->setChecked(s.setup.isContextualTranscriptCorrectionEnabled());
    // Hides the label's parent, so whatever shares the note's line disappears with the text.
    m_lock->parentWidget()->setVisible(view.showsLockNote);
}

} // namespace ombrelo
