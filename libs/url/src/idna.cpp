// Domain to ASCII. An ASCII domain is only lower-cased: IDNA never refuses one, not even for an
// "xn--" label that does not decode. Every other domain goes through ICU's UTS #46 ToASCII with the
// options the URL syntax asks for: non-transitional processing, CheckBidi and CheckJoiners on, the STD3
// rules off, and neither the hyphen checks nor the DNS length limits applied (ICU reports those as error
// bits of their own, which are ignored here; every other error bit refuses the domain).
#include "idna.hpp"

#include <unicode/uidna.h>

#include <climits>
#include <memory>

#include "percent_encoding.hpp"

namespace zorvek::url::detail {

namespace {

bool is_ascii(std::string_view text) noexcept {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

struct CloseIdna {
    void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

constexpr uint32_t kOptions =
    UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;

// CheckHyphens and VerifyDnsLength are off for URLs.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

zorvek::Result<std::string, ParseError> uts46_to_ascii(std::string_view domain) {
    if (domain.size() > static_cast<std::size_t>(INT32_MAX)) {
        return fail(ParseError::InvalidDomainName);
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UIDNA, CloseIdna> idna(uidna_openUTS46(kOptions, &status));
    if (U_FAILURE(status) || !idna) {
        return fail(ParseError::InvalidDomainName);
    }
    // Mapping can lengthen a domain; a first pass that overflows reports the length needed.
    std::string output(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), output.data(),
                                   static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            output.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
            return fail(ParseError::InvalidDomainName);
        }
        output.resize(static_cast<std::size_t>(length));
        return output;
    }
    return fail(ParseError::InvalidDomainName);
}

}  // namespace

bool is_forbidden_host_code_point(char c) noexcept {
    switch (c) {
        case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
        case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

zorvek::Result<std::string, ParseError> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (is_ascii(domain)) {
        result.reserve(domain.size());
        for (const char c : domain) {
            result.push_back(ascii_lower(c));
        }
    } else {
        auto converted = uts46_to_ascii(domain);
        if (!converted.ok()) {
            return converted;
        }
        result = std::move(converted).value();
    }
    if (result.empty()) {
        return fail(ParseError::InvalidDomainName);
    }
    for (const char c : result) {
        if (is_forbidden_domain_code_point(c)) {
            return fail(ParseError::ForbiddenDomainCodePoint);
        }
    }
    return result;
}

}  // namespace zorvek::url::detail
