#pragma once

// Owners of libcurl's handles, each released by its own clean-up call.

#include <curl/curl.h>

#include <memory>

namespace zorvek::http::detail {

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// A string list (request header lines, resolve entries); appending copies the text.
class StringList {
public:
    StringList() = default;
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
    ~StringList() { curl_slist_free_all(list_); }

    // False when libcurl could not allocate the entry; the list is unchanged then.
    bool append(const char* text) noexcept {
        curl_slist* grown = curl_slist_append(list_, text);
        if (grown == nullptr) {
            return false;
        }
        list_ = grown;
        return true;
    }
    curl_slist* get() const noexcept { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// An easy handle added to a multi handle for the length of one transfer, removed before either goes.
class MultiAttachment {
public:
    MultiAttachment(CURLM* multi, CURL* easy) noexcept
        : multi_(multi), easy_(easy), attached_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    ~MultiAttachment() {
        if (attached_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    bool attached() const noexcept { return attached_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool attached_;
};

}  // namespace zorvek::http::detail
