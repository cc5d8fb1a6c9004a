/*
 * Feeds Markdown strings to SavedOutputMarkdown::toRichText and compares the HTML that comes back.
 * Most checks go through body(), which asserts the outer div and strips it, so a table row holds
 * just the inner markup. The later tests add escaping, line breaks, a round trip through
 * QTextDocument and very large inputs.
 */
#include "OmbreloApp/Ui/Sheets/SavedOutputMarkdown.h"

#include <QTextDocument>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The body between the wrapper that keeps spaces and line breaks.
QString body(const QString& markdown) {
    const QString html = SavedOutputMarkdown::toRichText(markdown);
    const QString open = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
    // EXPECT rather than ASSERT, since ASSERT needs a void function; with a wrong wrapper the
    // caller still gets a string, cut at the wrong places.
    EXPECT_TRUE(html.startsWith(open) && html.endsWith(QStringLiteral("</div>"))) << html.toStdString();
    // The 6 is the length of the closing div tag, so what remains is the text between the two
    // wrapper tags.
    return html.mid(open.size(), html.size() - open.size() - 6);
}

} // namespace

TEST(SavedOutputMarkdownTest, InlineSyntaxIsStyledAndEverythingElseStaysLiteral) {
    // Rows whose two sides are equal pin syntax that must come back as typed: headings, list
    // marks, images, unclosed marks, and stars or underscores that don't open a span. Inside code
    // the stars stay literal, and a double backtick lets the code hold a single one, losing the
    // padding spaces.
    const std::pair<const char*, const char*> cases[] = {
        {"plain words", "plain words"},
        {"*soft* and _soft_", "<i>soft</i> and <i>soft</i>"},
        {"**firm** and __firm__", "<b>firm</b> and <b>firm</b>"},
        {"***both***", "<b><i>both</i></b>"},
        {"**bold with *inner* part**", "<b>bold with <i>inner</i> part</b>"},
        {"use `a*b*c` here", "use <code>a*b*c</code> here"},
        {"`` code with ` tick ``", "<code>code with ` tick</code>"},
        {"# Heading stays", "# Heading stays"},
        {"- item one", "- item one"},
        {"* item", "* item"},
        {"1. first", "1. first"},
        {"a * b * c", "a * b * c"},
        {"snake_case_name", "snake_case_name"},
        {"**unclosed", "**unclosed"},
        {"`unclosed code", "`unclosed code"},
        {"\\*not emphasis\\*", "*not emphasis*"},
        {"![image](https://example.com/a.png)", "![image](https://example.com/a.png)"},
    };
    for (const auto& [markdown, expected] : cases) {
        SCOPED_TRACE(markdown);
        EXPECT_EQ(body(QString::fromUtf8(markdown)), QString::fromUtf8(expected));
    }
}

TEST(SavedOutputMarkdownTest, OnlyHttpsLinksWithAHostAreActiveAndTheRestShowTheirText) {
    // A refused address drops the link but keeps its label, while an address with a space is not
    // read as a link and stays as typed. An address ends at its first closing parenthesis, so the
    // script row leaves the second one behind as text: "script)".
    const std::pair<const char*, const char*> cases[] = {
        {"[notes](https://example.com/n?a=1&b=2)", "<a href=\"https://example.com/n?a=1&amp;b=2\">notes</a>"},
        {"[**bold** link](https://example.com)", "<a href=\"https://example.com\"><b>bold</b> link</a>"},
        {"[plain](http://example.com)", "plain"},
        {"[script](javascript:alert(1))", "script)"},
        {"[file](file:///etc/passwd)", "file"},
        {"[custom](ombriai://open)", "custom"},
        {"[no host](https:///path)", "no host"},
        {"[spaced](https://example.com/a b)", "[spaced](https://example.com/a b)"},
    };
    for (const auto& [markdown, expected] : cases) {
        SCOPED_TRACE(markdown);
        EXPECT_EQ(body(QString::fromUtf8(markdown)), QString::fromUtf8(expected));
    }
    // A label or an address that tries to leave its attribute stays inside it.
    const QString hostile = body(QStringLiteral("[\"><img src=x>](https://example.com/\"onmouseover=\"x)"));
    EXPECT_FALSE(hostile.contains(QStringLiteral("<img"))) << hostile.toStdString();
    // A raw quote before onmouseover would close the href value and start a new attribute.
    EXPECT_FALSE(hostile.contains(QStringLiteral("\"onmouseover"))) << hostile.toStdString();
}

TEST(SavedOutputMarkdownTest, MarkupFromTheBackendIsEscapedAndLineBreaksAndIndentationAreKept) {
    EXPECT_EQ(body(QStringLiteral("<b>not bold</b> & <script>x</script>")),
              QStringLiteral("&lt;b&gt;not bold&lt;/b&gt; &amp; &lt;script&gt;x&lt;/script&gt;"));
    // Each newline becomes one br, so a blank line gives two; the two spaces of the indent are
    // kept as they are.
    EXPECT_EQ(body(QStringLiteral("Summary\n  - indented\n\nNext *part*")),
              QStringLiteral("Summary<br/>  - indented<br/><br/>Next <i>part</i>"));
    // Emphasis does not reach across a blank line.
    EXPECT_EQ(body(QStringLiteral("*open\n\nclose*")), QStringLiteral("*open<br/><br/>close*"));

    // Loads the HTML into Qt's own document, since spaces that are right in the markup could still
    // collapse there without the pre-wrap style.
    QTextDocument document;
    document.setHtml(SavedOutputMarkdown::toRichText(QStringLiteral("Line one\n    four spaces\n**strong**")));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("Line one\n    four spaces\nstrong"));
}

TEST(SavedOutputMarkdownTest, DeeplyNestedOrLongHostileTextStaysBounded) {
    QString nested;
    for (int i = 0; i < 2000; ++i) nested += QStringLiteral("[**");
    const QString html = SavedOutputMarkdown::toRichText(nested);
    // None of the 2000 unclosed brackets may be lost or taken for a link.
    EXPECT_EQ(html.count(u'['), 2000);
    const QString stars(20000, u'*');
    // 40001 characters of stars around one letter; the check is that the call returns and the
    // letter survives, not how the stars are paired.
    EXPECT_TRUE(SavedOutputMarkdown::toRichText(stars + QStringLiteral("a") + stars).contains(u'a'));
}
