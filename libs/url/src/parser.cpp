// The basic URL parser: a state machine over the input, one state per part of the URL, for special
// schemes (http, https, ws, wss, ftp, file) and all others. It works on UTF-8 bytes: every decision is
// taken on ASCII characters, and the bytes of other characters are always percent-encoded.
#include <cstddef>

#include "percent_encoding.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/url/url.hpp"

namespace zorvek::url {

namespace {

using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;

// The value at() gives for any position outside the input; real bytes are returned as 0 to 255, so
// it can never clash with one.
constexpr int kEof = -1;

// One state per part of the URL; run() switches on it for each character, and a state that steps
// the pointer back makes the next state see the same character again.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Two characters: an ASCII letter and ":" or "|".
bool is_windows_drive_letter(std::string_view text) noexcept {
    // Only the second character picks the form: "C:" and "c|" both pass, while "C/" and "1:" do
    // not.
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) noexcept {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// True only when the drive letter ends the text or is followed by "/", "\", "?" or "#": "C:/x" and
// "C:" pass, "C:x" and "C:\x" differ, the latter passing.
bool starts_with_windows_drive_letter(std::string_view text) noexcept {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) {
        return false;
    }
    if (text.size() == 2) {
        return true;
    }
    const char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Texts of different lengths are never equal; otherwise every byte is compared after ASCII
// lower-casing, so "%2E" matches "%2e".
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (detail::ascii_lower(a[i]) != detail::ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The percent-encoded dot counts in either case, so "%2E" is a single-dot segment just as "." is.
bool is_single_dot_segment(std::string_view s) noexcept { return s == "." || equals_ascii_case_insensitive(s, "%2e"); }

// Any mix of a literal dot and "%2e" in either case makes a double-dot segment: "..", ".%2E",
// "%2e." and "%2E%2e" all pop a segment.
bool is_double_dot_segment(std::string_view s) noexcept {
    return s == ".." || equals_ascii_case_insensitive(s, ".%2e") || equals_ascii_case_insensitive(s, "%2e.") ||
           equals_ascii_case_insensitive(s, "%2e%2e");
}

// The cast to unsigned keeps bytes of non-ASCII characters (0x80 and up) from being taken as
// controls; NUL through space all count.
bool is_c0_control_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

// Leading and trailing C0 controls and blanks go, and so does every tab and line break.
std::string preprocess(std::string_view raw) {
    // Trimming runs from both ends toward the middle; an input made only of controls and blanks
    // ends with begin equal to end and gives an empty string.
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && is_c0_control_or_space(raw[begin])) {
        ++begin;
    }
    while (end > begin && is_c0_control_or_space(raw[end - 1])) {
        --end;
    }
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const char c = raw[i];
        if (c != '\t' && c != '\n' && c != '\r') {
            out.push_back(c);
        }
    }
    // Bytes that are not UTF-8 stand for U+FFFD, as an unpaired surrogate would in a web page.
    return utf8_lossy(out);
}

}  // namespace

// Parses one preprocessed input against an optional base, building url_ in place; run() is meant
// to be called once, since the state, buffer and flags are never reset.
class UrlParser {
public:
    UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

    UrlResult run();

private:
    // Negative positions also give kEof, so a pointer stepped back below zero is harmless.
    int at(std::ptrdiff_t i) const noexcept {
        return (i >= 0 && static_cast<std::size_t>(i) < input_.size()) ? static_cast<unsigned char>(input_[i])
                                                                          : kEof;
    }
    // The text after the current character.
    std::string_view remaining() const noexcept {
        // Past the last character, for instance while handling kEof, the result is empty instead
        // of out of range.
        const auto next = static_cast<std::size_t>(pointer_ + 1);
        return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
    }
    // Unlike remaining(), includes the current character; the file states use it to test whether a
    // drive letter starts here.
    std::string_view from_pointer() const noexcept {
        const auto here = static_cast<std::size_t>(pointer_);
        return here <= input_.size() ? std::string_view(input_).substr(here) : std::string_view();
    }
    // Depends on url_.scheme_, so it only answers correctly once a scheme has been set or copied
    // from the base.
    bool special() const noexcept { return url_.is_special(); }
    void shorten_path();
    // Host parsing is told through its second argument whether the scheme is not special.
    zorvek::Result<Host, ParseError> host_parse(std::string_view text) const {
        return parse_host(text, !special());
    }
    // Copies only the authority parts; path and query are left to the caller, which sets them per
    // case.
    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }

    std::string input_;
    // Borrowed, may be null; the Url it points to must outlive run().
    const Url* base_;
    Url url_;
    State state_ = State::SchemeStart;
    // Collects the text of the part being read: scheme, authority, host, port, path segment or raw
    // query.
    std::string buffer_;
    // Stays set across later "@" signs, so each extra "@" is folded into the userinfo as "%40".
    bool at_sign_seen_ = false;
    // While set, a ":" belongs to the host instead of starting the port, as in "[::1]".
    bool inside_brackets_ = false;
    // Stays set once the first ":" of the userinfo is seen, so later colons, even after another
    // "@", go into the password.
    bool password_token_seen_ = false;
    // Signed so that a state can set it to -1 and the loop's increment restarts at the first
    // character.
    std::ptrdiff_t pointer_ = 0;
};

void UrlParser::shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path.front())) {
        return;
    }
    // Shortening an empty path does nothing.
    if (!path.empty()) {
        path.pop_back();
    }
}

UrlResult UrlParser::run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    // Runs one step per position, including one past the end where c is kEof so that the open part
    // is finished.
    for (pointer_ = 0;; ++pointer_) {
        const int c = at(pointer_);
        switch (state_) {
            case State::SchemeStart:
                // A scheme must start with a letter; anything else is read again as a schemeless
                // input.
                if (is_ascii_alpha(c)) {
                    buffer_.push_back(detail::ascii_lower(static_cast<char>(c)));
                    state_ = State::Scheme;
                } else {
                    state_ = State::NoScheme;
                    --pointer_;
                }
                break;

            case State::Scheme:
                if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer_.push_back(detail::ascii_lower(static_cast<char>(c)));
                } else if (c == ':') {
                    // The buffer is cleared after the move so that the next part starts from an
                    // empty string.
                    url_.scheme_ = std::move(buffer_);
                    buffer_.clear();
                    if (url_.scheme_ == "file") {
                        state_ = State::File;
                    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
                        state_ = State::SpecialRelativeOrAuthority;
                    } else if (special()) {
                        state_ = State::SpecialAuthoritySlashes;
                    } else if (!remaining().empty() && remaining().front() == '/') {
                        state_ = State::PathOrAuthority;
                        ++pointer_;
                    } else {
                        // Any other non-special scheme, as in "mailto:x", takes the rest as one
                        // opaque text.
                        url_.opaque_path_ = true;
                        state_ = State::OpaquePath;
                    }
                } else {
                    // Not a scheme after all: start over without one.
                    buffer_.clear();
                    state_ = State::NoScheme;
                    // Becomes 0 after the loop's increment, so "a b:c" is read again from its
                    // first byte without a scheme.
                    pointer_ = -1;
                }
                break;

            case State::NoScheme:
                // Without a base, or with an opaque-path base unless the input starts with "#", a
                // schemeless input cannot be resolved.
                if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
                    return fail(ParseError::RelativeWithoutBase);
                }
                // A fragment-only input against an opaque base keeps the base's scheme, path text
                // and query and replaces only the fragment.
                if (base_->opaque_path_ && c == '#') {
                    url_.scheme_ = base_->scheme_;
                    url_.opaque_path_ = true;
                    url_.opaque_path_text_ = base_->opaque_path_text_;
                    url_.query_ = base_->query_;
                    url_.fragment_ = std::string();
                    state_ = State::Fragment;
                } else if (base_->scheme_ != "file") {
                    state_ = State::Relative;
                    --pointer_;
                } else {
                    state_ = State::File;
                    --pointer_;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                // Only "//" leads to an authority; a single slash is handled by Relative as an
                // absolute path on the base's host.
                if (c == '/' && remaining().starts_with('/')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                    ++pointer_;
                } else {
                    state_ = State::Relative;
                    --pointer_;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state_ = State::Authority;
                } else {
                    state_ = State::Path;
                    --pointer_;
                }
                break;

            // Everything not given by the input comes from the base: the scheme always, the
            // authority unless a slash follows.
            case State::Relative:
                url_.scheme_ = base_->scheme_;
                if (c == '/' || (special() && c == '\\')) {
                    state_ = State::RelativeSlash;
                } else {
                    copy_authority_from_base();
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (c == '?') {
                        url_.query_ = std::string();
                        state_ = State::Query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state_ = State::Fragment;
                    } else if (c != kEof) {
                        url_.query_.reset();
                        shorten_path();
                        state_ = State::Path;
                        --pointer_;
                    }
                }
                break;

            case State::RelativeSlash:
                // For special schemes a second slash or backslash means a new authority; for
                // others only "/" does.
                if (special() && (c == '/' || c == '\\')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state_ = State::Authority;
                } else {
                    // A single slash keeps the base's authority but starts the path afresh.
                    copy_authority_from_base();
                    state_ = State::Path;
                    --pointer_;
                }
                break;

            case State::SpecialAuthoritySlashes:
                state_ = State::SpecialAuthorityIgnoreSlashes;
                // The two expected slashes are skipped at once; otherwise the character is read
                // again, and the next state skips any run of slashes and backslashes.
                if (c == '/' && remaining().starts_with('/')) {
                    ++pointer_;
                } else {
                    --pointer_;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state_ = State::Authority;
                    --pointer_;
                }
                break;

            case State::Authority:
                // The first "@" is not buffered, so a later "@" restores it as "%40" at the front
                // of the new buffer before the userinfo is appended.
                if (c == '@') {
                    if (at_sign_seen_) {
                        buffer_.insert(0, "%40");
                    }
                    at_sign_seen_ = true;
                    for (const char b : buffer_) {
                        if (b == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        detail::append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, b,
                                                       EncodeSet::Userinfo);
                    }
                    buffer_.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (at_sign_seen_ && buffer_.empty()) {
                        return fail(ParseError::MissingHost);
                    }
                    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                    buffer_.clear();
                    state_ = State::Host;
                } else {
                    buffer_.push_back(static_cast<char>(c));
                }
                break;

            case State::Host:
                if (c == ':' && !inside_brackets_) {
                    if (buffer_.empty()) {
                        return fail(ParseError::MissingHost);
                    }
                    auto host = host_parse(buffer_);
                    if (!host.ok()) {
                        return std::move(host).failure();
                    }
                    url_.host_ = std::move(host).value();
                    buffer_.clear();
                    state_ = State::Port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    // The terminator is read again by PathStart; non-special schemes accept an
                    // empty host here.
                    --pointer_;
                    if (special() && buffer_.empty()) {
                        return fail(ParseError::MissingHost);
                    }
                    auto host = host_parse(buffer_);
                    if (!host.ok()) {
                        return std::move(host).failure();
                    }
                    url_.host_ = std::move(host).value();
                    buffer_.clear();
                    state_ = State::PathStart;
                } else {
                    if (c == '[') {
                        inside_brackets_ = true;
                    } else if (c == ']') {
                        inside_brackets_ = false;
                    }
                    buffer_.push_back(static_cast<char>(c));
                }
                break;

            case State::Port:
                if (is_ascii_digit(c)) {
                    buffer_.push_back(static_cast<char>(c));
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (!buffer_.empty()) {
                        std::uint32_t port = 0;
                        for (const char d : buffer_) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            // Checking after each digit keeps the value at most 655359, so the sum
                            // cannot wrap and any longer run of digits fails early.
                            if (port > 65535) {
                                return fail(ParseError::InvalidPort);
                            }
                        }
                        const auto value = static_cast<std::uint16_t>(port);
                        // A port equal to the scheme's default_port is stored as no port at all.
                        if (default_port(url_.scheme_) == value) {
                            url_.port_.reset();
                        } else {
                            url_.port_ = value;
                        }
                        buffer_.clear();
                    }
                    state_ = State::PathStart;
                    --pointer_;
                } else {
                    return fail(ParseError::InvalidPort);
                }
                break;

            case State::File:
                url_.scheme_ = "file";
                // Starts with an empty host; the branches below replace it from the base or the
                // input.
                url_.host_ = Host{};
                if (c == '/' || c == '\\') {
                    state_ = State::FileSlash;
                } else if (base_ != nullptr && base_->scheme_ == "file") {
                    url_.host_ = base_->host_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (c == '?') {
                        url_.query_ = std::string();
                        state_ = State::Query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state_ = State::Fragment;
                    } else if (c != kEof) {
                        url_.query_.reset();
                        if (!starts_with_windows_drive_letter(from_pointer())) {
                            shorten_path();
                        } else {
                            url_.path_.clear();
                        }
                        state_ = State::Path;
                        --pointer_;
                    }
                } else {
                    state_ = State::Path;
                    --pointer_;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state_ = State::FileHost;
                } else {
                    if (base_ != nullptr && base_->scheme_ == "file") {
                        url_.host_ = base_->host_;
                        if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
                            is_normalized_windows_drive_letter(base_->path_.front())) {
                            url_.path_.push_back(base_->path_.front());
                        }
                    }
                    state_ = State::Path;
                    --pointer_;
                }
                break;

            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer_;
                    // The buffer is not cleared, so the Path state reads the terminator next and
                    // pushes the drive letter as the first segment.
                    if (is_windows_drive_letter(buffer_)) {
                        // "file://C:/x": the drive letter is the first path segment, kept in the buffer.
                        state_ = State::Path;
                    } else if (buffer_.empty()) {
                        url_.host_ = Host{};
                        state_ = State::PathStart;
                    } else {
                        auto host = host_parse(buffer_);
                        if (!host.ok()) {
                            return std::move(host).failure();
                        }
                        Host parsed = std::move(host).value();
                        // A "localhost" domain is stored as an empty host.
                        if (parsed.type == HostType::Domain && parsed.text == "localhost") {
                            parsed = Host{};
                        }
                        url_.host_ = std::move(parsed);
                        buffer_.clear();
                        state_ = State::PathStart;
                    }
                } else {
                    buffer_.push_back(static_cast<char>(c));
                }
                break;

            case State::PathStart:
                // Special schemes always go to Path, consuming one slash or backslash; the path
                // part is never empty here.
                if (special()) {
                    state_ = State::Path;
                    if (c != '/' && c != '\\') {
                        --pointer_;
                    }
                } else if (c == '?') {
                    url_.query_ = std::string();
                    state_ = State::Query;
                } else if (c == '#') {
                    url_.fragment_ = std::string();
                    state_ = State::Fragment;
                } else if (c != kEof) {
                    state_ = State::Path;
                    if (c != '/') {
                        --pointer_;
                    }
                }
                break;

            case State::Path: {
                const bool slash = c == '/' || (special() && c == '\\');
                if (c == kEof || slash || c == '?' || c == '#') {
                    // A double dot removes the last segment; when no slash follows, an empty
                    // segment is added so the path ends with "/": "/a/b/.." yields a and "".
                    if (is_double_dot_segment(buffer_)) {
                        shorten_path();
                        if (!slash) {
                            url_.path_.emplace_back();
                        }
                    } else if (is_single_dot_segment(buffer_)) {
                        if (!slash) {
                            url_.path_.emplace_back();
                        }
                    } else {
                        if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
                            buffer_[1] = ':';
                        }
                        url_.path_.push_back(buffer_);
                    }
                    buffer_.clear();
                    if (c == '?') {
                        url_.query_ = std::string();
                        state_ = State::Query;
                    } else if (c == '#') {
                        url_.fragment_ = std::string();
                        state_ = State::Fragment;
                    }
                } else {
                    // Bytes are encoded as they arrive, so the dot-segment tests see "%2e" forms
                    // only when the input itself wrote them.
                    detail::append_percent_encoded(buffer_, static_cast<char>(c), EncodeSet::Path);
                }
                break;
            }

            case State::OpaquePath:
                if (c == '?') {
                    url_.query_ = std::string();
                    state_ = State::Query;
                } else if (c == '#') {
                    url_.fragment_ = std::string();
                    state_ = State::Fragment;
                } else if (c == ' ') {
                    // A blank right before the query or fragment is encoded so that it survives a round trip.
                    const auto rest = remaining();
                    if (rest.starts_with('?') || rest.starts_with('#')) {
                        url_.opaque_path_text_ += "%20";
                    } else {
                        url_.opaque_path_text_.push_back(' ');
                    }
                } else if (c != kEof) {
                    // Every other byte is encoded with the C0 control set, which includes all
                    // non-ASCII bytes.
                    detail::append_percent_encoded(url_.opaque_path_text_, static_cast<char>(c),
                                                   EncodeSet::C0Control);
                }
                break;

            case State::Query:
                // Raw query bytes wait in the buffer and are encoded all at once; url_.query_ is
                // always set on entry to this state, so the dereference has a value.
                if (c == '#' || c == kEof) {
                    detail::append_percent_encoded(*url_.query_, buffer_,
                                                   special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer_.clear();
                    if (c == '#') {
                        url_.fragment_ = std::string();
                        state_ = State::Fragment;
                    }
                } else {
                    buffer_.push_back(static_cast<char>(c));
                }
                break;

            case State::Fragment:
                // url_.fragment_ is set by every transition into this state, so the dereference is
                // valid.
                if (c != kEof) {
                    detail::append_percent_encoded(*url_.fragment_, static_cast<char>(c), EncodeSet::Fragment);
                }
                break;
        }
        // Stops only after the kEof step; a state that stepped back at the end leaves the pointer
        // below end, so the same kEof is handled by the next state.
        if (pointer_ >= end) {
            break;
        }
    }
    return std::move(url_);
}

// With no base, any input without a scheme fails with RelativeWithoutBase.
UrlResult parse(std::string_view input) { return UrlParser(preprocess(input), nullptr).run(); }

// The base is only borrowed for the length of run().
UrlResult parse(std::string_view input, const Url& base) { return UrlParser(preprocess(input), &base).run(); }

UrlResult parse(std::string_view input, std::string_view base) {
    auto parsed_base = parse(base);
    if (!parsed_base.ok()) {
        // A failure to parse the base is returned as is, so the caller cannot tell it apart from a
        // failure of the input.
        return parsed_base;
    }
    return parse(input, parsed_base.value());
}

}  // namespace zorvek::url
