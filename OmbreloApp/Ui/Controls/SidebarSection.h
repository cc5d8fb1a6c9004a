#pragma once

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ombrelo {

// The titled card of the session controls column and of the settings pages: a header row with the
// title (shown as given, in upper case, never read as markup) and its symbol, then the header
// accessory at the trailing edge; below it the content. The card draws a rounded, lightly filled
// and outlined background. Its accessible name is the title.
class SidebarSection : public QFrame {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr int kPadding = 13;
    static constexpr qreal kCornerRadius = 12.0;

    // `headerAccessory` and `content` may be null and set later; the card takes ownership.
    SidebarSection(const QString& title, const QString& symbol, QWidget* headerAccessory = nullptr, QWidget* content = nullptr,
                   QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    QString symbol() const { return m_symbol; }
    // Replaces the accessory (or the content); the one replaced is deleted.
    void setHeaderAccessory(QWidget* accessory);
    void setContent(QWidget* content);

    QWidget* headerAccessory() const { return m_accessory; }
    QWidget* content() const { return m_content; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* symbolLabel() const { return m_symbolLabel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyHeaderStyle();

    QString m_title;
    QString m_symbol;
    QVBoxLayout* m_column;
    QHBoxLayout* m_header;
    QLabel* m_symbolLabel;
    QLabel* m_titleLabel;
    QWidget* m_accessory = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace ombrelo
