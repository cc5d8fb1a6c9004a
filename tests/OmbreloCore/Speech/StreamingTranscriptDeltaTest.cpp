/*
 * Compares transcripts with already committed text and checks which remainder is still to be
 * committed.
 */
#include "OmbreloCore/Speech/StreamingTranscriptDelta.h"

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(StreamingTranscriptDelta, UncommittedRemainder) {
    struct Case { const char* transcript; const char* committed; const char* expected; };
    // Case and punctuation around words do not hinder a match, and an extra word is skipped:
    // "hello there world and more" against "hello world" leaves "and more". When the texts cannot
    // be lined up, the result is empty, not the whole transcript.
    const Case cases[] = {
        {"  hello world  ", "", "hello world"},
        {"Hello world. How are you", "Hello world", "How are you"},
        {"hello World how are you", "Hello world", "how are you"},
        {"Hello", "Hello world", ""},
        {"hello there world and more", "hello world", "and more"},
        {"completely different words", "hello world", ""},
        {"Hello world", "Hello world", ""},
        {"don't stop", "don't", "stop"},
        {"Hello, how are you?", "Hello", "how are you"},
        {"", "anything", ""},
        // width folding: full-width letters match their ASCII forms
        {"\xEF\xBC\xA8\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x8F world again", "hello world", "again"},
        // a revision early in a long committed text is tolerated, a late divergence is not
        {"we will meet on friday at noon and then go home", "we will meet on Thursday at noon", "and then go home"},
        {"we will meet at the station", "we will meet on friday at noon today please", ""},
    };
    for (const auto& c : cases) {
        // The full-width row is written as UTF-8 bytes, so all three strings are decoded with
        // fromUtf8 before the comparison.
        EXPECT_EQ(StreamingTranscriptDelta::uncommittedText(QString::fromUtf8(c.transcript), QString::fromUtf8(c.committed)),
                  QString::fromUtf8(c.expected))
            << c.transcript << " / " << c.committed;
    }
}
