/*
 * Builds the page that turns the floating captions on and picks the screen edge they sit on. User
 * changes travel from a control's toggled signal to the view model's setup object, and refresh()
 * carries the stored values back to the controls with their signals blocked, so loading a value is
 * never written back as a choice. The constructor creates the controls, connects them and then
 * calls refresh(), which needs all three to exist.
 */
#include "OmbreloApp/Ui/Settings/FloatingCaptionSettingsPage.h"

#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

FloatingCaptionSettingsPage::FloatingCaptionSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    addHeader(QStringLiteral("Floating captions"), QStringLiteral("captions-filled"),
              QStringLiteral("Keep recent captions and suggested replies readable while another app is full screen."));
    auto* card = new SettingsCard(12, this);
    m_switch = new QCheckBox(tr_(QStringLiteral("Show floating captions")), card);
    m_switch->setAccessibleName(tr_(QStringLiteral("Show floating captions")));
    m_switch->setAccessibleDescription(tr_(QStringLiteral("Show the most recent conversation captions and suggested reply above other apps.")));
    card->column()->addWidget(m_switch);
    auto* divider = new DividerLine(card);
    card->column()->addWidget(divider);

    auto* position = new QHBoxLayout();
    position->setSpacing(16);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(makePlainLabel(tr_(QStringLiteral("Panel position")), card, false));
    QLabel* hint = makePlainLabel(tr_(QStringLiteral("Keep captions clear of the main call controls.")), card);
    settingsSecondary(hint);
    texts->addWidget(hint);
    position->addLayout(texts, 1);
    position->addSpacing(12);
    auto* segments = new QWidget(card);
    segments->setAccessibleName(tr_(QStringLiteral("Panel position")));
    // Font units let the pair of buttons widen with the interface font, so the fixed width still
    // suits the labels.
    segments->setFixedWidth(FontUnits::px(176));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    // Checking one segment unchecks the other, and clicking the checked one leaves it checked, so
    // a side stays selected once one has been set.
    group->setExclusive(true);
    // Takes the untranslated title and localizes it here for both the face and the accessible
    // name. Capturing by reference is fine because the helper is used only while the constructor
    // runs.
    const auto segment = [&](const QString& title, const QString& symbol) {
        auto* button = new QPushButton(SymbolIcons::icon(symbol), tr_(title), segments);
        button->setCheckable(true);
        button->setAccessibleName(tr_(title));
        group->addButton(button);
        segmentRow->addWidget(button);
        return button;
    };
    m_left = segment(QStringLiteral("Left"), QStringLiteral("panel-left"));
    m_right = segment(QStringLiteral("Right"), QStringLiteral("panel-right"));
    position->addWidget(segments);
    card->column()->addLayout(position);
    auto* divider2 = new DividerLine(card);
    card->column()->addWidget(divider2);
    addNote(card->column(), QStringLiteral("Shows both languages when a transcript translation is available."), QStringLiteral("preferences-desktop-locale"));
    addNote(card->column(), QStringLiteral("When suggestions are On request, eligible partner captions include Get suggestion."), QStringLiteral("sparkles"));
    addNote(card->column(), QStringLiteral("The translucent overlay fills the selected edge; drag its inner edge to adjust the width."),
            QStringLiteral("dock-bottom"));
    column()->addWidget(card);
    addNote(column(),
            QStringLiteral("Screen sharing and screenshots can include this window. Hide it before sharing your screen when the conversation is "
                           "sensitive."),
            QStringLiteral("security-high"));
    column()->addStretch(1);

    TranslatorViewModel& vm = window.viewModel;
    // Since vm is itself a reference, the capture refers to the view model and not to a local, so
    // it stays valid after the constructor returns.
    connect(m_switch, &QCheckBox::toggled, this, [&vm](bool on) { vm.setup().setConversationOverlayEnabled(on); });
    // On toggled, not clicked: a screen reader's only action on a checkable button flips it without a click.
    const auto choose = [&vm](QPushButton* button, ConversationOverlayPosition position) {
        // A change of side toggles both buttons, and only the one turning on writes. Going from
        // Left to Right gives Left off, which is ignored, then Right on, which stores right: one
        // write, not two.
        connect(button, &QPushButton::toggled, button, [&vm, position](bool on) {
            if (on) {
                vm.setup().setConversationOverlayPosition(position);
            }
        });
    };
    choose(m_left, ConversationOverlayPosition::left);
    choose(m_right, ConversationOverlayPosition::right);
    // Loads the stored values last, when the controls exist. The base constructor could not have
    // done it, as a virtual call there does not reach this override.
    refresh();
}

void FloatingCaptionSettingsPage::refresh() {
    const ConversationSetupState& setup = m_window.viewModel.state().setup;
    // The blockers last until the end of the function. Without them each setChecked() that changes
    // a control would run the handlers above and write to the view model in the middle of a
    // refresh.
    const QSignalBlocker blockSwitch(m_switch);
    const QSignalBlocker blockLeft(m_left);
    const QSignalBlocker blockRight(m_right);
    m_switch->setChecked(setup.isConversationOverlayEnabled());
    // The exclusive group refuses to uncheck its checked button directly. Moving from left to
    // right, this call changes nothing, and checking m_right below then makes the group release
    // m_left. Blocked signals do not stop that, because the group is told by a direct call.
    m_left->setChecked(setup.conversationOverlayPosition() == ConversationOverlayPosition::left);
    m_right->setChecked(setup.conversationOverlayPosition() == ConversationOverlayPosition::right);
}

} // namespace ombrelo
