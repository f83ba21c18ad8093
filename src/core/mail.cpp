/*
 * Builds the texts and argument lists that hand an invoice message to a mail program; nothing here
 * starts a program or sends anything. One group of functions writes the subject and body from the
 * invoice's fields, the other packs finished fields into a mailto link or a command. The link and
 * Thunderbird's compose value go through percent_encode because their fields share one string with
 * separators, while Outlook and osascript get each field unencoded as an argument of its own. No
 * state is kept between calls.
 */
#include "core/mail.h"

#include "core/money.h"

namespace core {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::string percent_encode(std::string_view text, std::string_view also_keep) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Three characters per byte is the worst case, so the string does not grow again in the loop.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and its shifted value would
        // index before HEX; as unsigned, "é" (C3 A9) gives "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c) || (c != '\0' && also_keep.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string mailto_url(std::string_view to, std::string_view subject, std::string_view body) {
    std::string url = "mailto:";
    // Encoded as the other fields: a "#" or "?" typed into an address must not end the recipient early.
    url += percent_encode(to, "@+");
    url += "?subject=";
    // An "&" in the subject becomes "%26" and so cannot start a field of its own; line feeds in
    // the body become "%0A".
    url += percent_encode(subject, "/");
    url += "&body=";
    url += percent_encode(body, "/");
    return url;
}

MailCommand outlook_command(const std::string& to, const std::string& subject, const std::string& body,
                            const std::string& attachment_path) {
    return {"outlook", {"/c", "ipm.note", "/m", to, "/s", subject, "/body", body, "/a", attachment_path}};
}

// The script shows the message in a visible window and holds no send command, so sending stays
// with the user.
const std::string_view MAIL_COMPOSE_SCRIPT = R"(on run argv
    set theSubject to item 1 of argv
    set theBody to item 2 of argv
    set theRecipient to item 3 of argv
    set theAttachment to item 4 of argv
    tell application "Mail"
        activate
        set newMessage to make new outgoing message with properties {subject:theSubject, content:theBody}
        set visible of newMessage to true
        tell newMessage
            make new to recipient at end of to recipients with properties {address:theRecipient}
            make new attachment with properties {file name:(POSIX file theAttachment)} at after the last paragraph
        end tell
    end tell
end run)";

// The script picks its values by position, so the list must end in subject, body, recipient and
// path, although this function's own parameters begin with the recipient.
MailCommand osascript_command(const std::string& to, const std::string& subject, const std::string& body,
                              const std::string& attachment_path) {
    // "--" ends osascript's options: a subject such as "-e" or "--help" is a value for the script, not an
    // option that would take the body as a statement of its own.
    return {"osascript", {"-e", std::string(MAIL_COMPOSE_SCRIPT), "--", subject, body, to, attachment_path}};
}

std::string thunderbird_compose_value(const std::string& to, const std::string& subject,
                                      const std::string& body, const std::string& absolute_attachment_path) {
    // The path is encoded twice: "/tmp/a b.pdf" becomes "/tmp/a%20b.pdf", then "/tmp/a%2520b.pdf".
    // With one pass, a comma in a file name would be bare again when the list of URLs is split.
    return "to=" + percent_encode(to) + ",subject=" + percent_encode(subject) +
           ",body=" + percent_encode(body) + ",attachment=file://" +
           percent_encode(percent_encode(absolute_attachment_path, "/"), "/");
}

MailCommand thunderbird_command(const std::string& to, const std::string& subject, const std::string& body,
                                const std::string& absolute_attachment_path) {
    return {"thunderbird",
            {"-compose", thunderbird_compose_value(to, subject, body, absolute_attachment_path)}};
}

std::string invoice_email_subject(std::string_view invoice_number, std::string_view entity_name) {
    std::string subject = "Invoice ";
    subject += invoice_number;
    subject += " - ";
    subject += entity_name;
    return subject;
}

std::string invoice_email_body(const InvoiceMailFields& f) {
    const std::string company =
        f.company_name && !f.company_name->empty() ? *f.company_name : std::string("Varnaby");
    // A missing total prints as zero with the run's currency symbol, such as "$0.00", rather than
    // leaving the line out.
    return "Dear " + f.entity_name + ",\n\nPlease find attached invoice " + f.invoice_number +
           " for services provided during the billing period " + f.week_start + " to " + f.week_end +
           ".\n\nInvoice Details:\n- Invoice Number: " + f.invoice_number +
           "\n- Total Amount: " + format_money(f.total_amount.value_or(0.0)) +
           "\n- Status: " + f.status.value_or("Sent") +
           "\n\nPayment is due within 30 days of invoice date.\n\nThank you for your business!\n\nBest "
           "regards,\n" +
           company + "\n";
}

} // namespace core
