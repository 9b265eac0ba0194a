// Replacing the launcher's executable, and starting it again.
#include "zorvek/selfupdate/executable_replacement.hpp"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "self_update_test_support.hpp"
#include "zorvek/testing/test_servers.hpp"

namespace zorvek::selfupdate {
namespace {

using testing::feed_json;
using testing::folder_names;
using testing::make_key;
using testing::read_file;
using testing::run_process;
using testing::sign_file;
using testing::TempFolder;
using testing::write_file;

using Names = std::vector<std::string>;

// The newer probe, a real executable for this machine, is accepted. Each case below alters one
// header field in a 4096-byte copy of its start, and the expected text shows which check that
// field reaches.
TEST(ElfCheck, OnlyAnExecutableForThisMachinePasses) {
    const std::string program = read_file(ZORVEK_PROBE_NEW);
    EXPECT_EQ(elf_executable_refusal(program), std::nullopt);

    auto with = [&](std::size_t offset, const void* bytes, std::size_t size) {
        std::string edited = program.substr(0, 4096);
        std::memcpy(edited.data() + offset, bytes, size);
        return edited;
    };
    // Values from elf.h that each make one field differ from the probe's. The test expects
    // EM_RISCV not to be the build machine's processor.
    const std::uint8_t class32 = ELFCLASS32;
    const std::uint8_t big_endian = ELFDATA2MSB;
    const std::uint16_t relocatable = ET_REL;
    const std::uint16_t other_machine = EM_RISCV;
    struct Case {
        const char* what;
        std::string bytes;
        const char* refusal;
    };
    // The cut header keeps the magic but has 40 bytes, fewer than the 64 of an Elf64_Ehdr, and is
    // refused like the script.
    const Case cases[] = {
        {"a script", "#!/bin/sh\necho hi\n", "the downloaded file is not an ELF executable"},
        {"a cut header", program.substr(0, 40), "the downloaded file is not an ELF executable"},
        {"32-bit", with(EI_CLASS, &class32, 1), "the downloaded file is not a 64-bit little-endian ELF file"},
        {"big-endian", with(EI_DATA, &big_endian, 1), "the downloaded file is not a 64-bit little-endian ELF file"},
        {"an object file", with(offsetof(Elf64_Ehdr, e_type), &relocatable, 2),
         "the downloaded ELF file is not an executable"},
        {"another processor", with(offsetof(Elf64_Ehdr, e_machine), &other_machine, 2),
         "the downloaded executable is for another processor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(elf_executable_refusal(c.bytes), std::optional<std::string>(c.refusal));
    }
}

// A regular file in a writable folder is accepted, a folder is refused as not a regular file, and
// a missing path yields an inspection failure.
TEST(Replacement, WhoMayReplaceTheLauncher) {
    TempFolder folder;
    const auto launcher = folder / "zorvek-launcher";
    write_file(launcher, "x");
    EXPECT_EQ(replacement_refusal(launcher), std::nullopt);
    EXPECT_EQ(replacement_refusal(folder.path()),
              "the launcher at " + folder.path().string() + " is not a regular file, so it cannot be replaced");
    EXPECT_TRUE(replacement_refusal(folder / "missing")->starts_with("cannot inspect the launcher at "));

    // A launcher in a folder this user may not write to, like one the package manager installed. The
    // administrator may write anywhere, so as root the check runs in a child that became another user.
    ::chmod(folder.path().c_str(), 0755);
    ::chmod(launcher.c_str(), 0755);
    // The child sends its refusal text through the pipe and its outcome through its exit code: 3
    // when it could not give up its rights, 4 when the write was short.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        // As root, the child switches to group and user 65534, which do not own the root-made 0755
        // folder and so cannot write to it. Otherwise the folder itself is made read-only.
        if (::geteuid() == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                _exit(3);
            }
        } else if (::chmod(folder.path().c_str(), 0555) != 0) {
            _exit(3);
        }
        // value_or turns an unexpected acceptance into visible text in the final comparison.
        const std::string refusal = replacement_refusal(launcher).value_or("(none)");
        const bool written = ::write(channel[1], refusal.data(), refusal.size()) == static_cast<ssize_t>(refusal.size());
        _exit(written ? 0 : 4);
    }
    ::close(channel[1]);
    std::string refusal;
    char buffer[512];
    // The read ends at end of file once the child exits. This works only because the parent closed
    // its own write end first; otherwise the loop would block.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        refusal.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(folder.path().c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(refusal, "the launcher at " + launcher.string() +
                           " cannot be replaced by this user; the system's package manager updates it");
}

// The staged file is a hidden sibling of the launcher. Installing non-ELF content fails, and
// leaving the scope removes the staged file with the launcher's bytes unchanged.
TEST(Replacement, StagedFileIsRemovedUnlessInstalled) {
    TempFolder folder;
    const auto launcher = folder / "zorvek-launcher";
    std::filesystem::copy_file(ZORVEK_PROBE_OLD, launcher);
    const std::string old_bytes = read_file(launcher);
    {
        auto staged = StagedExecutable::create(launcher);
        ASSERT_TRUE(staged.ok()) << staged.error();
        EXPECT_EQ(staged.value().path().parent_path(), folder.path());
        EXPECT_TRUE(staged.value().path().filename().string().starts_with(".zorvek-launcher.update-"));
        ASSERT_TRUE(staged.value().append("#!/bin/sh\nexit 0\n").ok());
        // While staging, the folder holds the launcher and the staged file.
        EXPECT_EQ(folder_names(folder.path()).size(), 2u);
        auto installed = staged.value().install();
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error(), "the downloaded file is not an ELF executable");
    }
    EXPECT_EQ(folder_names(folder.path()), Names{"zorvek-launcher"});
    EXPECT_EQ(read_file(launcher), old_bytes);

    // A launcher file that went away meanwhile: nothing is renamed in its place.
    {
        auto staged = StagedExecutable::create(launcher);
        ASSERT_TRUE(staged.ok());
        ASSERT_TRUE(staged.value().append(read_file(ZORVEK_PROBE_NEW)).ok());
        // With the launcher gone, install fails even for a valid executable. The empty folder
        // afterwards shows the staged file was neither renamed into place nor left behind.
        std::filesystem::remove(launcher);
        EXPECT_FALSE(staged.value().install().ok());
    }
    EXPECT_TRUE(folder_names(folder.path()).empty());
}

// The older probe, copied into a folder of its own, updates itself from a feed to the newer one and
// starts it with its own command line; the restarted copy reports the new version.
TEST(Restart, UpdatedCopyStartsAgainAsTheNewVersion) {
    TempFolder keys;
    TempFolder site;
    TempFolder install;
    const auto key = make_key(keys.path());
    std::filesystem::create_directories(site / "launcher");
    const auto payload = site / "launcher" / "zorvek-launcher-0.2.0";
    std::filesystem::copy_file(ZORVEK_PROBE_NEW, payload);
    // The feed is written after the server starts because its payload URL embeds the server's
    // address.
    zorvek::testing::NginxServer server(site.path());
    write_file(site / "launcher" / "release.json",
               feed_json("0.2.0", "linux-x86_64", server.url("launcher/zorvek-launcher-0.2.0"), sign_file(key, payload)));
    const auto launcher = install / "zorvek-launcher";
    std::filesystem::copy_file(ZORVEK_PROBE_OLD, launcher);

    ::setenv(kUpdaterPublicKeyVariable, key.public_text().c_str(), 1);
    ::setenv(kUpdaterEndpointVariable, server.url("launcher/release.json").c_str(), 1);
    // The restarted copy writes to the same output, so this returns once both have ended.
    const auto run = run_process({launcher.string(), "--alpha", "two words"});
    ::unsetenv(kUpdaterPublicKeyVariable);
    ::unsetenv(kUpdaterEndpointVariable);
    EXPECT_EQ(run.exit_code, 0) << run.err;

    // Progress lines are dropped because their count is not fixed from run to run.
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        if (line.find(" progress ") == std::string::npos) {
            lines.push_back(line);
        }
    }
    const std::string installed = R"({"state":"installed","currentVersion":"0.1.3","availableVersion":null,)"
                                  R"("notes":null,"pubDate":null,"downloadUrl":null,)"
                                  R"("message":"Atualizacao instalada. O launcher sera reiniciado.","updateAvailable":false})";
    // Seven lines are expected: the old copy's start, three status events and its result, then the
    // new copy's start with the same arguments and its refusal, since its version equals the
    // feed's 0.2.0.
    ASSERT_EQ(lines.size(), 7u) << run.out << run.err;
    EXPECT_EQ(lines[0], R"(0.1.3 start ["--alpha","two words"])");
    EXPECT_TRUE(lines[1].starts_with(R"(0.1.3 status {"state":"downloading")")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with(R"(0.1.3 status {"state":"installing")")) << lines[2];
    EXPECT_EQ(lines[3], "0.1.3 status " + installed);
    EXPECT_EQ(lines[4], "0.1.3 result " + installed);
    EXPECT_EQ(lines[5], R"(0.2.0 start ["--alpha","two words"])");
    EXPECT_EQ(lines[6], "0.2.0 error SELF_UPDATE_NOT_AVAILABLE: Launcher atualizado.");
    // The launcher now holds the payload's bytes, and no staged file is left beside it.
    EXPECT_EQ(read_file(launcher), read_file(payload));
    EXPECT_EQ(folder_names(install.path()), Names{"zorvek-launcher"});
}

}  // namespace
}  // namespace zorvek::selfupdate
