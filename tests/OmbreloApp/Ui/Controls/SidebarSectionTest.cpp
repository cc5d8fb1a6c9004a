#include "OmbreloApp/Ui/Controls/SidebarSection.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(SidebarSectionTest, ShowsItsTitleVerbatimInUpperCaseWithTheAccessoryOnTheHeaderRowAndTheContentBelow) {
    auto* accessory = new QPushButton(QStringLiteral("Info"));
    auto* content = new QLabel(QStringLiteral("Body"));
    ombrelo::SidebarSection card(QStringLiteral("Conversation <b>session</b>"), QStringLiteral("microphone-sensitivity-high"), accessory, content);
    card.resize(320, 200);
    card.show();

    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("CONVERSATION <B>SESSION</B>"));
    EXPECT_EQ(card.titleLabel()->textFormat(), Qt::PlainText) << "a title is never read as markup";
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Conversation <b>session</b>"));
    EXPECT_EQ(card.headerAccessory(), accessory);
    EXPECT_EQ(card.content(), content);

    // The accessory stands on the title's row at the trailing edge; the content is below the row.
    const QRect title = card.titleLabel()->geometry();
    EXPECT_GT(accessory->geometry().left(), title.right());
    EXPECT_NEAR(accessory->geometry().center().y(), title.center().y(), 6);
    EXPECT_GE(content->geometry().top(), std::max(title.bottom(), accessory->geometry().bottom()));
    EXPECT_LE(card.width() - accessory->geometry().right(), ombrelo::SidebarSection::kPadding + 2);
}

TEST(SidebarSectionTest, ReplacingTheAccessoryOrContentDeletesTheOldOneAndATitleChangeRenames) {
    QPointer<QWidget> first = new QLabel(QStringLiteral("first"));
    QPointer<QWidget> body = new QLabel(QStringLiteral("body"));
    ombrelo::SidebarSection card(QStringLiteral("Languages"), QStringLiteral("globe"), first, body);
    card.setHeaderAccessory(new QLabel(QStringLiteral("second")));
    card.setContent(nullptr);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(body.isNull());
    EXPECT_EQ(card.content(), nullptr);

    card.setTitle(QStringLiteral("Sprachen"));
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("SPRACHEN"));
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Sprachen"));
}

} // namespace
