#pragma once

#include <QColor>
#include <QFrame>
#include <QUrl>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace ombrelo {

class ViewModelChangeWatcher;
struct MainWindowContext;

// The outlined card of the settings pages: 16 points inside, the text background, 8-point corners.
class SettingsCard final : public QFrame {
    Q_OBJECT
public:
    explicit SettingsCard(int spacing, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

// A page of the settings sheet: it re-reads what it shows on the turn after the view model announced
// a change (and after the window state it reads changed).
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // A page whose refresh reads texts of the interface language also refreshes when it changes.
    enum class Refreshes { onViewModelChange, alsoOnLanguageChange };

    SettingsPage(MainWindowContext& window, QWidget* parent, Refreshes refreshes = Refreshes::onViewModelChange);
    ~SettingsPage() override;

protected:
    // Builds nothing; refreshes the controls from the state.
    virtual void refresh() = 0;
    void scheduleRefresh();
    QString tr_(const QString& english) const; // the interface language's text
    QVBoxLayout* column() const { return m_column; }
    // A headline with its symbol, and the wrapped secondary text under it.
    void addHeader(const QString& title, const QString& symbol, const QString& text);
    QLabel* addNote(QBoxLayout* into, const QString& text, const QString& symbol, const QString& accessibleName = {});
    // A switch whose label is a semibold title over a wrapped caption.
    QCheckBox* addSwitch(QBoxLayout* into, const QString& title, const QString& description);

    MainWindowContext& m_window;

private:
    QVBoxLayout* m_column;
    ViewModelChangeWatcher* m_watcher;
};

// Pieces every page draws with.
QLabel* settingsIconLabel(const QString& symbol, int size, QWidget* parent);
// A note's symbol follows its state: the icon beside the note's text takes the new symbol.
void settingsSetNoteSymbol(QLabel* note, const QString& symbol);
// A text with a small symbol before it, in a widget of its own (the label's parent), so hiding that hides both.
QLabel* settingsSymbolLine(const QString& symbol, const QString& text, QWidget* parent);
void settingsSecondary(QLabel* label, bool small = true);
void settingsColoured(QLabel* label, const QColor& colour);
inline const QColor kSettingsOrange(0xC8, 0x6A, 0x00);
inline const QColor kSettingsGreen(0x1E, 0x8E, 0x3E);
// A page of the product's site, when the backend's address gives one.
std::optional<QUrl> settingsSiteURL(const QString& path);

} // namespace ombrelo
