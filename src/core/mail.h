#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Percent-encoding of the UTF-8 bytes of `text`: ASCII letters, digits, "-._~" and every character of
// `also_keep` stay as they are; every other byte becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text, std::string_view also_keep = "");

// The mailto link of a message: the recipient is percent-encoded with "@" and "+" kept, subject and body
// with "/" kept. An empty recipient leaves nothing between "mailto:" and "?subject=".
std::string mailto_url(std::string_view to, std::string_view subject, std::string_view body);

// A mail program and its argument list, each argument one item handed to the program without a shell.
struct MailCommand {
    std::string program;
    std::vector<std::string> arguments;
};

// Windows: "outlook" with the message fields as separate arguments.
MailCommand outlook_command(const std::string& to, const std::string& subject, const std::string& body,
                            const std::string& attachment_path);

// The AppleScript handed to "osascript". It reads subject, body, recipient and attachment path from its run
// arguments, so no value a user typed ever becomes part of the script's text.
extern const std::string_view MAIL_COMPOSE_SCRIPT;

// macOS: "osascript", "-e", the compose script, "--", then subject, body, recipient and attachment path.
MailCommand osascript_command(const std::string& to, const std::string& subject, const std::string& body,
                              const std::string& attachment_path);

// The value of Thunderbird's "-compose" option. Its parser knows no escape for a quote inside a quoted
// value, so a quoted subject holding "',attachment='..." could attach a file of the writer's choosing.
// Every value therefore goes unquoted and percent-encoded (the parser decodes unquoted values), so no comma,
// quote or line feed can end a field early. The attachment is a file:// URL of the path (percent-encoded,
// "/" kept), encoded once more as a value: the parser decodes the value and then splits it at commas into
// URLs, each of which is decoded again to its path. `absolute_attachment_path` must be absolute.
std::string thunderbird_compose_value(const std::string& to, const std::string& subject,
                                      const std::string& body, const std::string& absolute_attachment_path);

// Linux: "thunderbird", "-compose", the compose value above.
MailCommand thunderbird_command(const std::string& to, const std::string& subject, const std::string& body,
                                const std::string& absolute_attachment_path);

// What the standard invoice message is written from; no value stands for a missing column or setting.
struct InvoiceMailFields {
    std::string entity_name;
    std::string invoice_number;
    std::string week_start;
    std::string week_end;
    std::optional<double> total_amount;      // 0 when missing
    std::optional<std::string> status;       // "Sent" when missing
    std::optional<std::string> company_name; // "Varnaby" when missing or empty
};

// "Invoice {number} - {entity name}".
std::string invoice_email_subject(std::string_view invoice_number, std::string_view entity_name);

// The standard message body, ending in the company's sign-off and a line feed.
std::string invoice_email_body(const InvoiceMailFields& fields);

} // namespace core
