/*
 * Builds one answer's status and header fields from header lines fed one at a time. `feed` strips
 * the line ending and sorts each line into one of four kinds. A status line resets the stored
 * fields. A blank line marks the end of the head. A line that starts with a space or tab is joined
 * onto the previous field. Any other line is split at its first colon into a name and a value.
 * `status` and `head` read the result of the lines fed so far.
 */
#include "head_parser.hpp"

namespace zorvek::http::detail {

namespace {

bool is_ows(char c) noexcept { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view text) noexcept {
    while (!text.empty() && is_ows(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_ows(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// "HTTP/1.1 200 OK" or "HTTP/2 200": the three digits after the first space; 0 when there are none.
int parse_status(std::string_view line) noexcept {
    // The status line must have at least three characters after its first space. For "HTTP/2 200"
    // the space is at 6 and the size is 10, so the digits 2, 0, 0 give 200. "HTTP/1.1 20" is too
    // short and gives 0.
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) {
        return 0;
    }
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return 0;
        }
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

}  // namespace

HeadParser::Line HeadParser::feed(std::string_view line) {
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
    } else if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    // Status lines are checked first. Clearing the fields here means the fields of an interim 1xx
    // head never mix with those of the final head.
    if (line.starts_with("HTTP/")) {
        status_ = parse_status(line);
        fields_.clear();
        return Line::Status;
    }
    if (line.empty()) {
        return Line::End;
    }
    if (is_ows(line.front())) {
        // An obsolete folded continuation of the previous field's value.
        if (fields_.empty()) {
            return Line::Other;
        }
        const std::string_view more = trim_ows(line);
        if (!more.empty()) {
            // A single space joins the pieces. With "X-Folded: one" followed by "  two", the value
            // becomes "one two". A continuation that is blank or whitespace-only adds nothing.
            fields_.back().value.append(fields_.back().value.empty() ? "" : " ").append(more);
        }
        return Line::Field;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return Line::Other;
    }
    // The name is kept exactly as sent, with no trimming or case change. Only the value loses its
    // surrounding spaces and tabs. Repeated names are all kept, in the order they arrived.
    fields_.push_back(Header{std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
    return Line::Field;
}

}  // namespace zorvek::http::detail
