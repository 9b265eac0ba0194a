/*
 * Gathers and writes the test game's start report: what the process inherited (working directory,
 * the targets of descriptors 0 to 2, other open descriptors, environment names) and what it found
 * in its launch-context file. main fills a StartReport with observe_process before opening
 * anything of its own. It then adds observe_launch_context when asked, and calls write_report,
 * which turns the report into pretty JSON with report_json. Text from the system goes through
 * utf8_lossy so that the JSON holds valid strings.
 */
#include "start_report.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "zorvek/common/file_read.hpp"
#include "zorvek/common/posix_file.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/json/writer.hpp"

namespace zorvek::test_game {

namespace fs = std::filesystem;

namespace {

// readlink writes no terminating NUL, so the string is cut to the length it returns. Any failure,
// such as a descriptor that is not open, is reported as "closed".
std::string link_target(const std::string& link) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) {
        return "closed";
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::optional<FileFacts> facts_of(const fs::path& path) {
    struct stat status {};
    // lstat describes a symlink itself, not what it points to.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // Masking with 07777 drops the file type and keeps the permission, setuid, setgid and sticky
    // bits. For example, a regular file with mode 0100600 gives 0600.
    return FileFacts{static_cast<mode_t>(status.st_mode & 07777), status.st_uid};
}

std::string octal_mode(mode_t mode) {
    char text[8];
    // The mode is always four octal digits; for example, 0600 gives "0600" and 0755 gives "0755".
    // The largest value, 07777, gives "7777", which fits in eight bytes with its NUL.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// A missing file is written as JSON null. Otherwise it is written as an object of mode and
// owner_uid.
void write_facts(json::Writer& writer, const std::optional<FileFacts>& facts) {
    if (!facts) {
        writer.null();
        return;
    }
    writer.begin_object();
    writer.key("mode");
    writer.string(octal_mode(facts->mode));
    writer.key("owner_uid");
    writer.u64(facts->owner);
    writer.end_object();
}

}  // namespace

void observe_process(StartReport& report) {
    std::error_code error;
    // The error_code overload gives an empty path on failure instead of throwing.
    report.working_directory = utf8_lossy(fs::current_path(error).native());
    // There are always three entries, one each for descriptors 0, 1 and 2.
    for (int fd = 0; fd <= 2; ++fd) {
        report.standard_streams.push_back(utf8_lossy(link_target("/proc/self/fd/" + std::to_string(fd))));
    }
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) {
        return;
    }
    // The descriptor used to read /proc/self/fd is itself listed there, so it is left out here.
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Entries "." and "..", which hold no digits, are skipped because the parse leaves end at
        // the start of the name. Descriptors 0 to 2 are skipped because they are already in
        // standard_streams.
        if (end != entry->d_name && *end == '\0' && fd > 2 && fd != own) {
            report.open_descriptors.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(listing);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        // An entry with no '=' makes find return npos, and the whole entry is then kept as the
        // name.
        report.environment_names.push_back(utf8_lossy(std::string(variable.substr(0, variable.find('=')))));
    }
}

LaunchContextFacts observe_launch_context(const fs::path& path) {
    LaunchContextFacts facts;
    facts.path = utf8_lossy(path.native());
    auto bytes = read_whole_file(path);
    if (bytes.ok()) {
        facts.bytes = std::move(bytes).value();
    } else {
        facts.error = bytes.error().message;
    }
    // The file facts are gathered even when reading failed, so a report shows why, for example a
    // mode of 0000. A bare file name has an empty parent, so lstat fails and the directory facts
    // are null.
    facts.file = facts_of(path);
    facts.directory = facts_of(path.parent_path());
    return facts;
}

std::string report_json(const StartReport& report) {
    std::string out;
    json::Writer writer(out, json::Layout::Pretty);
    writer.begin_object();
    writer.key("arguments");
    writer.begin_array();
    for (const std::string& argument : report.arguments) {
        // The arguments are made valid UTF-8 here, while the other texts were already converted
        // when they were observed.
        writer.string(utf8_lossy(argument));
    }
    writer.end_array();
    writer.key("working_directory");
    writer.string(report.working_directory);
    writer.key("standard_streams");
    writer.begin_array();
    for (const std::string& stream : report.standard_streams) {
        writer.string(stream);
    }
    writer.end_array();
    writer.key("open_descriptors");
    writer.begin_array();
    for (const int fd : report.open_descriptors) {
        writer.i64(fd);
    }
    writer.end_array();
    writer.key("environment_names");
    writer.begin_array();
    for (const std::string& name : report.environment_names) {
        writer.string(name);
    }
    writer.end_array();
    writer.key("launch_context");
    if (!report.launch_context) {
        writer.null();
    } else {
        const LaunchContextFacts& context = *report.launch_context;
        writer.begin_object();
        writer.key("path");
        writer.string(context.path);
        writer.key("bytes");
        writer.string_or_null(context.bytes ? std::optional<std::string>(utf8_lossy(*context.bytes)) : std::nullopt);
        writer.key("error");
        writer.string_or_null(context.error);
        writer.key("file");
        write_facts(writer, context.file);
        writer.key("directory");
        write_facts(writer, context.directory);
        writer.end_object();
    }
    writer.end_object();
    out.push_back('\n');
    return out;
}

bool write_report(const fs::path& path, const StartReport& report) {
    // The report is written beside its final path and then renamed into place. A reader that waits
    // for the path to exist, like wait_for_file, therefore never sees a half-written report.
    const fs::path temporary = path.native() + ".tmp";
    const std::string text = report_json(report);
    posix::UniqueFd fd = posix::open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!fd.valid() || !posix::write_all(fd.get(), text).ok() || fd.close() != 0) {
        return false;
    }
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace zorvek::test_game
