#include "OmbreloApp/Ui/Settings/SettingsPages.h"

#include "OmbreloApp/DataTransfer/ConfigurationTransfer.h"
#include "OmbreloApp/Ui/CallingApps/CallingAppSetupView.h"
#include "OmbreloApp/Ui/Profiles/OutcomeTemplateLibraryController.h"
#include "OmbreloApp/Ui/Profiles/OutcomeTemplatesSettingsView.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Settings/AppUpdater.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Setup/ConversationSetup.h"
#include "OmbreloApp/ViewModel/TranslatorViewModel.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGlyphRun>
#include <QTextLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

QLabel* settingsIconLabel(const QString& symbol, int size, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setProperty("symbol", symbol); // what the tests check every page has an icon for
    const QIcon pixmaps = SymbolIcons::icon(symbol);
    if (!pixmaps.isNull()) icon->setPixmap(pixmaps.pixmap(size, size));
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QString());
    return icon;
}

// A note's symbol follows its state: the icon beside the note's text takes the new symbol.
void settingsSetNoteSymbol(QLabel* note, const QString& symbol) {
    for (QLabel* icon : note->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (icon == note || !icon->property("symbol").isValid() || icon->property("symbol").toString() == symbol) continue;
        icon->setProperty("symbol", symbol);
        const QIcon pixmaps = SymbolIcons::icon(symbol);
        icon->setPixmap(pixmaps.isNull() ? QPixmap() : pixmaps.pixmap(14, 14));
    }
}

void settingsSecondary(QLabel* label, bool small = true) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
    }
}

void settingsColoured(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

const QColor kSettingsOrange(0xC8, 0x6A, 0x00);
const QColor kSettingsGreen(0x1E, 0x8E, 0x3E);

std::optional<QUrl> settingsSiteURL(const QString& path) {
    try {
        return sitePageURL(ServerConfiguration::fromProcess().baseURL(), path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The window's template library as its controller holds it: what the template screens show and
// what the controller's later writes carry.
OutcomeTemplateLibrary settingsCurrentTemplates(MainWindowContext& window) { return OutcomeTemplateLibraryController::forWindow(window).library(); }

} // namespace

SettingsCard::SettingsCard(int spacing, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("settingsCard"));
    setStyleSheet(QStringLiteral("QFrame#settingsCard { background: palette(base); border: 1px solid rgba(128,128,128,46); border-radius: 8px; }"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(spacing);
}

SettingsPage::SettingsPage(MainWindowContext& window, QWidget* parent) : QWidget(parent), m_window(window) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);
    m_watcher = new ViewModelChangeWatcher(window.viewModel, nullptr, nullptr, [this] { refresh(); }, this);
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::scheduleRefresh() { m_watcher->schedule(); }

QString SettingsPage::tr_(const QString& english) const { return m_window.interfaceLanguage.localized(english); }

void SettingsPage::addHeader(const QString& title, const QString& symbol, const QString& text) {
    auto* header = new QVBoxLayout();
    header->setSpacing(5);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(settingsIconLabel(symbol, 16, this));
    QLabel* headline = makePlainLabel(tr_(title), this, false);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    row->addWidget(headline);
    row->addStretch(1);
    header->addLayout(row);
    if (!text.isEmpty()) {
        QLabel* body = makePlainLabel(tr_(text), this);
        settingsSecondary(body, false);
        header->addWidget(body);
    }
    m_column->addLayout(header);
}

QLabel* SettingsPage::addNote(QBoxLayout* into, const QString& text, const QString& symbol, const QString& accessibleName) {
    // One widget per note, so showing and hiding it takes the symbol along (label->parentWidget()).
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel* icon = settingsIconLabel(symbol, 14, holder);
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = makePlainLabel(text.isEmpty() ? QString() : tr_(text), holder);
    settingsSecondary(label);
    if (!accessibleName.isEmpty()) label->setAccessibleName(accessibleName);
    row->addWidget(label, 1);
    into->addWidget(holder);
    return label;
}

QCheckBox* SettingsPage::addSwitch(QBoxLayout* into, const QString& title, const QString& description) {
    auto* box = new QVBoxLayout();
    box->setSpacing(4);
    auto* toggle = new QCheckBox(tr_(title), this);
    QFont bold = toggle->font();
    bold.setBold(true);
    toggle->setFont(bold);
    toggle->setAccessibleName(tr_(title));
    toggle->setAccessibleDescription(tr_(description));
    box->addWidget(toggle);
    QLabel* caption = makePlainLabel(tr_(description), this);
    settingsSecondary(caption);
    caption->setContentsMargins(24, 0, 0, 0);
    box->addWidget(caption);
    into->addLayout(box);
    return toggle;
}

// Appearance ------------------------------------------------------------------------------------

namespace {

// Whether the font, with the fonts the system falls back on, has a glyph for every character of
// the text (glyph 0 is the missing-glyph box).
bool languageMenuFontDraws(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;
    return true;
}

} // namespace

QToolButton* makeInterfaceLanguageMenu(InterfaceLanguageManager& language, int width, const QString& accessibleLabel, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFixedSize(width, 30);
    button->setAccessibleName(language.localized(accessibleLabel));
    button->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 0 10px; border: 1px solid rgba(128,128,128,61); border-radius: 6px; "
                                         "background: palette(button); } QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    InterfaceLanguageManager* manager = &language;
    // A flag or globe character shows only where a font can draw it; the system choice has the
    // globe symbol otherwise.
    const auto withSymbol = [](InterfaceLanguage option, const QString& text, const QFont& font) {
        const QString glyph = symbol(option);
        return languageMenuFontDraws(glyph, font) ? glyph + QStringLiteral("  ") + text : text;
    };
    const auto iconOf = [](InterfaceLanguage option, const QFont& font) {
        return option == InterfaceLanguage::system && !languageMenuFontDraws(symbol(option), font)
                   ? SymbolIcons::icon(QStringLiteral("globe"))
                   : QIcon();
    };
    const auto rebuild = [button, menu, manager, withSymbol, iconOf] {
        menu->clear();
        const InterfaceLanguage selection = manager->selection();
        for (const InterfaceLanguage option : manager->availableLanguages()) {
            const QString itemTitle = manager->localized(title(option));
            QAction* action = menu->addAction(iconOf(option, menu->font()), withSymbol(option, itemTitle, menu->font()));
            action->setObjectName(toWire(option));
            action->setCheckable(true);
            action->setChecked(option == selection);
            QObject::connect(action, &QAction::triggered, menu, [manager, option] { manager->select(option); });
        }
        QString shown = withSymbol(selection, manager->localized(title(selection)), button->font());
        if (selection == InterfaceLanguage::system) shown += QStringLiteral(" \u00B7 ") + manager->localized(title(manager->resolvedLanguage()));
        const QIcon face = iconOf(selection, button->font());
        button->setIcon(face);
        button->setToolButtonStyle(face.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
        button->setText(shown + QStringLiteral("  \u2195"));
        button->setAccessibleDescription(manager->localized(title(selection)));
    };
    rebuild();
    QObject::connect(&language, &InterfaceLanguageManager::selectionChanged, button, rebuild);
    return button;
}

AppearanceSettingsPage::AppearanceSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    addHeader(QStringLiteral("Interface language"), QStringLiteral("globe"),
              QStringLiteral("Choose the language used by buttons, settings, notices, and other app interface text."));
    auto* card = new SettingsCard(0, this);
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel* name = makePlainLabel(tr_(QStringLiteral("App language")), card, false);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    QLabel* hint = makePlainLabel(tr_(QStringLiteral("Changes apply immediately and do not restart the current conversation.")), card);
    settingsSecondary(hint);
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    row->addSpacing(20);
    m_menu = makeInterfaceLanguageMenu(window.interfaceLanguage, 220, QStringLiteral("App language"), card);
    row->addWidget(m_menu);
    card->column()->addLayout(row);
    column()->addWidget(card);
    addNote(column(), QStringLiteral("System language follows your preferred system language. English is used when the system language is not yet supported."),
            QStringLiteral("info.circle.fill"));
    column()->addStretch(1);
}

void AppearanceSettingsPage::refresh() {}

// Floating captions -------------------------------------------------------------------------------

FloatingCaptionSettingsPage::FloatingCaptionSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    addHeader(QStringLiteral("Floating captions"), QStringLiteral("captions.bubble.fill"),
              QStringLiteral("Keep recent captions and suggested replies readable while another app is full screen."));
    auto* card = new SettingsCard(12, this);
    m_switch = new QCheckBox(tr_(QStringLiteral("Show floating captions")), card);
    m_switch->setAccessibleName(tr_(QStringLiteral("Show floating captions")));
    m_switch->setAccessibleDescription(tr_(QStringLiteral("Show the most recent conversation captions and suggested reply above other apps.")));
    card->column()->addWidget(m_switch);
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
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
    segments->setFixedWidth(176);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    const auto segment = [&](const QString& title, const QString& symbol) {
        auto* button = new QPushButton(SymbolIcons::icon(symbol), tr_(title), segments);
        button->setCheckable(true);
        button->setAccessibleName(tr_(title));
        group->addButton(button);
        segmentRow->addWidget(button);
        return button;
    };
    m_left = segment(QStringLiteral("Left"), QStringLiteral("rectangle.lefthalf.inset.filled"));
    m_right = segment(QStringLiteral("Right"), QStringLiteral("rectangle.righthalf.inset.filled"));
    position->addWidget(segments);
    card->column()->addLayout(position);
    auto* divider2 = new QFrame(card);
    divider2->setFrameShape(QFrame::HLine);
    card->column()->addWidget(divider2);
    addNote(card->column(), QStringLiteral("Shows both languages when a transcript translation is available."), QStringLiteral("character.bubble"));
    addNote(card->column(), QStringLiteral("When suggestions are On request, eligible partner captions include Get suggestion."), QStringLiteral("sparkles"));
    addNote(card->column(), QStringLiteral("The translucent overlay fills the selected edge; drag its inner edge to adjust the width."),
            QStringLiteral("dock.rectangle"));
    column()->addWidget(card);
    addNote(column(),
            QStringLiteral("Screen sharing and screenshots can include this window. Hide it before sharing your screen when the conversation is "
                           "sensitive."),
            QStringLiteral("lock.shield.fill"));
    column()->addStretch(1);

    TranslatorViewModel& vm = window.viewModel;
    connect(m_switch, &QCheckBox::toggled, this, [&vm](bool on) { vm.setup().setConversationOverlayEnabled(on); });
    // On toggled, not clicked: a screen reader's only action on a checkable button flips it without a click.
    const auto choose = [&vm](QPushButton* button, ConversationOverlayPosition position) {
        connect(button, &QPushButton::toggled, button, [&vm, position](bool on) {
            if (on) {
                vm.setup().setConversationOverlayPosition(position);
            }
        });
    };
    choose(m_left, ConversationOverlayPosition::left);
    choose(m_right, ConversationOverlayPosition::right);
    refresh();
}

void FloatingCaptionSettingsPage::refresh() {
    const ConversationSetupState& setup = m_window.viewModel.state().setup;
    const QSignalBlocker blockSwitch(m_switch);
    const QSignalBlocker blockLeft(m_left);
    const QSignalBlocker blockRight(m_right);
    m_switch->setChecked(setup.isConversationOverlayEnabled());
    m_left->setChecked(setup.conversationOverlayPosition() == ConversationOverlayPosition::left);
    m_right->setChecked(setup.conversationOverlayPosition() == ConversationOverlayPosition::right);
}

// Audio -------------------------------------------------------------------------------------------

AudioSettingsPage::AudioSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(5);
    QLabel* headline = makePlainLabel(tr_(QStringLiteral("Physical audio devices")), this, false);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    titles->addWidget(headline);
    QLabel* body = makePlainLabel(
        tr_(QStringLiteral("Choose the microphone OmbriAI listens to and the speaker it plays through. Your system defaults are not changed.")), this);
    settingsSecondary(body, false);
    titles->addWidget(body);
    header->addLayout(titles, 1);
    m_reload = new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.clockwise")), tr_(QStringLiteral("Reload devices")), this);
    m_reload->setAccessibleName(tr_(QStringLiteral("Reload devices")));
    header->addWidget(m_reload, 0, Qt::AlignTop);
    column()->addLayout(header);

    m_approvalRow = new QWidget(this);
    auto* approval = new QHBoxLayout(m_approvalRow);
    approval->setContentsMargins(0, 0, 0, 0);
    approval->setSpacing(10);
    m_approvalNotice = makePlainLabel(tr_(QStringLiteral("Background audio needs permission in Login Items.")), m_approvalRow);
    settingsColoured(m_approvalNotice, kSettingsOrange);
    approval->addWidget(m_approvalNotice, 1);
    m_openLoginItems = new QPushButton(tr_(QStringLiteral("Open Login Items")), m_approvalRow);
    m_openLoginItems->setAccessibleName(tr_(QStringLiteral("Open Login Items")));
    approval->addWidget(m_openLoginItems);
    column()->addWidget(m_approvalRow);
    m_failureNotice = makePlainLabel(tr_(QStringLiteral("Background audio could not be enabled. Reload devices to retry.")), this);
    settingsColoured(m_failureNotice, kSettingsOrange);
    column()->addWidget(m_failureNotice);

    auto* card = new SettingsCard(14, this);
    const auto picker = [&](const QString& title) {
        auto* row = new QHBoxLayout();
        row->addWidget(makePlainLabel(tr_(title), card, false));
        auto* menu = new QComboBox(card);
        menu->setAccessibleName(tr_(title));
        menu->setMinimumWidth(320);
        row->addWidget(menu, 1);
        card->column()->addLayout(row);
        return menu;
    };
    m_microphone = picker(QStringLiteral("Physical microphone"));
    m_speaker = picker(QStringLiteral("Physical speaker"));
    auto* meterRow = new QHBoxLayout();
    QLabel* levelTitle = makePlainLabel(tr_(QStringLiteral("Microphone level")), card, false);
    settingsSecondary(levelTitle);
    meterRow->addWidget(levelTitle);
    meterRow->addStretch(1);
    m_liveHint = makePlainLabel(tr_(QStringLiteral("Device changes apply live")), card, false);
    settingsColoured(m_liveHint, kSettingsGreen);
    meterRow->addWidget(m_liveHint);
    card->column()->addLayout(meterRow);
    m_level = new QProgressBar(card);
    m_level->setRange(0, 1000);
    m_level->setTextVisible(false);
    m_level->setAccessibleName(tr_(QStringLiteral("Microphone input level")));
    card->column()->addWidget(m_level);
    column()->addWidget(card);
    m_reloadHint = addNote(column(), QStringLiteral("Reload or choose a device to apply it without restarting the session."),
                           QStringLiteral("arrow.triangle.2.circlepath"));
    column()->addStretch(1);

    TranslatorViewModel& vm = window.viewModel;
    const OwnerGuard guard = vm.guard();
    connect(m_reload, &QPushButton::clicked, this, [&vm, guard] {
        startAsyncAction([&vm, guard]() -> QCoro::Task<> {
            if (!guard.isAlive()) co_return;
            QCoro::Task<> reloading = vm.routing().reloadAudioDevices();
            co_await std::move(reloading);
        });
    });
    const auto chooser = [this, &vm](QComboBox* menu, bool input) {
        connect(menu, &QComboBox::activated, this, [this, &vm, menu, input](int index) {
            if (m_applying) return;
            const QVariant data = menu->itemData(index);
            const std::optional<std::uint32_t> choice = data.isValid() ? std::optional<std::uint32_t>(data.toUInt()) : std::nullopt;
            if (input) vm.routing().selectPhysicalInputDevice(choice);
            else vm.routing().selectPhysicalOutputDevice(choice);
            scheduleRefresh();
        });
    };
    chooser(m_microphone, true);
    chooser(m_speaker, false);
    refresh();
}

void AudioSettingsPage::refresh() {
    const AudioRoutingState& r = m_window.viewModel.state().routing;
    const bool running = m_window.viewModel.state().live.isRunning();
    m_applying = true;
    m_reload->setEnabled(!r.isBusy());
    m_approvalRow->setVisible(r.backgroundAudioHelperNeedsApproval());
    m_failureNotice->setVisible(!r.backgroundAudioHelperNeedsApproval() && r.backgroundAudioHelperRegistrationFailed());
    const auto apply = [this](QComboBox* menu, const AudioDeviceMenuView& view) {
        menu->clear();
        auto* model = qobject_cast<QStandardItemModel*>(menu->model());
        for (const AudioDeviceMenuRow& row : view.rows) {
            // Device names and the assembled system-default row are shown as they are; only the
            // fixed row of an empty list is a text of ours.
            const bool isPlaceholderRow = row.deviceID == std::optional<std::uint32_t>(0u) && !row.isEnabled;
            const QString text = isPlaceholderRow ? tr_(row.text) : row.text;
            menu->addItem(text, row.deviceID ? QVariant(static_cast<uint>(*row.deviceID)) : QVariant());
            if (model && !row.isEnabled) model->item(menu->count() - 1)->setEnabled(false);
        }
        menu->setCurrentIndex(view.chosenRow.value_or(-1));
        menu->setEnabled(view.isEnabled);
    };
    apply(m_microphone, AudioSettingsPresenter::deviceMenu(r.physicalInputDevices(), r.systemDefaultInputDevice(), r.selectedPhysicalInputDeviceID(), r.isBusy()));
    apply(m_speaker, AudioSettingsPresenter::deviceMenu(r.physicalOutputDevices(), r.systemDefaultOutputDevice(), r.selectedPhysicalOutputDeviceID(), r.isBusy()));
    m_liveHint->setVisible(running);
    m_reloadHint->parentWidget()->setVisible(running);
    m_level->setValue(static_cast<int>(std::clamp(static_cast<double>(m_window.viewModel.state().live.inputLevel()), 0.0, 1.0) * 1000.0));
    m_applying = false;
}

// Translation ------------------------------------------------------------------------------------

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
            QStringLiteral("info.circle.fill"));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column()->addWidget(divider);
    m_correction = addSwitch(column(), QStringLiteral("Correct likely transcript errors"),
                             QStringLiteral("On by default: uses your conversation context and recent turns to correct only obvious speech-recognition word "
                                            "errors before translating. It cannot recover omitted speech; uncertain text is translated as recognized."));
    m_correction->setToolTip(tr_(QStringLiteral("Applies to the next translation request, including during a session.")));
    m_lock = addNote(column(), QStringLiteral("Stop the current session to change Faster responses. Transcript correction can still be changed live."),
                     QStringLiteral("lock.fill"), QStringLiteral("Translation lock note"));
    TranslatorViewModel& vm = window.viewModel;
    connect(m_fast, &QCheckBox::toggled, this, [this, &vm](bool on) {
        vm.setup().setFastTranslationResponseEnabled(on);
        scheduleRefresh();
    });
    connect(m_correction, &QCheckBox::toggled, this, [this, &vm](bool on) {
        vm.setup().setContextualTranscriptCorrectionEnabled(on);
        scheduleRefresh();
    });
    refresh();
}

void TranslationSettingsPage::refresh() {
    const ViewModelState& s = m_window.viewModel.state();
    const FastResponsesView view = fastResponsesView(s.live.isRunning(), s.routing.isBusy());
    const QSignalBlocker a(m_fast);
    const QSignalBlocker b(m_correction);
    m_fast->setChecked(s.setup.isFastTranslationResponseEnabled());
    m_fast->setEnabled(view.isEnabled);
    m_fast->setToolTip(tr_(view.toolTip));
    m_correction->setChecked(s.setup.isContextualTranscriptCorrectionEnabled());
    m_lock->parentWidget()->setVisible(view.showsLockNote);
}

// Privacy -----------------------------------------------------------------------------------------

void recordDetailedDiagnosticsChoice(TranslatorViewModel& viewModel, bool enabled) {
    ConversationSetupState& setup = viewModel.state().setup;
    AppOptionStorage& options = *viewModel.services().optionStorage;
    setup.isDetailedDiagnosticsEnabled = enabled;
    options.saveDetailedDiagnosticsEnabled(setup.isDetailedDiagnosticsEnabled());
    setup.hasAnsweredDetailedDiagnosticsPrompt = true;
    options.saveDetailedDiagnosticsPromptAnswered(true);
    setup.isDetailedDiagnosticsPromptPresented = false;
}

PrivacySettingsPage::PrivacySettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    column()->setSpacing(13);
    auto* header = new QHBoxLayout();
    QLabel* title = makePlainLabel(tr_(QStringLiteral("Diagnostic sharing")), this, false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    m_policy = new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.up.forward.app")), tr_(QStringLiteral("Privacy policy")), this);
    m_policy->setAccessibleName(tr_(QStringLiteral("Privacy policy")));
    header->addWidget(m_policy);
    column()->addLayout(header);
    m_switch = addSwitch(column(), QStringLiteral("Share detailed diagnostics"),
                         QStringLiteral("Off: automatic error reports use only minimal technical fields. On: reports can also include sanitized error "
                                        "messages, selected device names, and request correlation."));
    addNote(column(), QStringLiteral("Audio, transcripts, translations, and conversation context are never included in automatic error reports."),
            QStringLiteral("checkmark.shield.fill"));
    TranslatorViewModel& vm = window.viewModel;
    connect(m_switch, &QCheckBox::toggled, this, [&vm](bool on) { recordDetailedDiagnosticsChoice(vm, on); });
    connect(m_policy, &QPushButton::clicked, this, [&vm] {
        if (const std::optional<QUrl> url = settingsSiteURL(QStringLiteral("privacy")))
            if (const auto workspace = vm.services().workspace) workspace->openURL(*url);
    });
    refresh();
}

void PrivacySettingsPage::refresh() {
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(m_window.viewModel.state().setup.isDetailedDiagnosticsEnabled());
    m_policy->setEnabled(settingsSiteURL(QStringLiteral("privacy")).has_value());
}

// Updates -----------------------------------------------------------------------------------------

UpdateSettingsPage::UpdateSettingsPage(MainWindowContext& window, AppUpdater& updater, QWidget* parent)
    : SettingsPage(window, parent), m_updater(updater) {
    column()->setSpacing(13);
    auto* header = new QHBoxLayout();
    QLabel* title = makePlainLabel(tr_(QStringLiteral("Update preferences")), this, false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    m_check = new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.clockwise")), tr_(QStringLiteral("Check now")), this);
    m_check->setAccessibleName(tr_(QStringLiteral("Check now")));
    header->addWidget(m_check);
    column()->addLayout(header);
    auto* box = new QVBoxLayout();
    box->setSpacing(4);
    m_switch = new QCheckBox(tr_(QStringLiteral("Automatically check for updates")), this);
    m_switch->setAccessibleName(tr_(QStringLiteral("Automatically check for updates")));
    QFont sbold = m_switch->font();
    sbold.setBold(true);
    m_switch->setFont(sbold);
    box->addWidget(m_switch);
    m_description = makePlainLabel(QString(), this);
    settingsSecondary(m_description);
    m_description->setContentsMargins(24, 0, 0, 0);
    box->addWidget(m_description);
    column()->addLayout(box);
    addNote(column(), QStringLiteral("Required updates from the server still block old builds even when automatic checks are off."), QStringLiteral("lock.fill"));
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_updater.setAutomaticallyChecksForUpdates(on); });
    connect(m_check, &QPushButton::clicked, this, [this] { m_updater.checkForUpdates(); });
    connect(&m_updater, &AppUpdater::changed, this, [this] { refresh(); });
    refresh();
}

void UpdateSettingsPage::refresh() {
    const UpdateSettingsView view = updateSettingsView(m_updater.isConfigured(), m_updater.automaticallyChecksForUpdates(), m_updater.canCheckForUpdates());
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(view.switchOn);
    m_switch->setEnabled(view.switchEnabled);
    m_description->setText(tr_(view.description));
    m_switch->setAccessibleDescription(tr_(view.description));
    m_check->setEnabled(view.checkNowEnabled);
}

// Data transfer -----------------------------------------------------------------------------------

DataTransferSettingsPage::DataTransferSettingsPage(MainWindowContext& window, QWidget* parent) : SettingsPage(window, parent) {
    addHeader(QStringLiteral("Move app data between devices"), QStringLiteral("arrow.left.arrow.right"),
              QStringLiteral("Export one portable JSON file, then import it on another computer."));
    auto* options = new SettingsCard(12, this);
    m_sessions = addSwitch(options->column(), QStringLiteral("Include conversation sessions"),
                           QStringLiteral("Adds saved transcripts, notes, markers, AI summaries, and generated outputs. Audio recordings are never included."));
    m_sessionNote = addNote(options->column(), QString(), QStringLiteral("lock.fill"), QStringLiteral("Session data note"));
    m_password = addSwitch(options->column(), QStringLiteral("Protect export with a password"),
                           QStringLiteral("Recommended when the file includes sessions or will leave this device. You will need the password to import it."));
    column()->addWidget(options);

    auto* contents = new SettingsCard(14, this);
    const auto infoRow = [&](const QString& title, const QString& detail, const QString& symbol, const QColor& colour) {
        auto* rowWidget = new QWidget(contents);
        rowWidget->setAccessibleName(tr_(title));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        QLabel* icon = settingsIconLabel(symbol, 16, rowWidget);
        settingsColoured(icon, colour);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(3);
        QLabel* heading = makePlainLabel(tr_(title), rowWidget, false);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        texts->addWidget(heading);
        QLabel* body = makePlainLabel(tr_(detail), rowWidget);
        settingsSecondary(body);
        texts->addWidget(body);
        row->addLayout(texts, 1);
        contents->column()->addWidget(rowWidget);
        return rowWidget;
    };
    infoRow(QStringLiteral("Always included"),
            QStringLiteral("Conversation profiles, result templates, languages, modes, context notes, vocabulary, interface language, floating-caption "
                           "preference, and suggested-reply preference."),
            QStringLiteral("checkmark.circle.fill"), kSettingsGreen);
    m_sessionRow = infoRow(QStringLiteral("Session data included"),
                           QStringLiteral("All saved session metadata, transcripts, notes, markers, summaries, and generated outputs."),
                           QStringLiteral("text.document.fill"), palette().color(QPalette::Highlight));
    infoRow(QStringLiteral("Never included"),
            QStringLiteral("Sign-in tokens, passwords, audio recordings, audio device choices, diagnostics consent, and other device-specific secrets."),
            QStringLiteral("lock.shield.fill"), palette().color(QPalette::PlaceholderText));
    infoRow(QStringLiteral("Import behavior"),
            QStringLiteral("Import replaces portable settings and profiles. Result templates are replaced only when the file includes them. Included sessions "
                           "are added without deleting local sessions; matching session IDs are kept unchanged."),
            QStringLiteral("exclamationmark.triangle.fill"), kSettingsOrange);
    column()->addWidget(contents);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_export = new QPushButton(this);
    m_export->setDefault(true);
    m_import = new QPushButton(SymbolIcons::icon(QStringLiteral("square.and.arrow.down")), tr_(QStringLiteral("Import OmbriAI data")), this);
    m_import->setAccessibleName(tr_(QStringLiteral("Import OmbriAI data")));
    buttons->addWidget(m_export);
    buttons->addWidget(m_import);
    buttons->addStretch(1);
    column()->addLayout(buttons);
    m_lock = addNote(column(), QStringLiteral("Stop the current Session before transferring settings."), QStringLiteral("info.circle.fill"),
                     QStringLiteral("Data transfer lock note"));
    settingsColoured(m_lock, kSettingsOrange);
    column()->addStretch(1);

    MainWindowState& state = window.state;
    connect(m_sessions, &QCheckBox::toggled, this, [&state](bool on) { state.includesConversationSessionsInExport = on; });
    connect(m_password, &QCheckBox::toggled, this, [&state](bool on) { state.encryptsPortableExport = on; });
    connect(&state.includesConversationSessionsInExport, &StateCellSignal::changed, this, [this] { refresh(); });
    connect(&state.encryptsPortableExport, &StateCellSignal::changed, this, [this] { refresh(); });
    connect(m_export, &QPushButton::clicked, this, [this] { startExport(); });
    connect(m_import, &QPushButton::clicked, this, [this] { startImport(); });
    refresh();
}

void DataTransferSettingsPage::refresh() {
    const MainWindowState& state = m_window.state;
    const DataTransferPageView view = dataTransferPageView(m_window.viewModel.profiles().canEditConversationProfiles(), state.includesConversationSessionsInExport());
    const QSignalBlocker a(m_sessions);
    const QSignalBlocker b(m_password);
    m_sessions->setChecked(state.includesConversationSessionsInExport());
    m_password->setChecked(state.encryptsPortableExport());
    m_sessions->setEnabled(view.controlsEnabled);
    m_password->setEnabled(view.controlsEnabled);
    m_sessionNote->setText(tr_(view.sessionNote));
    m_sessionNote->setAccessibleDescription(tr_(view.sessionNote));
    settingsSetNoteSymbol(m_sessionNote, view.sessionNoteSymbol);
    if (view.sessionNoteIsWarning) settingsColoured(m_sessionNote, kSettingsOrange);
    else settingsSecondary(m_sessionNote, false);
    m_sessionRow->setVisible(view.showsSessionDataRow);
    m_export->setText(tr_(view.exportButton.title));
    m_export->setIcon(SymbolIcons::icon(view.exportButton.symbol));
    m_export->setAccessibleName(tr_(view.exportButton.title));
    m_export->setEnabled(view.exportButton.isEnabled);
    m_import->setEnabled(view.importButton.isEnabled);
    m_lock->parentWidget()->setVisible(view.showsLockNote);
}

void DataTransferSettingsPage::startExport() {
    const auto& operation = m_window.operations.exportAppConfiguration;
    if (!operation) return;
    MainWindowContext* window = &m_window;
    const QString language = toWire(window->interfaceLanguage.selection());
    const bool sessions = window->state.includesConversationSessionsInExport();
    const bool encrypt = window->state.encryptsPortableExport();
    const OutcomeTemplateLibrary templates = settingsCurrentTemplates(*window);
    const OwnerGuard guard = window->viewModel.guard();
    const auto exporting = operation;
    startAsyncAction([exporting, window, guard, language, sessions, encrypt, templates]() -> QCoro::Task<> {
        QCoro::Task<bool> running = exporting(language, sessions, encrypt, templates);
        const bool written = co_await std::move(running);
        // The window state outlives the view model's work only while the view model lives.
        if (!written || !guard.isAlive()) co_return;
        window->state.includesConversationSessionsInExport = false;
        window->state.encryptsPortableExport = false;
    });
}

void DataTransferSettingsPage::startImport() {
    const auto& operation = m_window.operations.importAppConfiguration;
    if (!operation) return;
    MainWindowContext* window = &m_window;
    const OutcomeTemplateLibrary templates = settingsCurrentTemplates(*window);
    const OwnerGuard guard = window->viewModel.guard();
    const auto importing = operation;
    startAsyncAction([importing, window, guard, templates]() -> QCoro::Task<> {
        QCoro::Task<std::optional<ImportedAppConfigurationPreferences>> running = importing(templates);
        const std::optional<ImportedAppConfigurationPreferences> result = co_await std::move(running);
        if (!result || !guard.isAlive()) co_return;
        // The import has stored the file's templates; the controller takes them too, or its next
        // write (at the latest at quit) would put the older library back.
        if (result->outcomeTemplates) OutcomeTemplateLibraryController::forWindow(*window).save(*result->outcomeTemplates);
        if (const std::optional<InterfaceLanguage> language = interfaceLanguageFromWire(result->interfaceLanguage))
            window->interfaceLanguage.select(*language);
    });
}

// Dispatch ----------------------------------------------------------------------------------------

QWidget* makeSettingsPage(AppSettingsSection section, MainWindowContext& window, AppUpdater& updater, QWidget* parent) {
    switch (section) {
    case AppSettingsSection::appearance:
        return new AppearanceSettingsPage(window, parent);
    case AppSettingsSection::captions:
        return new FloatingCaptionSettingsPage(window, parent);
    case AppSettingsSection::audio:
        return new AudioSettingsPage(window, parent);
    case AppSettingsSection::callingApps:
        return CallingAppSetupView::make(window, parent);
    case AppSettingsSection::translation:
        return new TranslationSettingsPage(window, parent);
    case AppSettingsSection::workResults:
        return new WorkResultsSettingsPage(window, parent);
    case AppSettingsSection::dataTransfer:
        return new DataTransferSettingsPage(window, parent);
    case AppSettingsSection::privacy:
        return new PrivacySettingsPage(window, parent);
    case AppSettingsSection::updates:
        return new UpdateSettingsPage(window, updater, parent);
    }
    return new AudioSettingsPage(window, parent);
}

} // namespace ombrelo
