#pragma once

#include <string>
#include <string_view>
#include <utility>

// Small text rules of the reference data screens, kept free of any toolkit so they are tested alone.
namespace core {

// A stored client name as first and last name: split at the first blank; everything after it, further
// blanks included, is the last name. A name without a blank is all first name.
std::pair<std::string, std::string> split_name(std::string_view name);

// The stored name of a first and a last name: both trimmed of surrounding white space, joined by one blank.
std::string join_name(std::string_view first, std::string_view last);

// `text` trimmed of surrounding white space (blanks, tabs, line breaks).
std::string trim(std::string_view text);

// The first `limit` characters (code points, not bytes) followed by "..." when `text` is longer; otherwise
// `text` unchanged.
std::string cut_text(std::string_view text, size_t limit);

// An address for a one-line cell: cut at 30 characters first, then every line feed becomes ", ".
std::string flatten_address(std::string_view address);

// One address a mail program takes: dot-atom text, "@", a domain of at least two dot-separated labels.
// The local part holds letters, digits, non-ASCII characters and "!$&'*+-/=^_`{|}~", in dot-separated
// runs; "#", "?", "%" and "," are refused because mail links and programs cut the address there. Domain
// labels hold letters, digits, non-ASCII characters and inner "-". So "a+b@acme.com" but not "a@b",
// "a b@c.d", "claims#2@acme.com" or "a@b.org,c@d.org".
bool looks_like_email(std::string_view text);

} // namespace core
