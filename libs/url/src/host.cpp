// Host parsing: bracketed IPv6 addresses, opaque hosts of non-special schemes, and domains, which after
// IDNA processing may turn out to be IPv4 addresses in one of their number forms.
#include "zorvek/url/host.hpp"

#include <optional>
#include <vector>

#include "idna.hpp"
#include "zorvek/url/percent_decode.hpp"
#include "percent_encoding.hpp"
#include "zorvek/common/text.hpp"

namespace zorvek::url {

namespace {

using detail::hex_value;
using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

// Always returns at least one part. Consecutive, leading or trailing dots give empty parts:
// "a..b." becomes "a", "", "b", "", and an empty text becomes one empty part.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Values above this are all equally out of range; capping them keeps the arithmetic from overflowing.
constexpr std::uint64_t kIpv4NumberCap = std::uint64_t{1} << 40;

// One part of an IPv4 address: decimal, octal after a leading 0, or hexadecimal after 0x; "0x" alone is 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    // An empty part is no number, so "1..2" fails as an IPv4 address.
    if (part.empty()) {
        return std::nullopt;
    }
    std::uint64_t radix = 10;
    // "0" alone is decimal; "08" is octal and fails on the 8.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        std::uint64_t digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = static_cast<std::uint64_t>(hex_value(c));
        } else if (radix == 10 && is_ascii_digit(c)) {
            digit = c - '0';
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        // Before each step the value is at most 2^40, so value * 16 + 15 stays below 2^45 and can
        // never overflow the 64-bit type. Any capped value still fails every range check later on.
        if (value > kIpv4NumberCap) {
            value = kIpv4NumberCap;
        }
    }
    return value;
}

// Whether a domain must be read as an IPv4 address: its last label (ignoring one trailing dot) is a
// number in one of the forms above.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_on_dots(domain);
    // An empty last part is dropped once, so "1.2.3.4." is judged by "4". An empty domain has only
    // that part and is not a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    bool all_digits = !last.empty();
    for (const char c : last) {
        all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    }
    // The all-digits test also catches labels that parse_ipv4_number rejects, for example "09" as
    // octal. Such a domain is then handed to parse_ipv4 and fails there instead of becoming a
    // domain.
    return all_digits || parse_ipv4_number(last).has_value();
}

}  // namespace

// The last number fills all remaining bytes. "1.2.65535" has three numbers, so the last must be
// below 2^16, giving 1.2.255.255. "0x7f.1" has two, so the last must be below 2^24, giving
// 127.0.0.1.
zorvek::Result<std::uint32_t, ParseError> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    // A trailing empty part is dropped only when other parts exist, so an empty input keeps its
    // one empty part and fails below.
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return fail(ParseError::InvalidIpv4Address);
    }
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return fail(ParseError::InvalidIpv4Address);
        }
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return fail(ParseError::InvalidIpv4Address);
        }
    }
    const std::uint64_t last = numbers.back();
    // With one number the limit is 2^32, so up to four numbers always leave a shift of 32 bits or
    // less.
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
        return fail(ParseError::InvalidIpv4Address);
    }
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

// Reads hexadecimal pieces into an eight-piece address while remembering where a "::" occurred.
// at() returns -1 past the end, which doubles as the end test in every loop.
zorvek::Result<Ipv6Address, ParseError> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
    const auto failure = [] { return fail(ParseError::InvalidIpv6Address); };

    // A leading "::" counts as a skipped piece and marks compression there; a single leading ":"
    // fails.
    if (at(p) == ':') {
        if (at(p + 1) != ':') {
            return failure();
        }
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != -1) {
        // A ninth piece fails.
        if (piece == 8) {
            return failure();
        }
        // A piece's trailing ":" was already consumed, so a second ":" here marks compression; a
        // second "::" fails.
        if (at(p) == ':') {
            if (compress) {
                return failure();
            }
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read; a fifth is neither ":" nor the end and fails below.
        while (length < 4 && is_ascii_hex_digit(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) {
                return failure();
            }
            p -= length;
            if (piece > 6) {
                return failure();
            }
            int numbers_seen = 0;
            while (at(p) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return failure();
                    }
                }
                if (!is_ascii_digit(at(p))) {
                    return failure();
                }
                while (is_ascii_digit(at(p))) {
                    const unsigned number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return failure();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) {
                        return failure();
                    }
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return failure();
            }
            // The inner loop ran to the end of the input, so an embedded IPv4 address always ends
            // the text.
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A piece followed by one ":" at the end fails, for example "1:".
            if (at(p) == -1) {
                return failure();
            }
        } else if (at(p) != -1) {
            return failure();
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Pieces read after the "::" are swapped to the end, leaving zeros in the gap. "::ffff" has
    // compress 1, so ffff is read into piece 1 and swapped to piece 7.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return failure();
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) {
            out.push_back('.');
        }
    }
    return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 with a strict comparison means a lone zero is never compressed and the first
    // of equal runs wins. For 1,0,0,2,0,0,0,3 the three-zero run wins, giving "1:0:0:2::3".
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) {
            ++j;
        }
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        // Skips past a whole zero run, or one piece when there was none.
        i = (j == i) ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == i) {
            // The piece before the run already wrote its ":", so only one more is added, except at
            // index 0 where both colons are needed. A run reaching the end thus leaves "1::".
            out += (i == 0) ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Leading zero digits of a piece are dropped, but at least one digit is always
            // written.
            if (digit != 0 || started || shift == 0) {
                out.push_back(kHex[digit]);
                started = true;
            }
        }
        if (i != 7) {
            out.push_back(':');
        }
    }
    return out;
}

std::string Host::serialize() const {
    switch (type) {
        case HostType::Ipv4: return serialize_ipv4(ipv4);
        case HostType::Ipv6: return "[" + serialize_ipv6(ipv6) + "]";
        case HostType::None:
        // Both an absent host and an empty host serialize to an empty string.
        case HostType::Empty: return {};
        case HostType::Domain:
        case HostType::Opaque: return text;
    }
    // Reached only for a value matching no enumerator; it falls back to the stored text.
    return text;
}

// Brackets mean IPv6. Hosts of non-special schemes are checked for forbidden characters and stored
// percent-encoded. Any other host is percent-decoded, converted by domain_to_ascii, and then read
// either as IPv4 or as a domain.
zorvek::Result<Host, ParseError> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // "[" alone or a missing closing bracket fails as IPv6; a "]" without an opening "[" is
        // left to the later branches.
        if (input.size() < 2 || input.back() != ']') {
            return fail(ParseError::InvalidIpv6Address);
        }
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address.ok()) {
            return std::move(address).failure();
        }
        Host host;
        host.type = HostType::Ipv6;
        host.ipv6 = address.value();
        return host;
    }
    if (is_opaque) {
        for (const char c : input) {
            if (detail::is_forbidden_host_code_point(c)) {
                return fail(ParseError::ForbiddenHostCodePoint);
            }
        }
        Host host;
        detail::append_percent_encoded(host.text, input, detail::EncodeSet::C0Control);
        host.type = host.text.empty() ? HostType::Empty : HostType::Opaque;
        return host;
    }
    // Decoding comes before IDNA, so percent-escapes in a domain are processed as the characters
    // they encode.
    const std::string domain = utf8_lossy(percent_decode(input));
    auto ascii = detail::domain_to_ascii(domain);
    if (!ascii.ok()) {
        return std::move(ascii).failure();
    }
    Host host;
    if (ends_in_a_number(ascii.value())) {
        auto address = parse_ipv4(ascii.value());
        if (!address.ok()) {
            return std::move(address).failure();
        }
        host.type = HostType::Ipv4;
        host.ipv4 = address.value();
        return host;
    }
    host.type = HostType::Domain;
    host.text = std::move(ascii).value();
    return host;
}

}  // namespace zorvek::url
