// Splitting protocol lines into words as upsd does, and quoting and cleaning values for replies.
#include "nut/nutwords.h"

#include <gtest/gtest.h>

namespace {

// Builds an expected word list from C strings. Each string ends at its first NUL, so no expected
// word here can contain a NUL byte.
QList<QByteArray> words(std::initializer_list<const char *> list)
{
    QList<QByteArray> out;
    for (const char *w : list)
        out += QByteArray(w);
    return out;
}

} // namespace

// Each row was checked against Debian's upsd 2.8.0 (the reply to the line
// shows how it split it), except where the row says otherwise.
TEST(NutWords, SplitsLikeUpsd)
{
    // Each row gives a raw line, the words it must yield, and whether splitting ends in a finished
    // state. complete is false exactly when the line stops inside an open quote or right after a
    // backslash, the points where more input would still belong to the same request.
    const struct
    {
        const char *why;
        // A byte array, so a row can hold an embedded NUL when built with an explicit length: the
        // 23 bytes of "GET VAR ups ups.st\0atus" keep the NUL the splitter must drop, giving
        // "ups.status".
        QByteArray line;
        QList<QByteArray> words;
        bool complete;
    } rows[] = {
        {"plain words", "GET VAR ups ups.status", words({"GET", "VAR", "ups", "ups.status"}), true},
        {"tabs, VT and FF separate", "GET\tVAR\tups\vups.status\f", words({"GET", "VAR", "ups", "ups.status"}), true},
        {"CR is white space (WinNUT ends lines with CR CR LF)", "GET VAR ups ups.status\r\r",
         words({"GET", "VAR", "ups", "ups.status"}), true},
        {"a CR in the middle separates too", "LIST UPS\rX", words({"LIST", "UPS", "X"}), true},
        {"runs of space and leading space", "  LIST   UPS  ", words({"LIST", "UPS"}), true},
        {"empty line", "", words({}), true},
        {"blank line", " \r ", words({}), true},
        {"quotes group a word", "PASSWORD \"se cr et\"", words({"PASSWORD", "se cr et"}), true},
        {"an empty quoted word is a word", "GET VAR \"\" ups.status", words({"GET", "VAR", "", "ups.status"}), true},
        {"the closing quote ends the word", "GET VAR \"ups\"ups.status", words({"GET", "VAR", "ups", "ups.status"}),
         true},
        {"a quote inside a word is an ordinary byte", "GET VAR ups\"\" x", words({"GET", "VAR", "ups\"\"", "x"}),
         true},
        {"backslash escapes outside quotes", "GET VAR ups ups\\.status\\ x", words({"GET", "VAR", "ups", "ups.status x"}),
         true},
        {"backslash escapes inside quotes", "PASSWORD \"a\\\"b\\\\c\\#d\"", words({"PASSWORD", "a\"b\\c#d"}), true},
        {"an escaped quote at word start is literal", "GET VAR \\\"ups x", words({"GET", "VAR", "\"ups", "x"}), true},
        {"'#' starts a comment at a word's start", "GET VAR ups ups.status #x y", words({"GET", "VAR", "ups", "ups.status"}),
         true},
        {"'#' inside a word ends it and starts a comment", "GET VAR ups#x ups.status", words({"GET", "VAR", "ups"}),
         true},
        {"an escaped '#' is literal", "GET VAR ups \\#x", words({"GET", "VAR", "ups", "#x"}), true},
        {"a comment alone gives no words", "#comment", words({}), true},
        // upsd stalls on an unescaped '#' inside quotes; a password like
        // "a#b" is meant literally, so it is kept here
        {"'#' inside quotes is kept (upsd stalls there)", "PASSWORD \"a#b\"", words({"PASSWORD", "a#b"}), true},
        {"NUL bytes are dropped", QByteArray("GET VAR ups ups.st\0atus", 23), words({"GET", "VAR", "ups", "ups.status"}),
         true},
        {"non-ASCII bytes belong to the word", "GET VAR ups \x80x\xff", words({"GET", "VAR", "ups", "\x80x\xff"}), true},
        {"an open quote at the end: upsd reads on", "GET VAR \"ups", words({"GET", "VAR", "ups"}), false},
        {"a backslash at the end: upsd reads on", "GET VAR ups x\\", words({"GET", "VAR", "ups", "x"}), false},
        {"an escaped quote does not close", "GET VAR ups \"x\\\"", words({"GET", "VAR", "ups", "x\""}), false},
        {"a line continued through its LF inside quotes", "GET VAR \"ups\n\"", words({"GET", "VAR", "ups\n"}), true},
        {"an LF outside quotes separates", "LIST\nUPS", words({"LIST", "UPS"}), true},
    };
    for (const auto &r : rows) {
        // Every line is split on its own, so no open quote or escape carries over from one row
        // into the next.
        const NutWords got = splitNutWords(r.line);
        // Words and completeness are checked separately, so a failure shows which of the two went
        // wrong for that row.
        EXPECT_EQ(got.words, r.words) << r.why;
        EXPECT_EQ(got.complete, r.complete) << r.why;
    }
}

// Round trip: whatever quoteNutWord produces, splitNutWords must read back as the same single
// word, with the line still complete.
TEST(NutWords, QuotedValuesReadBackExactly)
{
    // The values cover every byte the splitter treats specially: quote, backslash, '#', leading
    // and trailing blanks, tab and CR, a lone backslash or quote, the empty word, and two high
    // bytes given with an explicit length.
    const QByteArray values[] = {"", "OL", "OB DISCHRG", "back\\slash\"", "#hash", "a\"#\\\"b", "  lead and trail  ",
                                 "\t\r", "\\", "\"", "tab\tin", QByteArray("\x80\xfe", 2)};
    for (const QByteArray &v : values) {
        // The quoted value sits between ordinary words, so a quoting error that swallows or leaks
        // bytes shows up as a wrong word count or a changed "tail", not only as a changed value.
        const NutWords got = splitNutWords("VAR ups x " + quoteNutWord(v) + " tail");
        EXPECT_TRUE(got.complete) << v.constData();
        EXPECT_EQ(got.words, (QList<QByteArray>{"VAR", "ups", "x", v, "tail"})) << v.constData();
    }
    // the wire form upsd sends for the same value (measured)
    EXPECT_EQ(quoteNutWord("back\\slash\""), QByteArray("\"back\\\\slash\\\"\""));
    // '#' is escaped inside quotes even though this splitter keeps it there anyway. The wire form
    // then also suits a reader that stalls on a bare '#' between quotes.
    EXPECT_EQ(quoteNutWord("a#b"), QByteArray("\"a\\#b\""));
}

// plainNutValue reduces free text to bytes that need no escaping at all: a quote becomes an
// apostrophe, a backslash becomes a slash, '#' and every byte that is not printable ASCII are
// dropped, runs of white space fold to one space, and the ends are trimmed.
TEST(NutWords, PlainValuesAreSafeForEveryClient)
{
    const struct
    {
        const char *why;
        QString text;
        // Byte limit on the result. After the cut, a trailing space is trimmed too: "abcd efgh"
        // cut at 5 is "abcd ", which ends as "abcd".
        qsizetype max;
        QByteArray value;
    } rows[] = {
        {"plain ASCII stays", "Back-UPS ES 700G", 200, "Back-UPS ES 700G"},
        {"quote, backslash and hash", "Model \"X\" C:\\ups #3", 200, "Model 'X' C:/ups 3"},
        {"white space folded, ends trimmed", "  a\t\tb\r\nc  ", 200, "a b c"},
        {"non-ASCII and control characters dropped", QString::fromUtf8("山特 UPS\x01 ü"), 200, "UPS"},
        {"cut at the limit", "abcdefgh", 5, "abcde"},
        {"a space is never left at the cut", "abcd efgh", 5, "abcd"},
        {"nothing left", QString::fromUtf8("电源"), 200, ""},
    };
    for (const auto &r : rows) {
        // Example: "山特 UPS\x01 ü" with limit 200 loses the two Chinese characters, the control
        // byte and the ü, leaving " UPS  ", which folds and trims to "UPS".
        const QByteArray got = plainNutValue(r.text, r.max);
        // A second check after this one requires the result to quote as just the value between two
        // quotes. That proves no byte in it needs an escape, for any client's splitter.
        EXPECT_EQ(got, r.value) << r.why;
        // a plain value needs no escape inside its quotes
        EXPECT_EQ(quoteNutWord(got), '"' + got + '"') << r.why;
    }
}
