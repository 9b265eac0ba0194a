/*
 * Builds an error text from a step name and the earliest queued OpenSSL error, if any, then clears
 * the queue so later calls start empty.
 */
#include "zorvek/core/openssl_handles.hpp"

#include <openssl/err.h>

namespace zorvek::core::openssl {

std::string take_error_text(std::string_view step) {
    std::string text(step);
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    return text;
}

}  // namespace zorvek::core::openssl
