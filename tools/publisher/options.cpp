#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "publisher.hpp"

namespace zorvek::publisher {

const std::string* Options::find(const std::string& name) const {
    const auto it = named.find(name);
    return it == named.end() ? nullptr : &it->second;
}

zorvek::Result<Options, std::string> parse_options(const std::vector<std::string>& args,
                                                   const std::vector<std::string>& allowed) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            options.positional.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            return zorvek::fail("unknown option " + arg);
        }
        if (i + 1 == args.size()) {
            return zorvek::fail("option " + arg + " needs a value");
        }
        if (!options.named.emplace(name, args[++i]).second) {
            return zorvek::fail("option " + arg + " given twice");
        }
    }
    return options;
}

zorvek::Result<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return zorvek::fail("cannot read " + path.string() + ": " + std::system_category().message(errno));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error_number = errno;
            ::close(fd);
            return zorvek::fail("cannot read " + path.string() + ": " + std::system_category().message(error_number));
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

}  // namespace zorvek::publisher
