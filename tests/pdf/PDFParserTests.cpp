/*
 * Unit tests for PDFParser, which reads PDF objects from a text buffer that it views and does not
 * own. Small helpers build expected objects and turn a thrown PDFError into its message, so each
 * test compares parsed values, reported positions and exact error texts. The cases cover the
 * reference look-ahead, numbers, strings, names, dictionaries, how a stream's end is found, the
 * nesting bound, indirect objects, the tokenizer and the static search helpers. Positions are byte
 * offsets into the buffer, and several tests check both position(), where parsing stopped, and
 * reach(), the furthest byte that a look-ahead read.
 */
#include "pdf/PDFError.h"
#include "pdf/PDFParser.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Short builders for expected values; R's generation defaults to 0, so R(1) is the reference 1 0
// R.
PDFObject I(std::int64_t v) { return PDFObject::integer(v); }
PDFObject R(std::int64_t n, std::int64_t g = 0) { return PDFObject::reference(PDFRef(n, g)); }

// Each call parses one object from the start of a fresh parser, so any trailing text is left
// unread.
PDFObject parse(std::string_view text) { return PDFParser(text).parseObject(); }

// Returns the message of the PDFError thrown while parsing, or "(no error)" when parsing succeeds,
// so a test can tell a wrong message from a missing error.
std::string errorOf(std::string_view text) {
    try {
        PDFParser(text).parseObject();
    } catch (const PDFError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(PDFParser, ReferenceLookAhead) {
    EXPECT_EQ(parse("1 0 R"), R(1));
    // "obj" is not "R", so the look-ahead over "0" is undone and only the integer 1 is returned,
    // with the position back at 1, right after it.
    PDFParser p("1 0 obj");
    EXPECT_EQ(p.parseObject(), I(1));
    EXPECT_EQ(p.position(), 1);
    EXPECT_EQ(parse("[1 2 R 3]"), PDFObject::array({R(1, 2), I(3)}));
    EXPECT_EQ(parse("[1 2 3]"), PDFObject::array({I(1), I(2), I(3)}));
    // A negative generation still forms a reference.
    EXPECT_EQ(parse("[1 -2 R]"), PDFObject::array({R(1, -2)}));
    // "2.0" is not an integer, so no reference forms, and the lone R then fails as a token at byte
    // 7.
    EXPECT_EQ(errorOf("[1 2.0 R]"), "Token inesperado «R» en la posición 7");
    // Comments and NUL between the tokens, leading zeros, a glued "R", the widest integers.
    EXPECT_EQ(parse("[12 % a\n 0 % b\r R]"), PDFObject::array({R(12)}));
    // The explicit length of 8 keeps the embedded NUL bytes, which a plain C string would cut off
    // at the first one; NUL counts as white space between the tokens.
    EXPECT_EQ(parse(std::string_view("[12\0" "0\0R]", 8)), PDFObject::array({R(12)}));
    EXPECT_EQ(parse("[0012 00 R]"), PDFObject::array({R(12)}));
    // Here "R" is glued to the number or to following characters, so it is not a whole token; the
    // parser returns 12 and rewinds to byte 2.
    for (const char* notReference : {"12 0R", "12 0 Rx", "12 0 R2"}) {
        PDFParser q(notReference);
        EXPECT_EQ(q.parseObject(), I(12)) << notReference;
        EXPECT_EQ(q.position(), 2) << notReference;
    }
    EXPECT_EQ(parse("[123456789012345678 1 R]"), PDFObject::array({R(123456789012345678, 1)}));
    // 1234567890123456789 still fits in a signed 64-bit integer, so it is read as an integer, not
    // a real.
    EXPECT_EQ(parse("[1234567890123456789 1 R]"), PDFObject::array({R(1234567890123456789, 1)}));
}

TEST(PDFParser, Numbers) {
    EXPECT_EQ(parse("3.0"), PDFObject::real(3.0));
    EXPECT_EQ(parse("-.5"), PDFObject::real(-0.5));
    // A lone dot parses as the real 0.
    EXPECT_EQ(parse("."), PDFObject::real(0));
    EXPECT_EQ(parse("1e2"), PDFObject::real(100));
    // Integers beyond 64 bits become reals; INT64_MIN and INT64_MAX stay integers, while one past
    // INT64_MAX is real.
    EXPECT_EQ(parse("12345678901234567890"), PDFObject::real(12345678901234567890.0));
    EXPECT_EQ(parse("-9223372036854775808"), I(INT64_MIN));
    EXPECT_EQ(parse("9223372036854775807"), I(INT64_MAX));
    EXPECT_EQ(parse("9223372036854775808").kind(), PDFObject::Kind::real);
    EXPECT_EQ(parse("+17"), I(17));
    // The words inf and nan are read as numbers.
    EXPECT_TRUE(std::isinf(*parse("inf").number()));
    EXPECT_TRUE(std::isnan(*parse("nan").number()));
    EXPECT_EQ(parse("true"), PDFObject::boolean(true));
    EXPECT_EQ(parse("false"), PDFObject::boolean(false));
    EXPECT_EQ(parse("null"), PDFObject::null());
}

TEST(PDFParser, LiteralStrings) {
    EXPECT_EQ(*parse("(a\\)b)").stringData(), "a)b");
    EXPECT_EQ(*parse("(a(b)c)").stringData(), "a(b)c");
    // The octal escape 101 is the byte 65, "A".
    EXPECT_EQ(*parse("(\\101)").stringData(), "A");
    // Each of CR LF, a lone CR and a lone LF inside a literal string becomes a single LF.
    EXPECT_EQ(*parse("(a\r\nb\rc\nd)").stringData(), "a\nb\nc\nd");
    // Octal 777 is 511; only its low byte, 0xFF, is kept.
    EXPECT_EQ(*parse("(\\777)").stringData(), "\xFF");
    // An octal escape takes at most three digits, so the fourth digit 4 stays plain text after
    // "A".
    EXPECT_EQ(*parse("(\\1014)").stringData(), "A4");
    EXPECT_EQ(*parse("(\\0)").stringData(), std::string(1, '\0'));
    // An unknown escape such as \q keeps the letter and drops the backslash.
    EXPECT_EQ(*parse("(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)").stringData(), "\n\r\t\b\f()\\q");
    // A backslash before a line end (LF, CR LF or CR) removes both.
    EXPECT_EQ(*parse("(a\\\nb\\\r\nc\\\rd)").stringData(), "abcd");
    EXPECT_EQ(*parse("()").stringData(), "");
}

TEST(PDFParser, HexStrings) {
    EXPECT_EQ(*parse("<48656C6C6F>").stringData(), "Hello");
    // An odd count of digits pads the last one with 0, so "4" reads as 0x40, "@".
    EXPECT_EQ(*parse("<414>").stringData(), "A@");
    EXPECT_EQ(*parse("<41 4 2>").stringData(), "AB");
    // Blanks and characters that are not hex digits are skipped, and both letter cases are
    // accepted.
    EXPECT_EQ(*parse("<6a6B zz>").stringData(), "jk");
    EXPECT_EQ(*parse("<>").stringData(), "");
}

TEST(PDFParser, Names) {
    EXPECT_EQ(*parse("/A#20B").name(), "A B");
    // A # with fewer than two hex digits after it is kept literally, whether a blank or the end of
    // the buffer follows.
    PDFParser p("/A#2 x");
    EXPECT_EQ(*p.parseObject().name(), "A#2");
    EXPECT_EQ(*parse("/A#2").name(), "A#2");
    // A slash followed by white space is the empty name.
    EXPECT_EQ(*parse("/ x").name(), "");
    // Escaped bytes join into UTF-8, here the two bytes of ñ.
    EXPECT_EQ(*parse("/#C3#B1").name(), "\u00F1");
    // A byte that is not valid UTF-8 becomes U+FFFD.
    EXPECT_EQ(*parse("/\xFF").name(), "\uFFFD");
    // A slash ends the name, so only "A" is read.
    EXPECT_EQ(*parse("/A/B").name(), "A");
}

TEST(PDFParser, Dictionaries) {
    // A key with no value before ">>" maps to null.
    PDFObject d = parse("<</A>>");
    EXPECT_EQ(*d.dictionary()->get("A"), PDFObject::null());
    // A repeated key keeps a single entry, holding the last value.
    d = parse("<< /A 1 /A 2 >>");
    EXPECT_EQ(d.dictionary()->size(), 1u);
    EXPECT_EQ(*d.dictionary()->get("A"), I(2));
    d = parse("<</B 1 7 /C (x) %comment\n>>");  // the stray 7 is skipped
    EXPECT_EQ(d.dictionary()->keys(), (std::vector<std::string>{"B", "C"}));
    // No white space is needed between delimiters, and nested dictionaries and arrays of
    // references are read in place.
    d = parse("<</Type/Page/Kids[3 0 R 4 0 R]/Res<</F<</F1 5 0 R>>>>>>");
    EXPECT_EQ(*d.dictionary()->get("Kids"), PDFObject::array({R(3), R(4)}));
    EXPECT_EQ(*d.dictionary()->get("Res")->dictionary()->get("F")->dictionary()->get("F1"), R(5));
}

TEST(PDFParser, StreamWithCorrectLength) {
    const std::string text = "<</Length 5>>stream\r\nab\ncd\nendstream endobj";
    PDFParser p(text);
    const PDFObject s = p.parseObject();
    // The CR LF after "stream" is skipped and exactly Length bytes are taken; the LF before
    // "endstream" is not part of the data.
    EXPECT_EQ(s.stream()->data, "ab\ncd");
    // Parsing stops just after "endstream", leaving " endobj" unread.
    EXPECT_EQ(p.position(), static_cast<std::int64_t>(text.find(" endobj")));
    EXPECT_EQ(*s.dictionary()->get("Length"), I(5));
}

TEST(PDFParser, StreamWithWrongLengthIsSearched) {
    // Length 10 stops short of "endstream", so the data are found by searching, while the
    // dictionary keeps the declared 10.
    const std::string text = "<</Length 10>>\nstream\n123456789012\nendstream";
    const PDFObject s = parse(text);
    EXPECT_EQ(s.stream()->data, "123456789012");
    EXPECT_EQ(*s.dictionary()->get("Length"), I(10));
    // A real, negative or missing length also leads to the search, which drops the CR LF, CR or LF
    // before "endstream".
    EXPECT_EQ(parse("<</Length 1.0>>stream\nab\r\nendstream").stream()->data, "ab");
    EXPECT_EQ(parse("<</Length -3>>stream\nab\rendstream").stream()->data, "ab");
    EXPECT_EQ(parse("<<>>stream\nendstream").stream()->data, "");
    // The line end before "endstream" is never taken from before the data.
    EXPECT_EQ(parse("<<>>stream\r\nendstream").stream()->data, "");
    // A length reaching past the end of the buffer also falls back to the search.
    EXPECT_EQ(parse("<</Length 99999>>stream\nabc\nendstream").stream()->data, "abc");
}

TEST(PDFParser, EndstreamAfterTheDeclaredLength) {
    // White space and comments may stand between the data and "endstream".
    const std::string text = "<</Length 2>>stream\nab \r\n% endstream in a comment\n\t endstream 7";
    PDFParser p(text);
    EXPECT_EQ(p.parseObject().stream()->data, "ab");
    // The position lands right after "endstream", before " 7", so the blanks, line ends and
    // comment after the data were walked.
    EXPECT_EQ(p.position(), static_cast<std::int64_t>(text.size()) - 2);
    // "endstream" must be a whole token there.
    EXPECT_EQ(parse("<</Length 2>>stream\nabendstreamX\nendstream").stream()->data, "ab");
    // The search ignores token boundaries: it stops at "endstreamX" and drops the LF before it,
    // giving "ab%".
    EXPECT_EQ(parse("<</Length 2>>stream\nab%\nendstreamX endstream").stream()->data, "ab%");
    // A long gap is followed as far as the first "endstream" after the data start.
    const std::string gap(5000, ' ');
    EXPECT_EQ(parse("<</Length 2>>stream\nab" + gap + "endstream").stream()->data, "ab");
    EXPECT_EQ(parse("<</Length 2>>stream\nab%" + gap + "\nendstream").stream()->data, "ab");
    // Data holding "endstream" are read by their length when it leads to "endstream" soon after.
    EXPECT_EQ(parse("<</Length 12>>stream\nxx endstream\r\n endstream").stream()->data, "xx endstream");
    // When the data hold "endstream" and the real end lies 5000 blanks past the declared length,
    // the length is not used and the data stop at the first "endstream".
    EXPECT_EQ(parse("<</Length 12>>stream\nxx endstream" + gap + "endstream").stream()->data, "xx ");
    // With no "endstream" after the data, parsing fails.
    EXPECT_EQ(errorOf("<</Length 2>>stream\nab" + gap), "Stream sin endstream");
}

TEST(PDFParser, FarLengthsDoNotRescanTheBuffer) {
    // Every stream's /Length points into the same long run of white space, while each stream's
    // own "endstream" follows its data. Skipping that run once per stream would take seconds.
    const int count = 5000;
    // 2 << 20 is 2,097,152 blanks after the closing bracket.
    const std::size_t run = 2 << 20;
    // The ten zeros leave room for each length, which is written over their tail so that every
    // item keeps the same size.
    const std::string item = "<</Length 0000000000>>stream\nX\nendstream ";
    // Two bytes for "[" and "]" around the items, so total is the offset of the first blank in the
    // run.
    const std::size_t total = 2 + count * item.size();
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        std::string next = item;
        // 7 is the size of "stream\n", so dataStart is the first data byte of this item.
        const std::size_t dataStart = text.size() + item.find("stream\n") + 7;
        // Each length runs from that item's data start to 100 bytes into the blank run.
        const std::string length = std::to_string(total + 100 - dataStart);
        // "<</Length " is 10 bytes, so offset 20 ends the ten zeros; for a 7-digit length the
        // digits replace zeros 13 to 19.
        next.replace(20 - length.size(), length.size(), length);
        text += next;
    }
    text += "]" + std::string(run, ' ') + "x";
    // Processor time is measured, and the one-second bound checks that the blank run is not walked
    // once per stream.
    const double start = testutil::processorSeconds();
    const PDFObject array = parse(text);
    const double seconds = testutil::processorSeconds() - start;
    ASSERT_EQ(array.array()->size(), static_cast<std::size_t>(count));
    EXPECT_EQ(array.array()->back().stream()->data, "X");
    EXPECT_LT(seconds, 1.0);
}

TEST(PDFParser, ReachCountsWhatLookAheadRead) {
    // Each look-ahead goes back, but reach() reports how far it read.
    const std::string gap(1000, ' ');
    // The parser views its buffer: each text is kept alive beside it.
    const std::string numberText = "5" + gap + "X";
    // After 5 the parser looks for a generation number, reads over the 1000 blanks to "X" at byte
    // 1001, then rewinds: position 1, reach 1002.
    PDFParser number(numberText);
    EXPECT_EQ(number.parseObject(), I(5));
    EXPECT_EQ(number.position(), 1);
    EXPECT_EQ(number.reach(), 1002);
    const std::string dictionaryText = "<<>>" + gap + "X";
    // After ">>" the look-ahead for "stream" reads to "X" at byte 1004, so reach is 1005 while the
    // position stays at 4.
    PDFParser dictionary(dictionaryText);
    dictionary.parseObject();
    EXPECT_EQ(dictionary.position(), 4);
    EXPECT_EQ(dictionary.reach(), 1005);
    const std::string indirectText = "1 0 obj (a)" + gap + "X";
    // The look-ahead for "endobj" after "(a)" reads to "X" at byte 1011.
    PDFParser indirect(indirectText);
    indirect.parseIndirectObject();
    EXPECT_EQ(indirect.position(), 11);
    EXPECT_EQ(indirect.reach(), 1012);
    const std::string tokenText = gap + "abc";
    // The second argument starts the parser at byte 10; the failed consume reads to the end of
    // "abc" but leaves the position at 10.
    PDFParser token(tokenText, 10);
    EXPECT_FALSE(token.consume("xyz"));
    EXPECT_EQ(token.position(), 10);
    EXPECT_EQ(token.reach(), 1003);
    // A parser that only moves forward reaches its position.
    PDFParser plain("(abc) 7", 0);
    plain.parseObject();
    EXPECT_EQ(plain.reach(), plain.position());
}

TEST(PDFParser, IndirectLengthGoesThroughTheCallback) {
    const std::string text = "<</Length 8 0 R>>stream\nab endstream\nendstream";
    std::vector<PDFRef> asked;
    // The callback is asked for the value of an indirect Length, and its answer 12 is used as the
    // data length.
    PDFParser p(text, 0, [&](PDFRef ref) -> std::optional<std::int64_t> {
        asked.push_back(ref);
        return 12;
    });
    EXPECT_EQ(p.parseObject().stream()->data, "ab endstream");
    // It is asked once, for the reference 8 0.
    EXPECT_EQ(asked, std::vector<PDFRef>{PDFRef(8)});
    // Without a callback, or with no answer, the first "endstream" ends the data.
    EXPECT_EQ(parse(text).stream()->data, "ab ");
    // An empty optional counts as no answer.
    PDFParser q(text, 0, [](PDFRef) { return std::optional<std::int64_t>(); });
    EXPECT_EQ(q.parseObject().stream()->data, "ab ");
}

// Values nested past the bound read as null, their brackets counted to their ends whatever their
// depth: as other readers read them, the object around them is read on, and what follows them is
// read as written.
TEST(PDFParser, NestingPastTheBoundReadsAsNull) {
    EXPECT_NO_THROW(parse(std::string(100, '[') + std::string(100, ']')));
    for (std::size_t depth : {std::size_t(101), std::size_t(1000), std::size_t(1'000'000)}) {
        SCOPED_TRACE(depth);
        // An array of the bound's depth whose innermost element nests on, strings, hex strings,
        // dictionaries and comments of brackets inside it, then a value after it.
        std::string deep = "<</Page 1 /Nested " + std::string(99, '[');
        // Text inside the strings, the hex string and the comment must not count as brackets, or
        // the skipped value would end in the wrong place.
        deep += std::string(depth - 99, '[') + R"((a]) (b\)c) <5D> <</A [ % ]]])" + "\n ]>> ";
        deep += std::string(depth - 99, ']') + " 7" + std::string(99, ']') + " /After 3>>";
        const PDFObject read = parse(deep);
        const PDFDictionary* d = read.dictionary();
        ASSERT_TRUE(d);
        EXPECT_EQ(*d->get("Page"), I(1));
        EXPECT_EQ(*d->get("After"), I(3));
        const PDFObject* a = d->get("Nested");
        // 98 steps from Nested reach the 99th array.
        for (int level = 1; level < 99; ++level) a = &a->array()->at(0);
        ASSERT_TRUE(a->array());
        // The array of the bound's depth holds null for each of its elements.
        ASSERT_EQ(a->array()->size(), 2u);
        EXPECT_TRUE(a->array()->at(0).isNull());
        EXPECT_TRUE(a->array()->at(1).isNull());
    }
    std::string dicts;
    for (int i = 0; i < 100; ++i) dicts += "<</A ";
    dicts += "1";
    for (int i = 0; i < 100; ++i) dicts += ">>";
    const PDFObject nested = parse(dicts);
    const PDFObject* v = &nested;
    // Dictionaries count the same way: the 100th dictionary's value lies past the bound.
    for (int i = 0; i < 99; ++i) v = v->dictionary()->get("A");
    EXPECT_TRUE(v->dictionary()->get("A")->isNull());
    // Cut short inside the nesting: the parse fails, and the same parser goes on after.
    const std::string cut = std::string(200, '[') + " 5";
    PDFParser p(cut);
    EXPECT_THROW(p.parseObject(), PDFError);
    // After the failure the same parser is moved to byte 200, the blank before 5, and used again.
    p.setPosition(200);
    EXPECT_EQ(p.parseObject(), I(5));
}

TEST(PDFParser, Errors) {
    EXPECT_EQ(errorOf(""), "Fin inesperado del PDF");
    EXPECT_EQ(errorOf("  % only a comment"), "Fin inesperado del PDF");
    // Positions in these messages are byte offsets of the offending character or token.
    EXPECT_EQ(errorOf("  {"), "Carácter inesperado en la posición 2");
    EXPECT_EQ(errorOf(")"), "Carácter inesperado en la posición 0");
    EXPECT_EQ(errorOf("[1 >]"), "Carácter inesperado en la posición 3");
    EXPECT_EQ(errorOf(" abc"), "Token inesperado «abc» en la posición 1");
    EXPECT_EQ(errorOf("[1 2 Rx]"), "Token inesperado «Rx» en la posición 5");
    EXPECT_EQ(errorOf("1.2.3"), "Token inesperado «1.2.3» en la posición 0");
    // Vertical tab is not PDF white space, so it becomes part of the token.
    EXPECT_EQ(errorOf("\v5"), "Token inesperado «\v5» en la posición 0");
    // Invalid UTF-8 in a token is shown as U+FFFD in the message.
    EXPECT_EQ(errorOf("\xFF"), "Token inesperado «\uFFFD» en la posición 0");
    EXPECT_EQ(errorOf("[1 2"), "Array sin cerrar");
    EXPECT_EQ(errorOf("(abc"), "Cadena sin cerrar");
    // A trailing backslash escapes nothing, so the string is still open.
    EXPECT_EQ(errorOf("(abc\\"), "Cadena sin cerrar");
    EXPECT_EQ(errorOf("<414"), "Cadena hexadecimal sin cerrar");
    EXPECT_EQ(errorOf("<</A 1"), "Diccionario sin cerrar");
    // A single ">" does not close a dictionary.
    EXPECT_EQ(errorOf("<</A 1>"), "Diccionario sin cerrar");
    EXPECT_EQ(errorOf("<</A (x)"), "Diccionario sin cerrar");
    // Input that ends right after a key reports the end of the PDF, not an open dictionary.
    EXPECT_EQ(errorOf("<</A"), "Fin inesperado del PDF");
    EXPECT_EQ(errorOf("<</Length 3>>stream\nabc"), "Stream sin endstream");

    const auto indirectError = [](std::string_view text) {
        try {
            PDFParser(text).parseIndirectObject();
        } catch (const PDFError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // The position is where the reader stopped at the part that failed: past "ob", past "x", or at
    // "(" where no generation token could be read.
    EXPECT_EQ(indirectError("12 0 ob"), "No hay un objeto en la posición 7");
    EXPECT_EQ(indirectError("x 0 obj"), "No hay un objeto en la posición 1");
    EXPECT_EQ(indirectError("12 (a) obj 1"), "No hay un objeto en la posición 3");
    // An error in the body keeps its own message and position.
    EXPECT_EQ(indirectError("1 0 obj {"), "Carácter inesperado en la posición 8");
}

TEST(PDFParser, IndirectObjects) {
    PDFParser p("7 1 obj\n<</A 1>>\nendobj\n8 0 obj 5 9 0 obj");
    auto [ref, object] = p.parseIndirectObject();
    EXPECT_EQ(ref, PDFRef(7, 1));
    EXPECT_EQ(*object.dictionary()->get("A"), I(1));
    // 23 is just past "endobj".
    EXPECT_EQ(p.position(), 23);
    // After the object 5 comes "9", not "endobj", so the position stays right after 5, at 33.
    auto [ref2, object2] = p.parseIndirectObject();  // no "endobj": accepted
    EXPECT_EQ(ref2, PDFRef(8));
    EXPECT_EQ(object2, I(5));
    EXPECT_EQ(p.position(), 33);
}

TEST(PDFParser, Tokenizer) {
    PDFParser p("  %c1\r\n%c2\n  xref\n0 6\ntrailer<<");
    // A failed consume leaves the position at 0, before the leading white space and comments.
    EXPECT_FALSE(p.consume("trailer"));
    EXPECT_EQ(p.position(), 0);
    EXPECT_TRUE(p.consume("xref"));
    EXPECT_EQ(p.readToken(), "0");
    EXPECT_EQ(p.readToken(), "6");
    EXPECT_EQ(p.readToken(), "trailer");
    // At a delimiter readToken returns an empty token and does not move.
    EXPECT_EQ(p.readToken(), "");
    EXPECT_EQ(p.position(), 29);  // stays on "<"
    PDFParser end("abc %x");
    EXPECT_EQ(end.readToken(), "abc");
    end.skipWhitespace();
    EXPECT_TRUE(end.atEnd());
    EXPECT_EQ(end.readToken(), "");
    // NUL and form feed are white space; vertical tab is not.
    EXPECT_TRUE(PDFParser::isWhitespace(0) && PDFParser::isWhitespace('\f') && !PDFParser::isWhitespace('\v'));
    EXPECT_TRUE(PDFParser::isDelimiter('{') && !PDFParser::isDelimiter('#'));
    EXPECT_EQ(PDFParser::integerToken("-0"), 0);
    EXPECT_EQ(PDFParser::integerToken("+12"), 12);
    EXPECT_EQ(PDFParser::integerToken("-9223372036854775808"), INT64_MIN);
    // One past INT64_MAX is refused rather than wrapped, and a lone sign or a decimal point is not
    // an integer.
    EXPECT_EQ(PDFParser::integerToken("9223372036854775808"), std::nullopt);
    EXPECT_EQ(PDFParser::integerToken("+"), std::nullopt);
    EXPECT_EQ(PDFParser::integerToken("1.0"), std::nullopt);
    EXPECT_EQ(PDFParser::hexValue('f'), 15);
    EXPECT_EQ(PDFParser::hexValue('g'), std::nullopt);
    // A negative start counts as the end, and parsing there throws.
    PDFParser negative("1", -5);
    EXPECT_TRUE(negative.atEnd());
    EXPECT_THROW(negative.parseObject(), PDFError);
}

TEST(PDFParser, Find) {
    const std::string hay = "abcabc";
    // find returns the first match that starts at or after the offset.
    EXPECT_EQ(PDFParser::find("bc", hay, 0), 1);
    EXPECT_EQ(PDFParser::find("bc", hay, 2), 4);
    EXPECT_EQ(PDFParser::find("bc", hay, 5), std::nullopt);
    // An offset past the end or below zero, or an empty needle, gives no match.
    EXPECT_EQ(PDFParser::find("bc", hay, 99), std::nullopt);
    EXPECT_EQ(PDFParser::find("", hay, 0), std::nullopt);
    EXPECT_EQ(PDFParser::find("a", hay, -1), std::nullopt);
    // findLast returns the last match ending at or before the limit: with 5 the match at 4 would
    // end at 6, so 1 is returned; limits past the end are clamped.
    EXPECT_EQ(PDFParser::findLast("bc", hay, 6), 4);
    EXPECT_EQ(PDFParser::findLast("bc", hay, 5), 1);
    EXPECT_EQ(PDFParser::findLast("bc", hay, 100), 4);
    // With limit 1 no match fits, since the first one ends at 3.
    EXPECT_EQ(PDFParser::findLast("bc", hay, 1), std::nullopt);
    EXPECT_EQ(PDFParser::findLast("bc", hay, -1), std::nullopt);
    EXPECT_EQ(PDFParser::findLast("", hay, 6), std::nullopt);
}

}  // namespace
