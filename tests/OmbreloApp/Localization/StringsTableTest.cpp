/*
 * Checks the reader of .strings tables: parse turns bytes into a table of keys and values or gives
 * nothing, and read does the same for a path. A syntax error refuses the whole table, so no
 * half-read translations come out, while well-formed values that are not texts are just left out.
 * Sources are built in memory except in the last test, which needs a real folder.
 */
#include "OmbreloApp/Localization/StringsTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrelo;

TEST(StringsTable, ReadsEntriesEscapesAndComments) {
    // A raw literal hands the backslashes to the parser untouched, so the escapes below are
    // decoded by it and not by the C++ compiler.
    const QByteArray source = R"(/* A comment; with "quotes" = and semicolons */
// line comment "x" = "y";
"Hello" = "Hallo";
"Say \"hi\"\n" = "Sag \"hallo\"\t\\";
"Decisions & action items"="Entscheidungen & Aufgaben" ; // trailing
'single' = 'einzeln';
unquoted_key = plain.value-1;
"Only key";
"\U00e9t\u00E9 \101" = "summer";
"Done" = "Fertig";
"Done" = "Erledigt";
)";
    const auto table = StringsTable::parse(source);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->value(QStringLiteral("Hello")), u"Hallo");
    EXPECT_EQ(table->value(QStringLiteral("Say \"hi\"\n")), u"Sag \"hallo\"\t\\");
    EXPECT_EQ(table->value(QStringLiteral("Decisions & action items")), u"Entscheidungen & Aufgaben");
    EXPECT_EQ(table->value(QStringLiteral("single")), u"einzeln");
    EXPECT_EQ(table->value(QStringLiteral("unquoted_key")), u"plain.value-1");
    // A key without a value stands for itself.
    EXPECT_EQ(table->value(QStringLiteral("Only key")), u"Only key");
    EXPECT_EQ(table->value(QString::fromUtf8("été A")), u"summer");
    EXPECT_EQ(table->value(QStringLiteral("Done")), u"Erledigt"); // the last entry wins
    EXPECT_FALSE(table->contains(QStringLiteral("x")));
    // Nine entries are written, but the two for "Done" share one key, which leaves eight.
    EXPECT_EQ(table->size(), 8);
}

TEST(StringsTable, AcceptsEncodingsBracesAndValuesThatAreNotTexts) {
    QByteArray utf16;
    // FF FE marks little-endian UTF-16. The units appended after it are in the host's byte order,
    // so the mark matches them on a little-endian machine, at two bytes per unit.
    utf16.append("\xFF\xFE", 2);
    const QString text = QString::fromUtf8("\"Hello\" = \"こんにちは\";");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    auto table = StringsTable::parse(utf16);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->value(QStringLiteral("Hello")), QString::fromUtf8("こんにちは"));

    // The list also holds a nested dictionary and a trailing comma, so the parser has to walk
    // through it correctly to reach the entries behind it.
    table = StringsTable::parse("\xEF\xBB\xBF{ \"a\" = \"b\"; \"list\" = (1, \"two\", { k = v; }, ); \"data\" = <0fbd 77>; }");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->value(QStringLiteral("a")), u"b");
    EXPECT_FALSE(table->contains(QStringLiteral("list")));
    EXPECT_FALSE(table->contains(QStringLiteral("data")));

    // A source without entries is a valid empty table, which callers can tell from a refused one.
    table = StringsTable::parse("  /* nothing */ \n");
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isEmpty());
}

TEST(StringsTable, RefusesMalformedTables) {
    const char* bad[] = {
        "\"a\" = \"b\"",             // no semicolon
        "\"a\" = \"b;",              // unterminated text
        "\"a\" = \"b\"; /* open",    // unterminated comment
        "\"a\" \"b\";",              // no equals sign
        "= \"b\";",                  // no key
        "{ \"a\" = \"b\";",          // unclosed braces
        "{ \"a\" = \"b\"; } extra",  // text after the dictionary
        "\"a\" = (1, 2;",            // unclosed array
        "\"a\" = <zz>;",             // not data
        "\"a\" = \"\\",              // escape at the end
        "\"a\" = \"\\u\";",          // escape without digits
        "\"caf\xC3\" = \"x\";",      // invalid UTF-8
    };
    for (const char* source : bad) EXPECT_FALSE(StringsTable::parse(QByteArray(source))) << source;

    QByteArray deep = "\"a\" = ";
    deep += QByteArray(200, '(') + QByteArray(200, ')') + ";";
    EXPECT_FALSE(StringsTable::parse(deep)); // nesting is capped, not followed down the stack
    // Blanks alone would parse as an empty table, so one byte over the limit is the sole reason
    // for refusal.
    EXPECT_FALSE(StringsTable::parse(QByteArray(StringsTable::kMaxFileSize + 1, ' ')));
}

TEST(StringsTable, ReadsOnlyRegularFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Localizable.strings"));
    EXPECT_FALSE(StringsTable::read(file)); // missing
    // This makes a folder at the file's own path; it has to go again before the file can be opened
    // for writing.
    QDir().mkpath(file);
    EXPECT_FALSE(StringsTable::read(file)); // a folder
    QDir(file).removeRecursively();
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("\"a\" = \"b\";");
    out.close();
    ASSERT_TRUE(StringsTable::read(file));
    EXPECT_EQ(StringsTable::read(file)->value(QStringLiteral("a")), u"b");
}
