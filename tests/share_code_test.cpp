// Share codes: the byte codecs under them, the round trip of real designs,
// what a pasted link may look like, and every way a code is refused, including
// codes that would inflate without bound.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/share_code.h"
#include "app/share_link.h"
#include "design_fixtures.h"
#include "fakes.h"
#include "model/json_text.h"

using namespace tw;
using namespace tw::app;

namespace {

model::Document designFile(const char* name) {
    return tw::testing::loadDesign(name);
}

// A code made by hand from any text, as a stranger might.
std::string codeOf(std::string_view json) {
    // Builds the code from the codec steps directly, raw DEFLATE and then URL base64, so the tests
    // can wrap text that encodeShareCode would not produce from a document, such as cut JSON or
    // invalid UTF-8.
    return "t3:" + base64UrlEncode(deflateRaw(json));
}

// A failed ASSERT here returns from this helper only, so error() is not read on a code that
// decoded, and the caller goes on to its next case. The message is the same for each refusal, so
// `what` is what tells the cases apart.
void expectRefused(std::string_view code, const std::string& what) {
    auto doc = decodeShareCode(code);
    ASSERT_FALSE(doc.ok()) << what;
    EXPECT_EQ(doc.error(), kShareLinkError) << what;
}

}  // namespace

TEST(Base64Url, MatchesTheStandardVectorsInTheUrlAlphabet) {
    // Encoded text carries no padding: the 4 bytes of "foob" are 32 bits and take 6 symbols. In
    // the last pair the bits of fb ff split into 62, 63 and 60, the first two being the symbols
    // where the URL alphabet differs from the standard one.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "-_8"},  // "+/" of the standard alphabet
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64UrlEncode(bytes), text);
        EXPECT_EQ(base64UrlDecode(text), bytes);
    }
    // The decoder also takes padding, though the encoder writes none, provided it fills the last
    // group to exactly four symbols.
    EXPECT_EQ(base64UrlDecode("Zg=="), "f");
    EXPECT_EQ(base64UrlDecode("Zm8="), "fo");
    // "Z" and "Zm9vY" leave one symbol over, whose 6 bits cannot make a byte. The others have too
    // little, too much or misplaced padding, or symbols outside the URL alphabet.
    for (const char* bad : {"Z", "Zm9vY", "Zg=", "Zm=9", "Zm9v+", "Zm9v/", "Zm 9", "Zg===", "===="})
        EXPECT_FALSE(base64UrlDecode(bad).has_value()) << bad;
}

TEST(ShareCode, RoundTripKeepsTheDesignButNotTheView) {
    model::Document doc = model::defaultDocument();
    // The theme is part of the settings and travels in the code, unlike the saved view set below.
    doc.settings.theme = model::Theme::Dark;
    doc.view = model::SavedView{};
    doc.view->c = {12, -3};
    // Three of these keys are dropped by the encoding; an unknown key such as "kept" must come
    // through unchanged.
    doc.extra = {{"illustrations", true}, {"gears3d", 1}, {"selected3d", 2}, {"kept", "yes"}};
    const std::string code = encodeShareCode(doc);
    ASSERT_TRUE(code.starts_with("t3:"));
    // The search starts at 3 to step over the prefix, whose colon is not in the alphabet.
    EXPECT_EQ(code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789-_",
                                     3),
              std::string::npos);
    auto back = decodeShareCode(code);
    ASSERT_TRUE(back.ok()) << back.error();
    model::Document expected = doc;
    expected.view.reset();
    expected.extra = {{"kept", "yes"}};
    EXPECT_EQ(*back, expected);

    for (const char* name : {"mixed-100.tw", "reduction-rack.tw"}) {
        const model::Document design = designFile(name);
        auto again = decodeShareCode(encodeShareCode(design));
        ASSERT_TRUE(again.ok()) << name;
        model::Document withoutView = design;
        withoutView.view.reset();
        EXPECT_EQ(*again, withoutView) << name;
    }
}

TEST(ShareCode, RefusesWhatIsNotAWholeCode) {
    const std::string json =
        model::documentText(model::defaultDocument(), model::JsonLayout::Compact);
    const std::string good = codeOf(json);
    // Proves the unaltered code is accepted, bare and after one hash, so that a refusal of a
    // variant below comes from its alteration.
    ASSERT_TRUE(decodeShareCode(good).ok());
    ASSERT_TRUE(decodeShareCode("#" + good).ok());
    // Pads the part after the 3-character prefix to a multiple of four. With 4k+2 symbols that
    // adds two signs; the outer remainder turns 4 into 0 when the length already fits.
    EXPECT_TRUE(decodeShareCode(good + std::string((4 - (good.size() - 3) % 4) % 4, '=')).ok());

    expectRefused("", "empty");
    expectRefused("t3:", "nothing after the prefix");
    expectRefused("t2:" + good.substr(3), "another prefix");
    expectRefused("T3:" + good.substr(3), "prefix in upper case");
    expectRefused("##" + good, "two hashes");
    expectRefused(good + "!", "a symbol outside the alphabet");
    // "AAAA" is valid base64 and adds three zero bytes whatever the length before it, so the
    // alphabet check passes and the surplus after the DEFLATE stream has to be noticed.
    expectRefused(good + "AAAA", "bytes after the end of the stream");
    expectRefused(codeOf("{\"rootId\":1}"), "JSON that is no document");
    expectRefused(
        codeOf("{\"rootId\":1,\"objects\":{\"1\":{\"type\":\"gear\",\"name\":\"\xff\"}}}"),
        "invalid UTF-8");
    expectRefused(codeOf(json.substr(0, json.size() - 1)), "JSON cut short");
    expectRefused("t3:" + base64UrlEncode("not deflate at all"), "not a DEFLATE stream");

    // A code that lost characters at its end is refused, never read as a shorter design.
    const std::string big = encodeShareCode(designFile("mixed-100.tw"));
    // Four successive cuts pass through each remainder of the length modulo four, so both an
    // impossible base64 length and a well-formed but shortened stream are met.
    for (const std::string& code : {good, big})
        for (size_t cut = 1; cut <= 4; ++cut)
            expectRefused(code.substr(0, code.size() - cut), "lost " + std::to_string(cut));
}

TEST(ShareCode, BoundsTheTextAndTheInflatedSize) {
    const std::string json =
        model::documentText(model::defaultDocument(), model::JsonLayout::Compact);
    // White space inside the JSON inflates to the size we want and is still a document.
    auto padded = [&](size_t bytes) {
        // The spaces go right after the opening brace, making the result exactly `bytes` long.
        // `bytes` must not be less than json.size(), or the unsigned subtraction wraps.
        return "{" + std::string(bytes - json.size(), ' ') + json.substr(1);
    };
    // The cap is inclusive: text of exactly this size decodes, and one more space is refused.
    EXPECT_TRUE(decodeShareCode(codeOf(padded(kMaxShareInflatedBytes))).ok());
    expectRefused(codeOf(padded(kMaxShareInflatedBytes + 1)), "one byte past the inflated cap");

    const std::string bomb = deflateRaw(std::string(64u << 20, 'x'));
    EXPECT_LT(bomb.size(), 1u << 18);
    expectRefused("t3:" + base64UrlEncode(bomb), "a DEFLATE bomb");
    // Passing the limit yields no value rather than the part inflated so far; below, "abcdef" fits
    // a limit of 6 and gives nothing at 5.
    EXPECT_FALSE(inflateRaw(bomb, kMaxShareInflatedBytes).has_value());
    EXPECT_EQ(inflateRaw(deflateRaw("abcdef"), 6), "abcdef");
    EXPECT_FALSE(inflateRaw(deflateRaw("abcdef"), 5).has_value());

    std::string longCode = codeOf(json);
    // Fills up to exactly one character past the cap, using a symbol of the alphabet so that no
    // foreign character is the cause. The starting code must be shorter than the cap.
    longCode.append(kMaxShareCodeBytes + 1 - longCode.size(), 'A');
    expectRefused(longCode, "text past its cap");
    EXPECT_FALSE(readShareLink(longCode)->ok());
}

// `share` prints only what `import` takes back: a design whose code or
// inflated text would pass a cap gets a sentence saying which, not an address.
TEST(ShareCode, NoAddressIsMadeThatImportWouldRefuse) {
    const model::Document mixed = designFile("mixed-100.tw");
    auto fine = importableShareAddress(mixed);
    ASSERT_TRUE(fine.ok()) << fine.error();
    EXPECT_EQ(*fine, shareAddress(mixed));

    // Text the program keeps but does not know: noise that does not compress
    // makes a long address; a long run of one letter, a huge inflated text.
    std::string noise;
    // A fixed non-zero seed gives the same noise on each run; zero would stay zero under the
    // shifts and xors below.
    std::uint64_t x = 88172645463325252ull;
    while (noise.size() < 1'600'000) {
        // The comma operator runs the three steps left to right, each on the result of the one
        // before. A letter out of 26 holds about 4.7 bits, so after DEFLATE and base64 the 1.6
        // million letters still need roughly 1.25 million symbols.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        noise += static_cast<char>('a' + x % 26);
    }
    model::Document longCode = mixed;
    longCode.extra["notes"] = noise;
    auto refusedCode = importableShareAddress(longCode);
    ASSERT_FALSE(refusedCode.ok());
    EXPECT_NE(refusedCode.error().find("its address would be"), std::string::npos)
        << refusedCode.error();
    // shareAddress itself applies no cap and still returns an address, which lets the test confirm
    // that reading it back fails.
    EXPECT_FALSE(readShareLink(shareAddress(longCode))->ok()) << "import does refuse it";

    model::Document bigText = mixed;
    // The note alone fills the inflated cap, so the rest of the document takes the text past it,
    // while the repeated letter compresses to very little.
    bigText.extra["notes"] = std::string(kMaxShareInflatedBytes, 'a');
    auto refusedText = importableShareAddress(bigText);
    ASSERT_FALSE(refusedText.ok());
    EXPECT_NE(refusedText.error().find("its text is 16.0 MiB"), std::string::npos)
        << refusedText.error();
    EXPECT_FALSE(readShareLink(shareAddress(bigText))->ok()) << "import does refuse it";
}

TEST(ShareLink, PastedTextFollowsTheImportRules) {
    const model::Document doc = designFile("reduction-rack.tw");
    const std::string code = encodeShareCode(doc);
    const std::string address = shareAddress(doc);
    EXPECT_EQ(address, std::string(kSharePage) + "#" + code);

    std::string broken;  // the way a mail program wraps a long line
    // Breaks after every 60 characters, alternating the two forms: a bare newline after index 59,
    // then a carriage return, newline and two spaces after index 119.
    for (size_t i = 0; i < address.size(); ++i) {
        broken += address[i];
        if (i % 60 == 59) broken += i % 120 == 119 ? "\r\n  " : "\n";
    }
    for (const std::string& pasted : {address, broken, code, "#" + code, "  " + code + "\t\n",
                                      std::string("see ") + "#" + code}) {
        auto got = readShareLink(pasted);
        // The result has two levels: an empty optional means nothing was pasted, while a value
        // holds either the document or the refusal. Hence the two assertions before the document
        // is read.
        ASSERT_TRUE(got.has_value());
        ASSERT_TRUE(got->ok()) << pasted.substr(0, 40);
        EXPECT_EQ((*got)->objects.size(), doc.objects.size());
    }
    // Blank text is no link at all, so it gives no value instead of an error; importShareLink
    // reports it as Nothing rather than Refused.
    EXPECT_FALSE(readShareLink("").has_value());
    EXPECT_FALSE(readShareLink(" \n\t ").has_value());

    // Anything else is taken for a legacy link, percent-decoded first; these are
    // all refused with the one message.
    for (const char* pasted : {"hello", "https://example.com/", "%zz", "%E2%82", "1,2,3",
                               "https://toothwright.org/#12,4,96,6,1,0,0,1,0,1,20,0,5,20,0,2,77",
                               "#AbCdEfGh0123", "t3", kSharePage.data()}) {
        auto got = readShareLink(pasted);
        ASSERT_TRUE(got.has_value()) << pasted;
        ASSERT_FALSE(got->ok()) << pasted;
        EXPECT_EQ(got->error(), kShareLinkError);
    }
}

TEST(ShareLink, PercentDecodingIsUriComponentDecoding) {
    EXPECT_EQ(percentDecode("a%2Cb%2c%20c"), "a,b, c");
    EXPECT_EQ(percentDecode("%C3%A9"), "\xc3\xa9");
    // A plus sign stays a plus sign; it does not become a space as in form encoding.
    EXPECT_EQ(percentDecode("plain+text"), "plain+text");
    // The first three are incomplete or non-hexadecimal escapes. The rest decode to bytes that are
    // not UTF-8: a lead byte without its continuation, a byte that never occurs, and an encoded
    // surrogate.
    for (const char* bad : {"%", "%2", "%zz", "%C3", "%FF", "%ED%A0%80"})
        EXPECT_FALSE(percentDecode(bad).has_value()) << bad;
}

TEST(ShareLink, ImportReplacesTheDesignAsOneUndoableStep) {
    fakes::FakeHost host;
    fakes::FakeShell shell;
    // These two settings belong to the receiving side and must survive the import, which takes the
    // objects from the shared design.
    host.doc.settings.theme = model::Theme::Light;
    host.doc.settings.grid = false;
    const model::Document before = host.doc;
    // Created before the import, so the saved fingerprint it holds is that of `before`; the checks
    // at the end depend on this order.
    DocumentFiles files(host, shell);
    const model::Document shared = designFile("reduction-rack.tw");

    // Neither blank nor refused text may touch the document or reach the host's replace call, so
    // no undo step appears for them.
    EXPECT_EQ(importShareLink(host, "  \n"), ImportOutcome::Nothing);
    EXPECT_EQ(importShareLink(host, "t3:AAAA"), ImportOutcome::Refused);
    EXPECT_EQ(host.doc, before);
    EXPECT_TRUE(host.replaces.empty());

    ASSERT_EQ(importShareLink(host, shareAddress(shared)), ImportOutcome::Opened);
    ASSERT_EQ(host.replaces.size(), 1u);
    EXPECT_FALSE(host.replaces[0].resetHistory);
    EXPECT_TRUE(host.replaces[0].fit);
    ASSERT_EQ(host.history.size(), 1u);
    EXPECT_EQ(host.history[0], before);  // what Undo brings back
    EXPECT_EQ(host.doc.settings.theme, model::Theme::Light);
    EXPECT_FALSE(host.doc.settings.grid);
    EXPECT_EQ(host.doc.objects, shared.objects);
    // The open file stays as it was, and the imported design counts as edited.
    EXPECT_FALSE(files.state().path);
    EXPECT_EQ(files.state().name, "Untitled");
    // The saved fingerprint still describes the old document while the host now holds another,
    // which is what makes isEdited true.
    EXPECT_EQ(files.state().saved, changeFingerprint(before));
    EXPECT_TRUE(files.isEdited());
}

TEST(ShareLink, CopyReportsWhetherTheClipboardTookIt) {
    fakes::FakeHost host;
    fakes::FakeShell shell;
    std::vector<std::pair<std::string, std::string>> shown;
    auto show = [&](std::string text, std::string address) { shown.emplace_back(text, address); };

    copyShareLink(host, shell, show);
    // The copy is only a pending request at this point; the outcome is known once the shell
    // answers.
    ASSERT_EQ(shell.pending(), std::vector<std::string>{"copy_text"});
    const std::string address = shell.last("copy_text")["text"];
    EXPECT_EQ(address, shareAddress(host.doc));
    // A null answer stands for success and an Error for failure. Both calls use the same unchanged
    // document, so one address and one length serve for both messages below.
    shell.answer("copy_text", model::JsonIn(nullptr));
    copyShareLink(host, shell, show);
    shell.answer("copy_text", Error{"no clipboard"});

    ASSERT_EQ(shown.size(), 2u);
    const std::string n = std::to_string(address.size());
    EXPECT_EQ(shown[0].first, "Share URL copied to the clipboard (" + n + " characters).");
    EXPECT_EQ(shown[1].first, "Copy the share URL (" + n + " characters):");
    EXPECT_EQ(shown[1].second, address);
    EXPECT_TRUE(shell.malformed.empty());
}
