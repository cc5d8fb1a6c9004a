/*
 * Runs the question for the interface language as a sheet that follows a flag in the window state.
 * Continue stores that the choice was made and clears the flag; the host then removes the sheet
 * and may ask for the diagnostics prompt. A pick in the language menu takes another path: the
 * manager's selectionChanged signal makes the host replace the sheet with one in the new language,
 * while the flag stays set.
 */
#include "OmbreloApp/Ui/Settings/InterfaceLanguageSetupSheet.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Settings/InterfaceLanguageMenu.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

InterfaceLanguageSetupSheet::InterfaceLanguageSetupSheet(MainWindowContext& window, QWidget* parent) : QDialog(parent), m_window(window) {
    setObjectName(QStringLiteral("languageSetupSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(FontUnits::px(kWidth));
    const InterfaceLanguageManager& language = window.interfaceLanguage;
    // Names the language the sheet is built in, so the host can tell whether it is out of date. If
    // toWire() gives "fr", this is "language-setup-fr".
    m_identity = QStringLiteral("language-setup-") + toWire(language.resolvedLanguage());
    setLocale(QLocale(toWire(language.resolvedLanguage())));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto divider = [this] {
        auto* line = new DividerLine(this);
        return line;
    };

    auto* header = new QHBoxLayout();
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(14);
    auto* badge = new QLabel(this);
    badge->setFixedSize(46, 46);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(SymbolIcons::icon(QStringLiteral("globe")).pixmap(24, 24));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(WindowColors::css(WindowColors::tint(SemanticRole::accent, palette(), 0.14))));
    badge->setAccessibleName(QString());
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* headings = new QVBoxLayout();
    headings->setSpacing(5);
    // The labels start empty; retranslate() at the end of the constructor fills them in.
    m_title = makePlainLabel(QString(), this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle = makePlainLabel(QString(), this);
    WindowColors::applyText(m_subtitle, SemanticRole::secondaryText);
    headings->addWidget(m_title);
    headings->addWidget(m_subtitle);
    header->addLayout(headings, 1);
    column->addLayout(header);
    column->addWidget(divider());

    auto* row = new QHBoxLayout();
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    m_rowTitle = makePlainLabel(QString(), this);
    QFont bold = m_rowTitle->font();
    bold.setBold(true);
    m_rowTitle->setFont(bold);
    m_rowNote = makePlainLabel(QString(), this);
    QFont caption = m_rowNote->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_rowNote->setFont(caption);
    WindowColors::applyText(m_rowNote, SemanticRole::secondaryText);
    texts->addWidget(m_rowTitle);
    texts->addWidget(m_rowNote);
    row->addLayout(texts, 1);
    // The label is passed in untranslated because the menu function localizes it itself.
    m_menu = makeInterfaceLanguageMenu(window.interfaceLanguage, 245, QStringLiteral("Interface language"), this);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
    column->addLayout(row);
    column->addWidget(divider());

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(20, 20, 20, 20);
    footer->addStretch(1);
    m_continue = new QPushButton(this);
    m_continue->setDefault(true);
    m_continue->setAutoDefault(true);
    footer->addWidget(m_continue);
    column->addLayout(footer);

    connect(m_continue, &QPushButton::clicked, this, &InterfaceLanguageSetupSheet::confirm);
    retranslate();
}

// Needs every label and the button to exist. It runs once per sheet, as a change of language
// brings a new sheet.
void InterfaceLanguageSetupSheet::retranslate() {
    const InterfaceLanguageManager& l = m_window.interfaceLanguage;
    setWindowTitle(l.localized(QStringLiteral("Choose your app language")));
    setAccessibleName(l.localized(QStringLiteral("Choose your app language")));
    m_title->setText(l.localized(QStringLiteral("Choose your app language")));
    m_subtitle->setText(l.localized(QStringLiteral("Select the language used for buttons, settings, and notices.")));
    m_rowTitle->setText(l.localized(QStringLiteral("App language")));
    m_rowNote->setText(l.localized(QStringLiteral("You can change this later in Settings.")));
    m_continue->setText(l.localized(QStringLiteral("Continue")));
    m_continue->setAccessibleName(l.localized(QStringLiteral("Continue")));
}

// The lasting record is written before the flag is cleared, because clearing it leads to the
// sheet's removal. Without a defaults store nothing is remembered, but the sheet still closes.
void InterfaceLanguageSetupSheet::confirm() {
    if (m_window.userDefaults) m_window.userDefaults->setBool(QString::fromLatin1(MainWindowState::kDidChooseInterfaceLanguageKey), true);
    m_window.state.isInterfaceLanguageSetupPresented = false;
}

// The base version would hide the sheet while the flag and the host's pointer stayed set, and
// sync() would then see nothing to do and not bring it back.
void InterfaceLanguageSetupSheet::reject() {}

// The title bar cannot close the sheet until confirm() has cleared the flag.
void InterfaceLanguageSetupSheet::closeEvent(QCloseEvent* event) {
    if (m_window.state.isInterfaceLanguageSetupPresented()) event->ignore();
    else event->accept();
}

InterfaceLanguageSetupSheetHost::InterfaceLanguageSetupSheetHost(MainWindowContext& window, QWidget* parentWindow)
    : QObject(parentWindow), m_window(window), m_parentWindow(parentWindow) {
    connect(&window.state.isInterfaceLanguageSetupPresented, &StateCellSignal::changed, this, &InterfaceLanguageSetupSheetHost::sync);
    // A separate slot from sync(), since a new language changes the sheet's content but not
    // whether it is wanted.
    connect(&window.interfaceLanguage, &InterfaceLanguageManager::selectionChanged, this, &InterfaceLanguageSetupSheetHost::rebuild);
    // The window shows first; the sheet comes over it on the next turn.
    QTimer::singleShot(0, this, &InterfaceLanguageSetupSheetHost::sync);
}

// The sheet's parent is the window, so the host has to delete it. The QPointer is null if the
// window has done so already.
InterfaceLanguageSetupSheetHost::~InterfaceLanguageSetupSheetHost() { delete m_sheet.data(); }

// Acts only when flag and pointer disagree, so the delayed first call is harmless if a change
// signal has already shown the sheet.
void InterfaceLanguageSetupSheetHost::sync() {
    const bool wanted = m_window.state.isInterfaceLanguageSetupPresented();
    if (wanted && !m_sheet) {
        m_sheet = new InterfaceLanguageSetupSheet(m_window, m_parentWindow);
        m_sheet->show();
    } else if (!wanted && m_sheet) {
        m_sheet->hide();
        // This can run inside the click on Continue, so the sheet must survive until control is
        // back in the event loop.
        m_sheet->deleteLater();
        m_sheet = nullptr;
        // Reached only when the sheet really closes; rebuild() swaps sheets without coming through
        // here, so changing language does not bring up the next question.
        presentDiagnosticsAfterLanguageSetup(m_window);
    }
}

void InterfaceLanguageSetupSheetHost::rebuild() {
    // A new identity: the sheet is made again in the new language.
    if (!m_sheet) return;
    // Compares resolved languages, not selections. Going from the system choice to the very
    // language it resolves to keeps this sheet, and its menu updates itself.
    if (m_sheet->identity() == QStringLiteral("language-setup-") + toWire(m_window.interfaceLanguage.resolvedLanguage())) return;
    InterfaceLanguageSetupSheet* old = m_sheet;
    // The pointer moves to the new sheet before the old one goes, so it is never null during the
    // swap, and the new sheet is shown before the old one is hidden.
    m_sheet = new InterfaceLanguageSetupSheet(m_window, m_parentWindow);
    m_sheet->show();
    // Uses hide() because close() would be refused by closeEvent() while the flag is still set.
    old->hide();
    // The language change may come from the old sheet's own menu, so it cannot be deleted on the
    // spot.
    old->deleteLater();
}

void InterfaceLanguageSetupSheetHost::presentDiagnosticsAfterLanguageSetup(MainWindowContext& window) {
    // Nobody signed in means no diagnostics question now.
    if (!window.account.user()) return;
    TranslatorViewModel* viewModel = &window.viewModel;
    const OwnerGuard guard = viewModel->guard();
    // One turn later, so the language sheet has closed before the next sheet comes.
    guard.post([viewModel] {
        // The answer is checked when the posted step runs, so one recorded in the meantime counts.
        // Setting the flag does not open a sheet here; DetailedDiagnosticsPromptHost reads it and
        // shows the prompt.
        if (!viewModel->state().setup.hasAnsweredDetailedDiagnosticsPrompt) viewModel->state().setup.isDetailedDiagnosticsPromptPresented = true;
    });
}

} // namespace ombrelo
