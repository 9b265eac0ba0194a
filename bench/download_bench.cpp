// zorvek-download-bench ORIGIN OUT_DIR URL=SIZE...: downloads each file through the update transport
// (download_artifact_range, one after the other, as the launcher's downloader does) into OUT_DIR under the
// URL's last path segment, so that bench/run-download can time it against curl on the same files.
// Exit status 1 when a download fails.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/core/update_origin.hpp"
#include "zorvek/update/update_download.hpp"
#include "zorvek/update/update_urls.hpp"

int main(int argc, char** argv) {
    using namespace zorvek;
    if (argc < 4) {
        std::fputs("usage: zorvek-download-bench ORIGIN OUT_DIR URL=SIZE...\n", stderr);
        return 2;
    }
    auto client = update::build_update_http_client(argv[1], 30, core::development_origin_policy());
    if (!client.ok()) {
        std::fprintf(stderr, "%s\n", client.error().diagnostic_message.c_str());
        return 1;
    }
    const std::string out_dir = argv[2];
    const update::CancellationToken token;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto equals = arg.rfind('=');
        const std::string relative = arg.substr(0, equals);
        const auto size = std::strtoull(arg.c_str() + equals + 1, nullptr, 10);
        const auto url = update::resolve_artifact_url(client.value(), relative);
        const std::string path = out_dir + "/" + relative.substr(relative.rfind('/') + 1);
        const auto fd = posix::open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (!url.ok() || !fd.valid()) {
            std::fprintf(stderr, "cannot start %s\n", relative.c_str());
            return 1;
        }
        const auto result = update::download_artifact_range(client.value(), url.value(), std::nullopt, fd.get(), size, token);
        if (!result.ok() || result->bytes_written != size) {
            std::fprintf(stderr, "%s: %s\n", relative.c_str(),
                         result.ok() ? "short" : result.error().source_message.value_or("").c_str());
            return 1;
        }
    }
    return 0;
}
