#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace ombrelo {

class InterfaceLanguageManager;

// The header row of the window's larger sheets: an icon tile, the title over its subtitle, and a
// "Done" button that runs the close action. Title and subtitle are English keys, localised.
class SheetHeader final : public QWidget {
    Q_OBJECT
public:
    SheetHeader(const QString& title, const QString& subtitle, const QString& iconName, std::function<void()> onClose,
                InterfaceLanguageManager& language, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* doneButton() const { return m_done; }

private:
    void retranslate();

    QString m_titleKey;
    QString m_subtitleKey;
    InterfaceLanguageManager& m_language;
    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_done;
};

} // namespace ombrelo
