// Domain to ASCII. An ASCII domain is only lower-cased: IDNA never refuses one, not even for an
// "xn--" label that does not decode. Every other domain goes through libidn2's UTS #46 processing
// (non-transitional, NFC, without the STD3 rules). libidn2 is stricter than the options the URL syntax
// asks of UTS #46 in three ways, all of which refuse rather than accept: it applies the IDNA2008 code
// point rules (symbols such as U+2603 are refused), it checks hyphens (a label that starts or ends
// with "-" or has "--" in its third and fourth place), and it keeps the DNS length limits (63 bytes a
// label, 253 a name). Only non-ASCII domains are affected.
#include "idna.hpp"

#include <idn2.h>

#include <cstdlib>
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

struct FreeIdn2 {
    void operator()(char* p) const noexcept { idn2_free(p); }
};

zorvek::Result<std::string, ParseError> uts46_to_ascii(const std::string& domain) {
    // libidn2 reads a NUL-terminated text; a NUL inside would cut the domain short.
    if (domain.find('\0') != std::string::npos) {
        return fail(ParseError::ForbiddenDomainCodePoint);
    }
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(domain.c_str(), &raw, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    const std::unique_ptr<char, FreeIdn2> output(raw);
    if (rc != IDN2_OK || !output) {
        return fail(ParseError::InvalidDomainName);
    }
    return std::string(output.get());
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
        auto converted = uts46_to_ascii(std::string(domain));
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
