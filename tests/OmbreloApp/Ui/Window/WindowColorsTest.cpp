#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace ombrelo {
namespace {

struct NamedPalette {
    const char* name;
    QPalette palette;
};

QPalette fusionLightPalette() {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

// A desktop whose accent is pale (yellow) and whose window is a tinted grey: the roles must still read.
QPalette paleAccentPalette() {
    QPalette palette = fusionLightPalette();
    palette.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    palette.setColor(QPalette::Highlight, QColor(0xf6, 0xd3, 0x2d));
    return palette;
}

std::vector<NamedPalette> windowColorPalettes() {
    return {{"light", fusionLightPalette()}, {"dark", WindowColors::darkPalette()}, {"pale accent", paleAccentPalette()}};
}

constexpr SemanticRole kAllSemanticRoles[] = {SemanticRole::accent, SemanticRole::success, SemanticRole::warning, SemanticRole::danger,
                                              SemanticRole::secondaryText};

QColor composited(const QColor& top, const QColor& bottom) {
    const double alpha = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)), float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

TEST(WindowColorsTest, ContrastRatioMatchesKnownPairs) {
    EXPECT_NEAR(WindowColors::contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(WindowColors::contrast(Qt::white, Qt::white), 1.0, 0.001);
    // #767676 is the palest grey that reads as body text on white (4.54:1).
    EXPECT_NEAR(WindowColors::contrast(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

// The search's answers are kept: one asked again with another ratio or other backgrounds is its
// own answer, not the one found first.
TEST(WindowColorsTest, ReadableColourAnswersEachRatioAndBackground) {
    const QColor hue(0x3d, 0x84, 0xe6);
    struct Case {
        std::initializer_list<QColor> backgrounds;
        double ratio;
    };
    const QColor light(Qt::white);
    const QColor dark(0x24, 0x24, 0x24);
    for (int round = 0; round < 2; ++round) {
        for (const Case& each : {Case{{light}, 3.0}, Case{{light}, 7.0}, Case{{dark}, 4.5}, Case{{light, dark}, 1.5}}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", ratio " << each.ratio << ", " << each.backgrounds.size() << " backgrounds");
            const QColor found = WindowColors::readable(hue, each.backgrounds, each.ratio);
            for (const QColor& background : each.backgrounds) EXPECT_GE(WindowColors::contrast(found, background), each.ratio);
        }
    }
    // Lighter on the dark background, darker on the light one.
    EXPECT_GT(WindowColors::readable(hue, {dark}, 4.5).lightness(), WindowColors::readable(hue, {light}, 4.5).lightness());
}

TEST(WindowColorsTest, EveryRoleReadsAsBodyTextInEveryPalette) {
    for (const NamedPalette& entry : windowColorPalettes()) {
        const QColor window = entry.palette.color(QPalette::Window);
        const QColor base = entry.palette.color(QPalette::Base);
        for (const SemanticRole role : kAllSemanticRoles) {
            SCOPED_TRACE(testing::Message() << entry.name << " palette, role " << int(role));
            const QColor text = WindowColors::text(role, entry.palette);
            EXPECT_GE(WindowColors::contrast(text, window), 4.5);
            EXPECT_GE(WindowColors::contrast(text, base), 4.5);
            // Text of a role on the role's own strongest tint (a badge, a notice band).
            const QColor tinted = composited(WindowColors::tint(role, entry.palette, 1.0), window);
            EXPECT_GE(WindowColors::contrast(text, tinted), 4.5);
            // The palette's highlighted text on the role's solid fill (a primary button, the user's bubble).
            EXPECT_GE(WindowColors::contrast(entry.palette.color(QPalette::HighlightedText), WindowColors::solid(role, entry.palette)), 4.5);
        }
    }
}

TEST(WindowColorsTest, SecondaryTextIsQuieterThanBodyTextAndRolesKeepTheirHue) {
    for (const NamedPalette& entry : windowColorPalettes()) {
        SCOPED_TRACE(entry.name);
        const QColor window = entry.palette.color(QPalette::Window);
        const QColor secondary = WindowColors::text(SemanticRole::secondaryText, entry.palette);
        EXPECT_LT(WindowColors::contrast(secondary, window), WindowColors::contrast(entry.palette.color(QPalette::WindowText), window) - 2);
        // Red stays red and green stays green after they were made to read.
        const QColor danger = WindowColors::text(SemanticRole::danger, entry.palette).toHsv();
        const QColor success = WindowColors::text(SemanticRole::success, entry.palette).toHsv();
        EXPECT_TRUE(danger.hue() < 15 || danger.hue() > 345) << danger.hue();
        EXPECT_GT(success.hue(), 90);
        EXPECT_LT(success.hue(), 170);
        EXPECT_GT(danger.saturation(), 100);
        EXPECT_GT(success.saturation(), 100);
    }
}

TEST(WindowColorsTest, DividersAndOutlinesAreLightLines) {
    for (const NamedPalette& entry : windowColorPalettes()) {
        SCOPED_TRACE(entry.name);
        const QColor window = entry.palette.color(QPalette::Window);
        for (const QColor& line : {WindowColors::divider(entry.palette), WindowColors::outline(entry.palette)}) {
            const double ratio = WindowColors::contrast(composited(line, window), window);
            EXPECT_GT(ratio, 1.1) << "invisible";
            EXPECT_LT(ratio, 1.8) << "a heavy line";
        }
    }
}

TEST(WindowColorsTest, TheDarkPaletteIsDarkAndItsOwnPairsRead) {
    const QPalette dark = WindowColors::darkPalette();
    EXPECT_TRUE(WindowColors::isDark(dark));
    EXPECT_FALSE(WindowColors::isDark(fusionLightPalette()));
    struct Pair {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    };
    for (const Pair pair : {Pair{QPalette::WindowText, QPalette::Window}, Pair{QPalette::Text, QPalette::Base},
                            Pair{QPalette::Text, QPalette::AlternateBase}, Pair{QPalette::ButtonText, QPalette::Button},
                            Pair{QPalette::HighlightedText, QPalette::Highlight}, Pair{QPalette::ToolTipText, QPalette::ToolTipBase},
                            Pair{QPalette::PlaceholderText, QPalette::Base}, Pair{QPalette::Link, QPalette::Base}}) {
        EXPECT_GE(WindowColors::contrast(dark.color(pair.text), dark.color(pair.background)), 4.5) << pair.text << " on " << pair.background;
    }
}

TEST(WindowColorsTest, ApplyTextColoursAnEnabledLabelAndLeavesADisabledOneGrey) {
    QLabel label(QStringLiteral("Ready"));
    label.setPalette(WindowColors::darkPalette());
    WindowColors::applyText(&label, SemanticRole::success);
    EXPECT_EQ(label.palette().color(QPalette::Active, QPalette::WindowText), WindowColors::text(SemanticRole::success, WindowColors::darkPalette()));
    EXPECT_EQ(label.palette().color(QPalette::Disabled, QPalette::WindowText),
              WindowColors::darkPalette().color(QPalette::Disabled, QPalette::WindowText));
}

} // namespace
} // namespace ombrelo

namespace ombrelo {
namespace {

// The face colours the style paints down a button's left inner edge, where no text is.
std::vector<QColor> buttonFaceColours(QPushButton& button) {
    const QImage image = button.grab().toImage();
    std::vector<QColor> faces;
    for (int y = 4; y < image.height() - 4; ++y) faces.push_back(image.pixelColor(4, y));
    return faces;
}

} // namespace

// The mute button's danger and success texts (and the other roles) read on the face the style
// really paints, light and dark, not only on the window.
TEST(WindowColorsTest, ARolesTextReadsOnTheButtonFaceTheStylePaints) {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const NamedPalette& entry : windowColorPalettes()) {
        for (const SemanticRole role : kAllSemanticRoles) {
            SCOPED_TRACE(testing::Message() << entry.name << " palette, role " << int(role));
            QPushButton button(QStringLiteral("Mute"));
            button.setStyle(fusion.get());
            button.setPalette(entry.palette);
            WindowColors::applyText(&button, role);
            button.resize(120, 30);
            const QColor text = button.palette().color(QPalette::Active, QPalette::ButtonText);
            for (const QColor& face : buttonFaceColours(button)) EXPECT_GE(WindowColors::contrast(text, face), 4.5) << face.name().toStdString();
        }
    }
}

} // namespace ombrelo
