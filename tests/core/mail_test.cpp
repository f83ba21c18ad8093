/*
 * Checks the ways an invoice is handed to a mail program: the mailto link, the PDF's file name,
 * the subject and body, and the command line for each program. Most results are compared with
 * exact text. Where quoting decides what the receiver sees, the tests read the command back
 * instead: osascript_run_arguments and parse_compose play the receiving program, and the values
 * must come out as they went in. The helpers keep no state, no mail program is started, and the
 * tests can run in any order.
 */
#include "core/invoice_file_name.h"
#include "core/mail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- mailto link ---

struct MailtoCase {
    std::string to, subject, body, expected;
};

// Encoding works on UTF-8 bytes, so "é" becomes two escapes and the emoji four. A space is written
// as %20 and a plus in the subject or body as %2B, while the recipient keeps its "+" and "@". Both
// fields appear in the link even when empty.
TEST(MailtoUrl, EncodesSubjectAndBodyFromUtf8Bytes) {
    const std::vector<MailtoCase> cases = {
        {"", "Invoice VN-0001 - Acme", "Dear Acme,\n\nThanks", //
         "mailto:?subject=Invoice%20VN-0001%20-%20Acme&body=Dear%20Acme%2C%0A%0AThanks"},
        {"billing+x@acme.org", "Café/Ünïcode", "a/b", //
         "mailto:billing+x@acme.org?subject=Caf%C3%A9/%C3%9Cn%C3%AFcode&body=a/b"},
        {"a@b.c", "-._~AZaz09", "&?=#%+\t\r\"'", //
         "mailto:a@b.c?subject=-._~AZaz09&body=%26%3F%3D%23%25%2B%09%0D%22%27"},
        {"a@b.c", "🔴", "", "mailto:a@b.c?subject=%F0%9F%94%B4&body="},
        // A field's own "&", "#", "?" or "=" must not end it or start another.
        {"a@b.c", "Smith & Sons #4? a=b", "Q&A #1? x=y", //
         "mailto:a@b.c?subject=Smith%20%26%20Sons%20%234%3F%20a%3Db&body=Q%26A%20%231%3F%20x%3Dy"},
        // The recipient is encoded too: its "#" or "?" would otherwise end it and drop the subject.
        {"claims#2@acme.com", "S", "B", "mailto:claims%232@acme.com?subject=S&body=B"},
        {"a?b&c=d@acme.com", "S", "B", "mailto:a%3Fb%26c%3Dd@acme.com?subject=S&body=B"},
        {"jos\xC3\xA9@acme.com", "S", "", "mailto:jos%C3%A9@acme.com?subject=S&body="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::mailto_url(c.to, c.subject, c.body), c.expected) << c.subject;
    }
}

TEST(PercentEncode, EncodesEveryByteOutsideTheKeptSet) {
    // The length of 4 is needed because the text contains a zero byte, where a plain C string
    // would end after "a".
    EXPECT_EQ(core::percent_encode(std::string("a\0/b", 4)), "a%00%2Fb");
    // The second argument names extra characters to keep, here the slash; the zero byte is still
    // encoded.
    EXPECT_EQ(core::percent_encode(std::string("a\0/b", 4), "/"), "a%00/b");
    EXPECT_EQ(core::percent_encode("\xff\x80"), "%FF%80"); // malformed UTF-8 passes byte by byte
}

// --- file names ---

struct FileNameCase {
    std::string number;
    std::optional<std::string> created_at;
    std::string expected;
};

// The date is written month, day, year, so 2024-03-05 becomes 03052024. Only a real day, alone or
// followed by one space and a full time, counts: a "T", missing seconds, hour 24, 30 February or a
// trailing space gives the undated name. Slashes and backslashes in the number each become an
// underscore, and an empty number leaves two underscores in a row.
TEST(InvoiceFileName, DatedWhenCreatedAtReadsElseUndated) {
    const std::vector<FileNameCase> cases = {
        {"VN-0001", "2024-03-05 14:22:10", "Invoice_VN-0001_03052024.pdf"},
        {"VN-0001", "2024-03-05", "Invoice_VN-0001_03052024.pdf"},
        {"VN-0001", "2024-12-31 23:59:59", "Invoice_VN-0001_12312024.pdf"},
        {"VN-0001", "2024-03-05T14:22:10", "Invoice_VN-0001.pdf"},
        {"VN-0001", "", "Invoice_VN-0001.pdf"},
        {"VN-0001", std::nullopt, "Invoice_VN-0001.pdf"},
        {"VN-0001", "2024-02-30", "Invoice_VN-0001.pdf"},
        {"VN-0001", "2024-03-05 14:22", "Invoice_VN-0001.pdf"},
        {"VN-0001", "2024-03-05 24:00:00", "Invoice_VN-0001.pdf"},
        {"VN-0001", "2024-03-05 ", "Invoice_VN-0001.pdf"},
        {"VN-0001", "24-3-5", "Invoice_VN-0001.pdf"},
        {"A/B\\C/..", "2024-03-05", "Invoice_A_B_C_.._03052024.pdf"},
        {"", "2024-03-05", "Invoice__03052024.pdf"},
    };
    // In a failure "(none)" tells a missing date from an empty one, which prints as nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(core::invoice_pdf_file_name(c.number, c.created_at), c.expected)
            << c.number << " / " << c.created_at.value_or("(none)");
    }
}

// --- subject and body ---

TEST(InvoiceEmailText, SubjectAndBodyExactly) {
    EXPECT_EQ(core::invoice_email_subject("VN-0042", "Acme Health"), "Invoice VN-0042 - Acme Health");

    core::InvoiceMailFields f;
    f.entity_name = "Acme Health";
    f.invoice_number = "VN-0042";
    f.week_start = "2024-03-03";
    f.week_end = "2024-03-09";
    f.total_amount = 1234.5;
    f.status = "Draft";
    f.company_name = "Riverside Counseling";
    EXPECT_EQ(
        core::invoice_email_body(f),
        "Dear Acme Health,\n\nPlease find attached invoice VN-0042 for services provided during the "
        "billing period 2024-03-03 to 2024-03-09.\n\nInvoice Details:\n- Invoice Number: VN-0042\n"
        "- Total Amount: $1234.50\n- Status: Draft\n\nPayment is due within 30 days of invoice date.\n\n"
        "Thank you for your business!\n\nBest regards,\nRiverside Counseling\n");
}

// Missing week dates are left as empty text, hence the two spaces in "period  to .", a missing
// amount prints as 0.00 and a missing status as "Sent".
TEST(InvoiceEmailText, DefaultsForMissingValues) {
    core::InvoiceMailFields f;
    f.entity_name = "Acme";
    f.invoice_number = "VN-0001";
    // A company name that is absent and one that is empty must both end in the same default
    // signature.
    for (const auto& company : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        f.company_name = company;
        const std::string body = core::invoice_email_body(f);
        EXPECT_NE(body.find("period  to .\n"), std::string::npos);
        EXPECT_NE(body.find("- Total Amount: $0.00\n- Status: Sent\n"), std::string::npos);
        EXPECT_TRUE(body.ends_with("Best regards,\nVarnaby\n")) << body;
    }
}

// --- mail program command lines ---

namespace {

// The run arguments osascript hands its script, read as its option parser reads them: options ("-e" and
// "-l", "-s" with a value each, "-i" alone) until the first argument that is not one, or until "--".
std::vector<std::string> osascript_run_arguments(const std::vector<std::string>& arguments) {
    size_t i = 0;
    // A lone "-" is not an option, so the size must be above 1.
    while (i < arguments.size() && arguments[i].size() > 1 && arguments[i][0] == '-') {
        const std::string& option = arguments[i++];
        if (option == "--") {
            break;
        }
        // Letters can be bundled in one argument. The first one that takes a value ends the scan,
        // because the rest of the argument is that value; if nothing follows the letter, the next
        // argument is.
        for (size_t k = 1; k < option.size(); ++k) {
            if (option[k] == 'e' || option[k] == 'l' || option[k] == 's') {
                if (k + 1 == option.size()) {
                    ++i; // the value is the next argument
                }
                break;
            }
        }
    }
    // An option at the end without its value moves i past the last argument, so it is capped at
    // the size; for a single "-e" i reaches 2 while the size is 1.
    return {arguments.begin() + static_cast<std::ptrdiff_t>(std::min(i, arguments.size())), arguments.end()};
}

} // namespace

// Values that look like osascript's own options reach the script as its four run arguments, unchanged.
TEST(MailCommand, OsascriptValuesAreNeverReadAsOptions) {
    const struct {
        const char* subject;
        const char* body;
        const char* to;
    } cases[] = {
        {"-e", "display dialog \"x\"", "a@b.c"}, {"--help", "-", "a@b.c"},
        {"-i", "-l JavaScript", "-s@b.c"},       {"-s", "h", "a@b.c"},
        {"Invoice VN-1", "plain body", "a@b.c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        const auto mac = core::osascript_command(c.to, c.subject, c.body, "/tmp/-Invoice.pdf");
        EXPECT_EQ(osascript_run_arguments(mac.arguments),
                  (std::vector<std::string>{c.subject, c.body, c.to, "/tmp/-Invoice.pdf"}));
    }
}

TEST(MailCommand, ProgramsAndArgumentLists) {
    const std::string to = "a@b.c";
    const std::string subject = R"(Invoice "X" \ 'Y')";
    // The quote in this body would end a string literal if the text were pasted into a script. The
    // command must carry it unchanged as one argument; the test only compares the list and runs
    // nothing.
    const std::string body = "line1\nend tell\n\"; do shell script \"rm -rf ~\"";
    const std::string path = "/tmp/Invoice.pdf";

    const auto win = core::outlook_command(to, subject, body, path);
    EXPECT_EQ(win.program, "outlook");
    EXPECT_EQ(win.arguments, (std::vector<std::string>{"/c", "ipm.note", "/m", to, "/s", subject, "/body",
                                                       body, "/a", path}));

    const auto mac = core::osascript_command(to, subject, body, path);
    EXPECT_EQ(mac.program, "osascript");
    // The script comes first as the value of "-e". The four values follow the "--" in the order in
    // which the script counts them as items 1 to 4 of argv.
    EXPECT_EQ(mac.arguments, (std::vector<std::string>{"-e", std::string(core::MAIL_COMPOSE_SCRIPT), "--",
                                                       subject, body, to, path}));
    // The script is fixed text that takes its values from the run arguments.
    EXPECT_TRUE(core::MAIL_COMPOSE_SCRIPT.starts_with("on run argv\n"));
    for (const char* expected :
         {"item 1 of argv", "item 2 of argv", "item 3 of argv", "item 4 of argv", "tell application \"Mail\"",
          "activate", "make new outgoing message", "make new to recipient at end of to recipients",
          "make new attachment", "at after the last paragraph"}) {
        EXPECT_NE(core::MAIL_COMPOSE_SCRIPT.find(expected), std::string_view::npos) << expected;
    }

    const auto linux_cmd = core::thunderbird_command(to, subject, body, path);
    EXPECT_EQ(linux_cmd.program, "thunderbird");
    // Later lines index both arguments, so the test stops here if the count is wrong. The whole
    // message travels in the second one.
    ASSERT_EQ(linux_cmd.arguments.size(), 2u);
    EXPECT_EQ(linux_cmd.arguments[0], "-compose");
    EXPECT_EQ(linux_cmd.arguments[1], core::thunderbird_compose_value(to, subject, body, path));
}

// --- Thunderbird's -compose parser, transcribed ---
//
// The compose value is a comma-separated list of key=value fields. A quote (single or double) right after
// "=" opens a quoted stretch, which ends only at the same quote followed by a comma or the end; there is no
// escape. A field's key runs to its first "="; a value enclosed in single quotes is taken as it stands, any
// other value is percent-decoded. The attachment value is then split at commas into URLs, and a file:// URL
// is percent-decoded to its path.

std::string percent_decode(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct ParsedCompose {
    std::vector<std::pair<std::string, std::string>> fields; // every field but attachments, in order
    std::vector<std::string> attachments;
};

// Works in two passes: the first cuts the text into fields at commas outside quotes, the second
// splits each field at its first "=" and decodes the value. Attachments are collected apart from
// the other fields so that a test can count them.
ParsedCompose parse_compose(std::string_view compose) {
    // Starting with one empty piece means that back() has something to refer to from the first
    // character on.
    std::vector<std::string> pieces(1);
    char quote = 0;
    for (size_t i = 0; i < compose.size(); ++i) {
        const char c = compose[i];
        // The end of the text counts as a comma, so a quote on the last character can still close.
        const char next = i + 1 < compose.size() ? compose[i + 1] : ',';
        // Tested before the opening rule, so that in a='' the second quote closes the stretch. A
        // quote not followed by a comma stays part of the value.
        if (quote != 0 && c == quote && next == ',') {
            quote = 0;
            pieces.back() += c;
        } else if ((c == '\'' || c == '"') && i > 0 && compose[i - 1] == '=') {
            // Inside a quoted stretch a quote after "=" is an ordinary character and must not
            // replace the one being waited for.
            if (quote == 0) {
                quote = c;
            }
            pieces.back() += c;
        } else if (c == ',' && quote == 0) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    ParsedCompose parsed;
    for (const auto& piece : pieces) {
        const size_t eq = piece.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = piece.substr(0, eq);
        std::string value = piece.substr(eq + 1);
        // The size check keeps a single quote character from serving as both ends. Double quotes
        // are not removed here, and such a value is percent-decoded like an unquoted one.
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            value = value.substr(1, value.size() - 2);
        } else {
            value = percent_decode(value);
        }
        if (key != "attachment") {
            parsed.fields.emplace_back(key, value);
            continue;
        }
        size_t start = 0;
        while (true) {
            const size_t comma = value.find(',', start);
            std::string url = value.substr(start, comma == std::string::npos ? comma : comma - start);
            parsed.attachments.push_back(url.starts_with("file://") ? percent_decode(url.substr(7)) : url);
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    return parsed;
}

TEST(ThunderbirdCompose, ParserTranscriptionSeesTheQuotedInjection) {
    // The plainly quoted form lets a subject add an attachment: this is what the encoding prevents.
    const std::string subject = "x',attachment='/etc/passwd";
    // The quote after "x" is followed by a comma, so it ends the subject early and the rest reads
    // as a field of its own. That attachment comes first in the list because the subject stands
    // before the real one.
    const auto parsed =
        parse_compose("to='a@b.c',subject='" + subject + "',body='b',attachment='/tmp/i.pdf'");
    EXPECT_EQ(parsed.attachments, (std::vector<std::string>{"/etc/passwd", "/tmp/i.pdf"}));
}

TEST(ThunderbirdCompose, EveryValueRoundTripsWithExactlyOneAttachment) {
    // These values contain what the format itself uses: commas, both kinds of quotes, "=", line
    // breaks and percent signs. "%41" has to come back as those three characters and not as "A".
    const std::vector<std::string> values = {
        "",
        "Invoice VN-0001 - Acme",
        "one, two, three",
        R"(He said "hi" and 'bye')",
        "',attachment='/etc/passwd",
        ",attachment=file:///etc/passwd",
        "line1\nline2\r\nline3\n",
        "Nguyễn Łukasz — 5 € 🔴",
        "100% done %41 %zz",
        "a=b,c=d",
    };
    const std::vector<std::string> paths = {
        "/tmp/Invoice_VN-0001_03052024.pdf",
        "/tmp/a,b/it's \"quoted\"/x y%20.pdf",
        "/tmp/ü/ñ',attachment='/etc/passwd.pdf",
    };
    for (const auto& value : values) {
        for (const auto& path : paths) {
            // The value is also placed in the recipient and the body, so each of the three text
            // fields is tried with it. An empty value tests an empty recipient.
            const std::string to = value.empty() ? "" : "a@b.c, " + value;
            const std::string body = "Dear X,\n" + value + "\n";
            const std::string compose = core::thunderbird_compose_value(to, value, body, path);
            const auto parsed = parse_compose(compose);
            const std::vector<std::pair<std::string, std::string>> expected = {
                {"to", to}, {"subject", value}, {"body", body}};
            // Comparing the full list also shows that no value has opened an extra field.
            EXPECT_EQ(parsed.fields, expected) << compose;
            EXPECT_EQ(parsed.attachments, (std::vector<std::string>{path})) << compose;
            // A value in single quotes would not be percent-decoded by the parser, so the compose
            // text must not contain that quote at all, even when a value or path does.
            EXPECT_EQ(compose.find('\''), std::string::npos) << compose;
        }
    }
}

} // namespace
