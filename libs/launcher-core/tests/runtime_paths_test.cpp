/*
 * Tests how the launcher finds and lays out its runtime folder: text-only path normalization and
 * containment, the folder layout built from a root, the choice of root from application-data
 * variables, ZORVEK_HOME or the source checkout, folder creation on disk, and resolution of
 * game-relative paths. Containment is judged on normalized text, whole component by whole
 * component. create_runtime_directories works through the layout in a fixed order and stops at the
 * first folder that fails, which several tests pin by checking which folders exist afterwards.
 * Errors are RuntimePathError values checked by kind or through format_runtime_path_error.
 */
#include "zorvek/core/runtime_paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "zorvek/testing/temp_folder.hpp"

namespace zorvek::core {
namespace {

namespace fs = std::filesystem;
using zorvek::testing::TempFolder;

TEST(NormalizePathLexically, ResolvesDotsAndSeparatorsByTextAlone) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // A ".." at the root is dropped ("/../x" gives "/x"), and on a relative path a ".." with
    // nothing left to remove is dropped too; "." or ".." alone gives the empty path. Trace
    // "a/b/../../../c/d/..": a and b are pushed and popped, the third ".." has nothing to pop, c
    // and d are pushed and d popped, leaving "c". "/ab/../a/b/../c" checks that ".." removes the
    // whole "ab".
    const Case cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"/../x", "/x"},
        {"/a/b/../../..", "/"},
        {"a/../../b", "b"},
        {"../a", "a"},
        {"./a", "a"},
        {"a/b/..", "a"},
        {"/a//b", "/a/b"},
        {"//a///b/", "/a/b"},
        {"/a/b/.", "/a/b"},
        {"/", "/"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"/srv/zorvek data/./game", "/srv/zorvek data/game"},
        {"/a\\b/../c", "/c"},  // a backslash is an ordinary byte of a name
        {"/a/b/../../c/../d", "/d"},
        {"a/b/../../../c/d/..", "c"},
        {"/ab/../a/b/../c", "/a/c"},
        {"/a/bb/c/../../x", "/a/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_path_lexically(c.input).native(), c.expected) << "input: " << c.input;
    }
}

TEST(NormalizePathLexically, DoesNotFollowLinks) {
    TempFolder temp;
    fs::create_directories(temp / "real/deep");
    fs::create_directory_symlink(temp / "real/deep", temp / "link");
    // Through the file system, link/.. is real/; by text it is the temp folder itself.
    EXPECT_EQ(normalize_path_lexically(temp / "link/../x"), temp / "x");
}

TEST(PathIsWithin, ComparesWholeComponentsCaseSensitively) {
    struct Case {
        const char* path;
        const char* base;
        bool expected;
    };
    // "/root/gamex" is not under "/root/game" though it shares the text prefix, case must match,
    // an absolute path is never under a relative base or the reverse, and "/" contains every
    // absolute path.
    const Case cases[] = {
        {"/root/game", "/root", true},
        {"/root", "/root", true},
        {"/root//game/", "/root/game", true},
        {"/root/./game/x", "/root/game", true},
        {"/Root/game", "/root", false},
        {"/root/gamex", "/root/game", false},
        {"/root", "/root/game", false},
        {"/rootx", "/root", false},
        {"root/game", "/root", false},
        {"/root/game", "root", false},
        {"/anything", "/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_is_within(c.path, c.base), c.expected) << c.path << " under " << c.base;
    }
}

TEST(RuntimePathsFromRoot, BuildsTheLayoutUnderTheNormalizedRoot) {
    // The trailing "/." is removed before joining; staging and rollback sit inside game, downloads
    // inside cache, and database_path names a file inside database_dir.
    const auto paths = runtime_paths_from_root("/home/u/.local/share/ZorvekOnline/.");
    ASSERT_TRUE(paths.ok());
    const fs::path root = "/home/u/.local/share/ZorvekOnline";
    EXPECT_EQ(paths->root.native(), root.native());
    EXPECT_EQ(paths->launcher_dir.native(), "/home/u/.local/share/ZorvekOnline/launcher");
    EXPECT_EQ(paths->config_dir, root / "launcher/config");
    EXPECT_EQ(paths->cache_dir, root / "launcher/cache");
    EXPECT_EQ(paths->logs_dir, root / "launcher/logs");
    EXPECT_EQ(paths->temp_dir, root / "launcher/temp");
    EXPECT_EQ(paths->staging_dir, root / "game/.staging");
    EXPECT_EQ(paths->rollback_dir, root / "game/.rollback");
    EXPECT_EQ(paths->game_dir, root / "game");
    EXPECT_EQ(paths->downloads_dir, root / "launcher/cache/downloads");
    EXPECT_EQ(paths->diagnostics_dir, root / "launcher/diagnostics");
    EXPECT_EQ(paths->database_dir, root / "launcher/database");
    EXPECT_EQ(paths->database_path.native(), "/home/u/.local/share/ZorvekOnline/launcher/database/launcher.sqlite3");

    // The root "/" yields "/launcher", not "//launcher".
    const auto top = runtime_paths_from_root("/");
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(top->launcher_dir.native(), "/launcher");
}

TEST(RuntimePathsFromRoot, RefusesARootThatIsNotAbsolute) {
    // Empty and "." are reported as RelativeOverride, not EmptyOverride, and "~" is not expanded.
    for (const char* root : {"", ".", "relative/dir", "../up", "~/zorvek"}) {
        const auto paths = runtime_paths_from_root(root);
        ASSERT_FALSE(paths.ok()) << root;
        EXPECT_EQ(paths.error().kind, RuntimePathErrorKind::RelativeOverride) << root;
    }
}

TEST(RuntimePathError, HasFixedDisplayTexts) {
    // Of these kinds only CreateDirectory appends the error's path after a colon.
    EXPECT_EQ(format_runtime_path_error({RuntimePathErrorKind::EmptyOverride, {}}),
              "ZORVEK_HOME environment override cannot be empty");
    EXPECT_EQ(format_runtime_path_error({RuntimePathErrorKind::RelativeOverride, {}}),
              "ZORVEK_HOME environment override must be absolute");
    EXPECT_EQ(format_runtime_path_error({RuntimePathErrorKind::NoAppDataDirectory, {}}),
              "operating system application data directory is unavailable");
    EXPECT_EQ(format_runtime_path_error({RuntimePathErrorKind::EscapesRoot, {}}),
              "runtime path escapes the configured runtime root");
    EXPECT_EQ(format_runtime_path_error({RuntimePathErrorKind::CreateDirectory, "/srv/z/launcher"}),
              "failed to create runtime directory: /srv/z/launcher");
}

TEST(ProductionRoot, FollowsTheLocalApplicationDataFolders) {
    struct Case {
        AppDataEnvironment environment;
        std::optional<std::string> root;  // absent: the error below
        // Read only when root is absent.
        RuntimePathErrorKind error = RuntimePathErrorKind::NoAppDataDirectory;
    };
    // The sources are tried as local_app_data, then xdg_data_home, then home plus .local/share,
    // with ZorvekOnline appended. An empty or relative xdg_data_home is passed over for home, but
    // an empty local_app_data is refused as RelativeOverride; an empty home means no directory, a
    // relative one is RelativeOverride, and a trailing slash on home is normalized away.
    const Case cases[] = {
        {{"/data/local", "/xdg", "/home/u"}, "/data/local/ZorvekOnline"},
        {{std::nullopt, "/xdg", "/home/u"}, "/xdg/ZorvekOnline"},
        {{std::nullopt, std::nullopt, "/home/u"}, "/home/u/.local/share/ZorvekOnline"},
        {{std::nullopt, "", "/home/u"}, "/home/u/.local/share/ZorvekOnline"},
        {{std::nullopt, "xdg/relative", "/home/u/"}, "/home/u/.local/share/ZorvekOnline"},
        {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt, RuntimePathErrorKind::NoAppDataDirectory},
        {{std::nullopt, std::nullopt, ""}, std::nullopt, RuntimePathErrorKind::NoAppDataDirectory},
        {{"", "/xdg", "/home/u"}, std::nullopt, RuntimePathErrorKind::RelativeOverride},
        {{"relative", std::nullopt, std::nullopt}, std::nullopt, RuntimePathErrorKind::RelativeOverride},
        {{std::nullopt, std::nullopt, "home"}, std::nullopt, RuntimePathErrorKind::RelativeOverride},
    };
    for (const auto& c : cases) {
        const auto paths = runtime_paths_from_app_data(c.environment);
        // Absent values print as "-" so a failure shows which variables each case set.
        const std::string label = c.environment.local_app_data.value_or("-") + " " +
                                  c.environment.xdg_data_home.value_or("-") + " " + c.environment.home.value_or("-");
        if (c.root) {
            ASSERT_TRUE(paths.ok()) << label;
            EXPECT_EQ(paths->root.native(), *c.root) << label;
            EXPECT_EQ(paths->game_dir, fs::path(*c.root) / "game") << label;
        } else {
            ASSERT_FALSE(paths.ok()) << label;
            EXPECT_EQ(paths.error().kind, c.error) << label;
        }
    }
}

TEST(ProductionRoot, ZorvekHomeWinsWhenSetAndIsTrimmed) {
    const AppDataEnvironment environment{std::nullopt, std::nullopt, "/home/u"};
    // The override wins over the app-data variables and loses only its surrounding white space,
    // keeping the inner blank.
    const auto padded = runtime_paths_for_production(" \t/srv/zorvek home \n", environment);
    ASSERT_TRUE(padded.ok());
    EXPECT_EQ(padded->root.native(), "/srv/zorvek home");

    // Here a blank override is RelativeOverride, whereas the development rule below reports
    // EmptyOverride.
    for (const char* value : {"", "   ", "relative/dir"}) {
        const auto refused = runtime_paths_for_production(value, environment);
        ASSERT_FALSE(refused.ok()) << value;
        EXPECT_EQ(refused.error().kind, RuntimePathErrorKind::RelativeOverride) << value;
    }

    const auto fallback = runtime_paths_for_production(std::nullopt, environment);
    ASSERT_TRUE(fallback.ok());
    EXPECT_EQ(fallback->root.native(), "/home/u/.local/share/ZorvekOnline");
}

TEST(DevelopmentRoot, TrimsTheOverrideAndFallsBackToTheCheckout) {
    const fs::path repository = "/src/zorvek";
    // Without an override the runtime is local/runtime inside the given repository folder.
    EXPECT_EQ(runtime_root_from_override(repository, std::nullopt).value().native(), "/src/zorvek/local/runtime");
    EXPECT_EQ(runtime_root_from_override(repository, "  /opt/zorvek home\t\n").value().native(),
              "/opt/zorvek home");
    // U+3000 IDEOGRAPHIC SPACE and U+00A0 NO-BREAK SPACE are white space too.
    EXPECT_EQ(runtime_root_from_override(repository, "\u3000/opt/z\u00a0").value().native(), "/opt/z");

    const auto blank = runtime_root_from_override(repository, " \t\n ");
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error().kind, RuntimePathErrorKind::EmptyOverride);
    const auto relative = runtime_root_from_override(repository, "relative/dir");
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().kind, RuntimePathErrorKind::RelativeOverride);
}

// The one test that changes the process environment; each test runs in its own process under ctest.
TEST(DevelopmentRoot, ReadsZorvekHomeFromTheEnvironment) {
    // The value is copied before any setenv, since setenv may overwrite the buffer getenv
    // returned.
    const char* saved = std::getenv("ZORVEK_HOME");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    const fs::path repository = "/src/zorvek";

    ASSERT_EQ(::setenv("ZORVEK_HOME", "  /srv/dev-root ", 1), 0);
    EXPECT_EQ(runtime_root_for_development(repository).value().native(), "/srv/dev-root");
    ASSERT_EQ(::setenv("ZORVEK_HOME", "   ", 1), 0);
    EXPECT_EQ(runtime_root_for_development(repository).error().kind, RuntimePathErrorKind::EmptyOverride);
    // Not valid UTF-8: counts as no override.
    ASSERT_EQ(::setenv("ZORVEK_HOME", "/srv/\xff", 1), 0);
    EXPECT_EQ(runtime_root_for_development(repository).value().native(), "/src/zorvek/local/runtime");
    ASSERT_EQ(::unsetenv("ZORVEK_HOME"), 0);
    EXPECT_EQ(runtime_root_for_development(repository).value().native(), "/src/zorvek/local/runtime");

    // The value is restored only if one existed; otherwise the unsetenv above already left it
    // unset.
    if (previous) {
        ::setenv("ZORVEK_HOME", previous->c_str(), 1);
    }
}

TEST(DevelopmentRoot, TheCheckoutIsTheSourceTree) {
    // Requires the library's own source file to be found under the returned folder.
    EXPECT_TRUE(fs::is_regular_file(source_checkout_root() / "libs/launcher-core/src/runtime_paths.cpp"));
}

TEST(CreateRuntimeDirectories, CreatesTheElevenFoldersAndCanRepeat) {
    TempFolder temp;
    const auto paths = runtime_paths_from_root(temp / "nested/root");
    ASSERT_TRUE(paths.ok());
    ASSERT_TRUE(create_runtime_directories(*paths).ok());
    // These are all eleven layout folders; database_path is a file and must not be created, and
    // repeating the call on existing folders must succeed.
    for (const fs::path* folder :
         {&paths->launcher_dir, &paths->config_dir, &paths->cache_dir, &paths->logs_dir, &paths->temp_dir,
          &paths->staging_dir, &paths->rollback_dir, &paths->game_dir, &paths->downloads_dir,
          &paths->diagnostics_dir, &paths->database_dir}) {
        EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
    }
    EXPECT_FALSE(fs::exists(paths->database_path));
    EXPECT_TRUE(create_runtime_directories(*paths).ok());
}

TEST(CreateRuntimeDirectories, StopsAtAFileWhereTheLauncherFolderBelongs) {
    TempFolder temp;
    const auto paths = runtime_paths_from_root(temp.path());
    ASSERT_TRUE(paths.ok());
    // A file at launcher_dir makes creation fail naming it, leaves its contents alone, and stops
    // before game_dir.
    zorvek::testing::write_file(paths->launcher_dir, "not a folder");

    const auto created = create_runtime_directories(*paths);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, RuntimePathErrorKind::CreateDirectory);
    EXPECT_EQ(format_runtime_path_error(created.error()),
              "failed to create runtime directory: " + paths->launcher_dir.string());
    EXPECT_FALSE(fs::exists(paths->game_dir));
    EXPECT_EQ(zorvek::testing::read_file(paths->launcher_dir), "not a folder");
}

TEST(CreateRuntimeDirectories, ReportsTheFirstFolderThatFails) {
    TempFolder temp;
    const auto paths = runtime_paths_from_root(temp.path());
    ASSERT_TRUE(paths.ok());
    fs::create_directories(paths->launcher_dir);
    // game is a file, so launcher folders can still be made but nothing inside game can.
    zorvek::testing::write_file(paths->game_dir, "blocks game and its subfolders");

    const auto created = create_runtime_directories(*paths);
    ASSERT_FALSE(created.ok());
    // staging_dir comes before game_dir, and fails first because game is a file.
    EXPECT_EQ(created.error().path, paths->staging_dir.string());
    // temp_dir precedes staging_dir in the creation order and is made; downloads_dir follows it
    // and is never reached.
    EXPECT_TRUE(fs::is_directory(paths->temp_dir));
    EXPECT_FALSE(fs::exists(paths->downloads_dir));
}

// A folder of the layout that is a link would carry the store or the game wherever it points: it is
// refused by name, and nothing is made through it (also when the link dangles).
TEST(CreateRuntimeDirectories, RefusesAFolderThatIsALinkAndCreatesNothingThroughIt) {
    struct Case {
        const char* linked;  // relative to the root
        bool dangling;
    };
    // Links are placed at several layout folders at different depths, some dangling, each in a
    // fresh temporary folder.
    for (const Case c : {Case{"launcher", false}, Case{"launcher", true}, Case{"launcher/database", false},
                         Case{"launcher/cache", false}, Case{"game", false}, Case{"game/.staging", true}}) {
        SCOPED_TRACE(std::string(c.linked) + (c.dangling ? " (dangling)" : ""));
        TempFolder temp;
        const auto paths = runtime_paths_from_root(temp / "root");
        ASSERT_TRUE(paths.ok());
        const fs::path outside = temp / "outside";
        if (!c.dangling) {
            fs::create_directories(outside);
        }
        const fs::path link = paths->root / c.linked;
        // The link's parent must exist first; for "launcher/database" this makes a real launcher
        // folder, so the refusal comes from the deeper link.
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(outside, link);

        const auto created = create_runtime_directories(*paths);
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().kind, RuntimePathErrorKind::LinkedDirectory);
        EXPECT_EQ(format_runtime_path_error(created.error()), "runtime directory is a symbolic link: " + link.string());
        // A dangling target must still not exist and a live one must stay empty, so nothing was
        // made through the link.
        if (c.dangling) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
        } else {
            EXPECT_TRUE(fs::is_empty(outside));
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// The root is the user's choice and may itself be reached through a link.
TEST(CreateRuntimeDirectories, TheRootMayBeALink) {
    // Only folders below the root are checked for links, so the layout is made inside the folder
    // the root links to.
    TempFolder temp;
    fs::create_directories(temp / "real");
    fs::create_directory_symlink(temp / "real", temp / "root");
    const auto paths = runtime_paths_from_root(temp / "root");
    ASSERT_TRUE(paths.ok());
    ASSERT_TRUE(create_runtime_directories(*paths).ok());
    EXPECT_TRUE(fs::is_directory(temp / "real/launcher/database"));
}

TEST(CreateRuntimeDirectories, RefusesAFolderOutsideTheRoot) {
    TempFolder temp;
    auto paths = runtime_paths_from_root(temp / "root").value();
    // This path normalizes to a sibling of the root, outside it.
    paths.logs_dir = paths.root / "../elsewhere";
    const auto created = create_runtime_directories(paths);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind, RuntimePathErrorKind::EscapesRoot);
    EXPECT_FALSE(fs::exists(temp / "elsewhere"));
    EXPECT_TRUE(fs::is_directory(paths.cache_dir));  // made before the refused one
}

TEST(ResolveManagedGamePath, JoinsUnderTheGameFolder) {
    const auto paths = runtime_paths_from_root("/srv/z").value();
    // Only the work folders directly under game are reserved, by whole component, so ".stagingx"
    // and "data/.staging/x" are accepted.
    EXPECT_EQ(resolve_managed_game_path(paths, "bin/game").value().native(), "/srv/z/game/bin/game");
    EXPECT_EQ(resolve_managed_game_path(paths, "data/.staging/x").value().native(), "/srv/z/game/data/.staging/x");
    EXPECT_EQ(resolve_managed_game_path(paths, ".stagingx/a").value().native(), "/srv/z/game/.stagingx/a");
    // Returned as joined, not normalized.
    EXPECT_EQ(resolve_managed_game_path(paths, "a/./b").value().native(), "/srv/z/game/a/./b");
}

TEST(ResolveManagedGamePath, RefusesEscapesAndTheWorkFolders) {
    const auto paths = runtime_paths_from_root("/srv/z").value();
    // Refusals are judged after normalization: "a/../../game/.rollback/x" becomes
    // "/srv/z/game/.rollback/x", inside game but in the rollback folder, so it is refused like
    // ".rollback/x"; absolute inputs and ".staging" itself are refused too.
    for (const char* relative : {"/etc/passwd", "/srv/zz/game/x", "../../outside", "../../z2/game/x", ".staging",
                                 ".staging/x", ".rollback/x", "./.rollback/bin/game", "a/../.staging/x",
                                 "a/../../game/.rollback/x"}) {
        const auto resolved = resolve_managed_game_path(paths, relative);
        ASSERT_FALSE(resolved.ok()) << relative;
        EXPECT_EQ(resolved.error().kind, RuntimePathErrorKind::EscapesRoot) << relative;
    }
}

}  // namespace
}  // namespace zorvek::core
