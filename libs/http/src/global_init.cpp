#include "zorvek/http/global_init.hpp"

#include <curl/curl.h>

namespace zorvek::http {

zorvek::Result<void, std::string> install_default_crypto_provider() {
    // A function-local static runs curl_global_init exactly once, whichever thread gets here first; it is
    // never undone, because other clients may be built until the process ends.
    static const CURLcode outcome = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (outcome != CURLE_OK) {
        return fail(std::string("libcurl could not be initialised: ") + curl_easy_strerror(outcome));
    }
    return {};
}

}  // namespace zorvek::http
