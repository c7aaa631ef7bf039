/*
 * Checks the code that measures and clears the port's cache, makes its desktop shortcut and opens
 * its folders. The text builders (human_size, shortcut_script, desktop_entry) are compared with
 * exact strings, and whatever touches the disk works in a TempDir. Tests that look up the desktop
 * folder first point HOME and XDG_CONFIG_HOME into that directory with ScopedEnv. Desktop entries
 * are checked a second time by parsing them back: entry_keys splits the lines and read_exec undoes
 * the escaping. The open_folder tests mostly pass record_show, which appends to the shared list
 * `shown`, so a test clears that list before counting calls.
 */
#include "core/folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "fixtures/scoped_env.hpp"
#include "fixtures/system.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/platform.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace trvs {
namespace {

using test::TempDir;
using test::write_bytes;

using test::ScopedEnv;

// 64-bit on purpose: 5 * GiB is already 5368709120, which no longer fits in 32 bits.
constexpr std::uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB;

// KB shows no decimals, MB and GB show one, and a tie goes to the even last digit. The unit is
// chosen before rounding, so MiB - 1 stays "1024 KB" instead of becoming "1.0 MB".
TEST(HumanSize, UnitsAndRoundingHalvesToEven) {
  // The rows near 2^63 need integer arithmetic. 2^63 / GiB is 8589934592 and 2^28 / GiB is 0.25, a
  // tie that goes to .2; one byte more must give .3. A double cannot hold that extra byte, so it
  // would see the tie again and print .2.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "2 KB"},  // 1.5: up to the even 2
      {2559, "2 KB"},
      {2560, "2 KB"},  // 2.5: down to the even 2
      {2561, "3 KB"},
      {3584, "4 KB"},  // 3.5: up to the even 4
      {MiB - 1, "1024 KB"},
      {MiB, "1.0 MB"},
      {MiB + MiB / 4 - 1, "1.2 MB"},
      {MiB + MiB / 4, "1.2 MB"},  // 1.25: down to the even 1.2
      {MiB + MiB / 4 + 1, "1.3 MB"},
      {MiB + 3 * MiB / 4, "1.8 MB"},  // 1.75: up to the even 1.8
      {1000 * MiB, "1000.0 MB"},
      {GiB - 1, "1024.0 MB"},
      {GiB, "1.0 GB"},
      {GiB + GiB / 2, "1.5 GB"},
      {2 * GiB + GiB / 4, "2.2 GB"},
      {5 * GiB * KiB, "5120.0 GB"},
      {5 * GiB * MiB, "5242880.0 GB"},  // no unit above GB
      // Past 2^53 a double has lost the last bytes; these sit on and just past an exact half.
      {(std::uint64_t{1} << 63) + (std::uint64_t{1} << 28), "8589934592.2 GB"},
      {(std::uint64_t{1} << 63) + (std::uint64_t{1} << 28) + 1, "8589934592.3 GB"},
      {(std::uint64_t{1} << 63) + 3 * (std::uint64_t{1} << 28), "8589934592.8 GB"},
      {std::numeric_limits<std::uint64_t>::max(), "17179869184.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

// The order of the two paths is part of the contract: index 0 is user/out and index 1 the shader
// cache, and callers pick them by index.
TEST(CachePaths, ImageThenShaderCache) {
  const Startup s = make_startup("/games/port", nullptr);
  const auto paths = cache_paths(s);
  EXPECT_EQ(paths[0], fs::path("/games/port/user/out"));
  EXPECT_EQ(paths[1], fs::path("/games/port/user/ps4/cache"));
  // Called without an argument, cache_paths takes its folders from the global startup().
  EXPECT_EQ(cache_paths()[1], startup().PS4_DIR / "cache");
}

// Each file's size fills its own decimal place, so a wrong total shows which depth was lost: 10 +
// 200 + 3000 + 0 + 4 = 3214, and from a/b down 200 + 3000 = 3200.
TEST(FolderSize, AddsFilesAtEveryDepth) {
  TempDir dir;
  write_bytes(dir / "a/one", std::string(10, 'x'));
  write_bytes(dir / "a/b/two", std::string(200, 'x'));
  write_bytes(dir / "a/b/c/d/three", std::string(3000, 'x'));
  write_bytes(dir / "a/empty", "");
  // Folders without files must add nothing, so the size some file systems report for a directory
  // itself may not be counted.
  fs::create_directories(dir / "a/b/nothing/here");
  write_bytes(dir / "top", std::string(4, 'x'));
  EXPECT_EQ(folder_size(dir.path()), 3214u);
  EXPECT_EQ(folder_size(dir / "a/b"), 3200u);
  EXPECT_EQ(folder_size(dir / "a/b/nothing"), 0u);
}

// A path that cannot be measured gives 0 instead of an exception, so callers can add up cache
// folders that do not exist yet. The plain file holds 5 bytes and still gives 0, because only
// folders are measured.
TEST(FolderSize, MissingOrNotAFolderGivesZero) {
  TempDir dir;
  write_bytes(dir / "file", "12345");
  EXPECT_EQ(folder_size(dir / "missing"), 0u);
  EXPECT_EQ(folder_size(dir / "missing/deeper"), 0u);
  EXPECT_EQ(folder_size(dir / "file"), 0u);
  EXPECT_EQ(folder_size(fs::path()), 0u);
}

TEST(FolderSize, LinksAreNotFollowed) {
  TempDir dir;
  // Where links cannot be created there is nothing to test, so the reason is reported as a skip
  // instead of a failure.
  if (auto why = test::links_unavailable(dir.path())) GTEST_SKIP() << *why;
  write_bytes(dir / "outside/big", std::string(100000, 'x'));
  write_bytes(dir / "outside/deep/more", std::string(50000, 'x'));
  write_bytes(dir / "cache/own", std::string(7, 'x'));
  fs::create_directory_symlink(dir / "outside", dir / "cache/folder_link");
  fs::create_symlink(dir / "outside/big", dir / "cache/file_link");
  fs::create_symlink(dir / "nowhere", dir / "cache/dangling");
  // This link points at the folder that contains it, so a walk that followed links would keep
  // descending into the same files.
  fs::create_directory_symlink(dir / "cache", dir / "cache/loop");
  // Only cache/own counts. Following folder_link or file_link would add 50000 or 100000 bytes that
  // clearing the cache does not free.
  EXPECT_EQ(folder_size(dir / "cache"), 7u);

  // The folder asked for may itself be a link (a cache moved to another disk): it is measured.
  fs::create_directory_symlink(dir / "outside", dir / "moved");
  // 100000 + 50000: the rule against following links applies to what is found inside, not to the
  // starting path.
  EXPECT_EQ(folder_size(dir / "moved"), 150000u);
}

TEST(FolderSize, UnlistableFolderAddsNothing) {
  if (platform::WINDOWS) GTEST_SKIP() << "Windows lists a folder whatever its modes say";
  if (test::permissions_ignored()) GTEST_SKIP() << "root lists every folder";
  TempDir dir;
  write_bytes(dir / "open/file", std::string(5, 'x'));
  write_bytes(dir / "locked/hidden", std::string(1000, 'x'));
  write_bytes(dir / "locked/inner/hidden", std::string(1000, 'x'));
  // Without read and search permission neither the 1000 bytes directly inside nor the 1000 in
  // `inner` can be reached, so the total falls to the 5 bytes of open/file. The walk has to pass
  // over the folder and carry on, not throw.
  fs::permissions(dir / "locked", fs::perms::none);
  EXPECT_EQ(folder_size(dir.path()), 5u);
  EXPECT_EQ(folder_size(dir / "locked"), 0u);
  // The contents of a locked folder cannot be listed or deleted, so access is given back before
  // the temporary directory goes away.
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

// The script ends with a bare `$l`, which makes PowerShell print the path of the link it saved.
// shortcut_result reads that printed path, so the last statement and the UTF-8 output encoding at
// the start have to stay.
TEST(ShortcutScript, ExactTextWithQuotesDoubledAndOptionalIcon) {
  // This part is the same for every target. `$false` asks for UTF-8 without a byte order mark,
  // which would otherwise be able to end up in front of the printed path.
  const std::string head =
      "[Console]::OutputEncoding=New-Object System.Text.UTF8Encoding $false;"
      "$d=[Environment]::GetFolderPath('Desktop');"
      "$l=Join-Path $d 'Tarvos Rift (play).lnk';"
      "$s=(New-Object -ComObject WScript.Shell).CreateShortcut($l);";
  EXPECT_EQ(shortcut_script("C:\\Games\\Tarvos Rift\\Tarvos Rift.exe", "C:\\Games\\Tarvos Rift",
                            fs::path("C:\\Games\\Tarvos Rift\\launcher\\trvs.ico")),
            head +
                "$s.TargetPath='C:\\Games\\Tarvos Rift\\Tarvos Rift.exe';"
                "$s.Arguments='--play';"
                "$s.WorkingDirectory='C:\\Games\\Tarvos Rift';"
                "$s.IconLocation='C:\\Games\\Tarvos Rift\\launcher\\trvs.ico';"
                "$s.Save();$l");
  // In a single-quoted PowerShell string two quotes stand for one. Left single, the quote in
  // O'Neil would end the string and the rest of the path would be parsed as script. With no icon
  // the whole IconLocation statement is left out, not set to an empty value.
  EXPECT_EQ(shortcut_script("D:\\O'Neil's\\Tarvos Rift.exe", "D:\\O'Neil's", std::nullopt),
            head +
                "$s.TargetPath='D:\\O''Neil''s\\Tarvos Rift.exe';"
                "$s.Arguments='--play';"
                "$s.WorkingDirectory='D:\\O''Neil''s';"
                "$s.Save();$l");
  // A path made of one quote becomes four: the pair that encloses the string and the doubled quote
  // between them.
  EXPECT_NE(shortcut_script("x", "y", fs::path("'")).find("$s.WorkingDirectory='y';$s.IconLocation='''';$s.Save();$l"),
            std::string::npos);
  // PowerShell ends a single-quoted string at any of ‘ ’ ‚ ‛ too; other letters stay as they are.
  // (The path from UTF-8: a narrow literal would be read in the system's code page on Windows.)
  EXPECT_NE(shortcut_script("x", text_path("E:\\Rock ’n’ Roll‘s ‚x‛ «ñ»"), std::nullopt)
                .find("$s.WorkingDirectory='E:\\Rock ’’n’’ Roll‘‘s ‚‚x‛‛ «ñ»';"),
            std::string::npos);
}

// Success needs both exit code 0 and output that is not blank; text on the error stream does not
// spoil it. In any other case an IoError carries the last error line that is not blank, trimmed,
// or "PowerShell failed" when there is none.
TEST(ShortcutResult, PathOrTheLastErrorLine) {
  struct Case {
    platform::Captured run;
    std::optional<std::string> path;  // nothing: fails with `error`
    std::string error;
  };
  // In the third row the last two error lines are blank, so the search goes back to "  Access is
  // denied.  " and trims it. The fourth row prints a path but exits with 1, so the path is
  // ignored. The fifth exits with 0 but prints only blanks, which also counts as failure.
  const Case cases[] = {
      {{0, "  C:\\Users\\Ana\\Desktop\\Tarvos Rift (play).lnk\r\n", ""},
       "C:\\Users\\Ana\\Desktop\\Tarvos Rift (play).lnk", ""},
      {{0, "C:\\D\\x.lnk", "a warning\r\n"}, "C:\\D\\x.lnk", ""},
      {{1, "", "Exception calling \"Save\"\r\n  Access is denied.  \r\n\r\n   \r\n"}, std::nullopt,
       "Access is denied."},
      {{1, "C:\\D\\x.lnk\r\n", "only line"}, std::nullopt, "only line"},
      {{0, " \r\n\t", "bad\nworse\n"}, std::nullopt, "worse"},
      {{0, "", ""}, std::nullopt, "PowerShell failed"},
      {{5, "", " \r\n \n"}, std::nullopt, "PowerShell failed"},
  };
  for (const Case& c : cases) {
    if (c.path) {
      EXPECT_EQ(shortcut_result(c.run), *c.path);
      continue;
    }
    // The message matters as much as the throw, so the exception is caught by hand; a call that
    // returns normally is recorded as a failure.
    try {
      shortcut_result(c.run);
      ADD_FAILURE() << "accepted: " << c.run.out;
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// Reads an Exec value back the way a desktop reads it: the general escapes first, then the
// quoting of arguments, then the doubled percent signs.
std::vector<std::string> read_exec(std::string_view value) {
  // First pass, the general escapes. Traced on `"a\\"b"`: this pass turns `\\` into `\` and leaves
  // `"a\"b"`, and the next one reads `\"` inside the quotes as a plain `"`, giving a"b. Swapping
  // the two passes would end the argument too early.
  std::string plain;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      plain += value[i];
      continue;
    }
    const char c = value[++i];
    // `\s`, `\n`, `\t` and `\r` have a meaning of their own; after a backslash any other character
    // stands for itself, which covers `\\`.
    plain += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  std::vector<std::string> args;
  // Being optional separates "no argument started" from "an empty argument": a run of blanks adds
  // nothing, while `""` adds an empty string.
  std::optional<std::string> arg;
  bool quoted = false;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        // at() throws when the value ends right after a backslash, so a broken escape fails the
        // test instead of reading past the end.
        const char next = plain.at(++i);
        // Inside quotes only these four characters may follow a backslash; an escape before any
        // other one is reported as an error of the writer.
        EXPECT_TRUE(std::string_view("\"`$\\").find(next) != std::string_view::npos) << next;
        *arg += next;
      } else {
        *arg += c;
      }
    } else if (c == ' ') {
      if (arg) args.push_back(*arg);
      arg.reset();
    } else {
      if (!arg) arg.emplace();
      if (c == '"') quoted = true;
      else *arg += c;
    }
  }
  // A quote left open means the value was cut short or a quote inside it was not escaped.
  EXPECT_FALSE(quoted) << value;
  if (arg) args.push_back(*arg);
  // Percent signs come last, once the arguments are separate. A single `%` would start a field
  // code such as `%f`, so each one must be followed by a second: `100%%` reads back as `100%`. A
  // lone one at the end makes at() throw.
  for (std::string& a : args) {
    std::string out;
    for (std::size_t i = 0; i < a.size(); ++i) {
      out += a[i];
      if (a[i] == '%') {
        EXPECT_EQ(a.at(i + 1), '%') << value;
        ++i;
      }
    }
    a = out;
  }
  return args;
}

// Cuts each line at its first `=`, so a value may hold more of them. The `[Desktop Entry]` header
// has none and is dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> entry_keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  for (const std::string& line : split_lines(text)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// Exec is quoted only when the path needs it, here because of the blank in "Tarvos Rift". Path and
// Icon are single values, not command lines, so they stay unquoted even with blanks, and a missing
// icon drops its line.
TEST(DesktopEntry, ExactText) {
  EXPECT_EQ(desktop_entry("/opt/tarvos/launcher", "/opt/tarvos", fs::path("/opt/tarvos/launcher/trvs.ico")),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tarvos Rift (play)\n"
            "Exec=/opt/tarvos/launcher --play\n"
            "Path=/opt/tarvos\n"
            "Icon=/opt/tarvos/launcher/trvs.ico\n"
            "Terminal=false\n");
  EXPECT_EQ(desktop_entry("/home/ana/Tarvos Rift/Tarvos Rift", "/home/ana/Tarvos Rift", std::nullopt),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tarvos Rift (play)\n"
            "Exec=\"/home/ana/Tarvos Rift/Tarvos Rift\" --play\n"
            "Path=/home/ana/Tarvos Rift\n"
            "Terminal=false\n");
  // Inside the quotes `"`, `$`, `\` and the backquote take a backslash, which the general
  // escape of the value then doubles; `%` is doubled and `'` needs nothing.
  EXPECT_EQ(entry_keys(desktop_entry("/g/a\"b$c%d\\e`f'g/run", "/g/a\"b$c%d\\e`f'g", fs::path("/g/%\\.ico"))),
            (std::map<std::string, std::string>{
                {"Type", "Application"},
                {"Name", "Tarvos Rift (play)"},
                {"Exec", "\"/g/a\\\\\"b\\\\$c%%d\\\\\\\\e\\\\`f'g/run\" --play"},
                {"Path", "/g/a\"b$c%d\\\\e`f'g"},
                {"Icon", "/g/%\\\\.ico"},
                {"Terminal", "false"},
            }));
}

// Complements the exact texts: whatever escaping is chosen, the reader must get back the target
// unchanged and `--play` as a separate argument.
TEST(DesktopEntry, ExecReadsBackAsTheTargetAndPlay) {
  // Some of these break in their own way: `%f` and `%u` would be replaced by the desktop, a raw
  // line end would cut the value in entry_keys, and a final backslash would escape the closing
  // quote.
  const char* targets[] = {
      "/opt/plain/launcher",
      "/home/ana/Tarvos Rift/Tarvos Rift",
      "/home/o'neil/Tarvos Rift",
      "/g/\"quoted\"/run",
      "/g/$HOME/run",
      "/g/100%/%f %u/run",
      "/g/back\\slash/run",
      "/g/`id`/run",
      "/g/a;b&c|d>e<f~g*h?i#j(k)l/run",
      "/g/tab\there/line\nend/run",
      "/g/trailing\\",
  };
  for (const char* target : targets) {
    const std::string entry = desktop_entry(target, "/g", std::nullopt);
    // If Exec were missing, operator[] would supply an empty string, which yields no arguments and
    // fails the comparison.
    EXPECT_EQ(read_exec(entry_keys(entry)["Exec"]), (std::vector<std::string>{target, "--play"})) << entry;
  }
}

// Blanks around the key and value are accepted, the last definition wins, and `$HOME` counts only
// as a whole first component, which is why `$HOMER/x` is refused.
TEST(DesktopDir, FromUserDirsOrTheDefault) {
  if (platform::WINDOWS) GTEST_SKIP() << "Linux's desktop entries; Windows makes its shortcut with PowerShell";
  TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home);
  struct Case {
    const char* user_dirs;  // nullptr: no file
    fs::path expected;
  };
  // `$HOME/` must give exactly `home`: as paths, a folder with and without a trailing slash
  // compare as different.
  const Case cases[] = {
      {nullptr, home / "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n", home / "Escritorio"},
      {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n"
       "  XDG_DESKTOP_DIR = \"$HOME/Mi escritorio\"  \n",
       home / "Mi escritorio"},
      {"XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"\n", home / "a\"b"},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", home},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", home},
      {"XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"\n", home / "Two"},
      // Neither "$HOME/..." nor absolute: not understood, the default is taken.
      {"XDG_DESKTOP_DIR=\"Desktop\"\n", home / "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOMER/x\"\n", home / "Desktop"},
      {"#XDG_DESKTOP_DIR=\"$HOME/Commented\"\n", home / "Desktop"},
      {"XDG_DESKTOP_DIRX=\"$HOME/Other\"\n", home / "Desktop"},
  };
  // HOME is needed twice, to expand `$HOME` in the file and to build the default, so no row
  // touches the real home folder.
  ScopedEnv env({{"HOME", home.string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}});
  for (const Case& c : cases) {
    // Removed on each round so that a row cannot read the file written for the one before it.
    fs::remove_all(dir / "config");
    if (c.user_dirs) write_bytes(dir / "config/user-dirs.dirs", c.user_dirs);
    EXPECT_EQ(desktop_dir(), c.expected) << (c.user_dirs ? c.user_dirs : "(none)");
  }

  // Without XDG_CONFIG_HOME (or with a relative one, which is invalid) ~/.config is read.
  write_bytes(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  // Unset, empty and relative must all lead to the same fallback. HOME still holds the value set
  // by `env`, since the inner ScopedEnv changes only the other variable.
  for (std::optional<std::string> config : {std::optional<std::string>(), std::optional<std::string>(""),
                                            std::optional<std::string>("relative/config")}) {
    ScopedEnv unset({{"XDG_CONFIG_HOME", config}});
    EXPECT_EQ(desktop_dir(), home / "Bureau") << config.value_or("(unset)");
  }
}

// The expected text comes from desktop_entry itself, so this test is about the place, the mode and
// the replacing of the file. Neither desktop folder exists beforehand, so create_play_shortcut has
// to make it.
TEST(CreatePlayShortcut, WritesAnExecutableEntryOnTheDesktop) {
  if (platform::WINDOWS) GTEST_SKIP() << "Linux's desktop entries; Windows makes its shortcut with PowerShell";
  TempDir dir;
  const fs::path home = dir / "home";
  write_bytes(dir / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n");
  ScopedEnv env({{"HOME", home.string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}});

  const fs::path icon = startup().PORT_DIR / "launcher" / "trvs.ico";
  // The icon is optional in the entry, so the expectation follows whether the file exists where
  // the test runs.
  const std::string expected =
      desktop_entry(executable(), startup().PORT_DIR, fs::exists(icon) ? std::optional(icon) : std::nullopt);
  const fs::path made = create_play_shortcut();
  EXPECT_EQ(made, home / "Escritorio" / "Tarvos Rift (play).desktop");
  EXPECT_EQ(test::read_bytes(made), expected);
  // Masking with perms::all leaves the nine permission bits. The executable ones matter because
  // some desktops refuse to start an entry without them.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, static_cast<fs::perms>(0755));

  // An existing shortcut is replaced, whatever its mode, and no temporary file stays behind.
  write_bytes(made, "old");
  // Starting from 0600 shows that the final mode is set by the function and not taken over from
  // the old file.
  fs::permissions(made, static_cast<fs::perms>(0600));
  EXPECT_EQ(create_play_shortcut(), made);
  EXPECT_EQ(test::read_bytes(made), expected);
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  // Exactly one entry in the folder: a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "Escritorio"), fs::directory_iterator()), 1);

  // Without user-dirs.dirs: ~/Desktop.
  fs::remove(dir / "config/user-dirs.dirs");
  EXPECT_EQ(create_play_shortcut(), home / "Desktop" / "Tarvos Rift (play).desktop");
  EXPECT_TRUE(fs::is_regular_file(home / "Desktop" / "Tarvos Rift (play).desktop"));
}

// With no user-dirs.dirs the default ~/Desktop is used, and a regular file sits there, so the
// folder cannot be created. The error has to name that path and give the system's reason.
TEST(CreatePlayShortcut, FailureCarriesTheSystemMessage) {
  if (platform::WINDOWS) GTEST_SKIP() << "Linux's desktop entries; Windows makes its shortcut with PowerShell";
  TempDir dir;
  write_bytes(dir / "home/Desktop", "a file where the desktop folder should be");
  ScopedEnv env({{"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}});
  try {
    create_play_shortcut();
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find((dir / "home/Desktop").string()), std::string::npos) << message;
    // The wording is taken from the standard library, so the test does not depend on how one
    // platform phrases it.
    EXPECT_NE(message.find(std::make_error_code(std::errc::not_a_directory).message()), std::string::npos)
        << message;
  }
}

// The saves lie beside the shader cache, both under PS4_DIR, so deleting one level too high would
// destroy the player's progress.
TEST(ClearCache, RemovesBothFoldersAndKeepsTheSaves) {
  TempDir dir;
  const Startup s = make_startup(dir.path(), nullptr);
  write_bytes(s.USER_DIR / "out/eboot.bin", std::string(100, 'x'));
  write_bytes(s.USER_DIR / "out/sce_module/deep/lib.prx", std::string(100, 'x'));
  write_bytes(s.PS4_DIR / "cache/shaders/0001.bin", std::string(100, 'x'));
  write_bytes(s.PS4_DIR / "savedata/1/CUSA07312/save.dat", "progress");
  write_bytes(s.PS4_DIR / "screenshots/shot.png", "png");
  write_bytes(s.SETTINGS_FILE, "[graphics]\n");
  // Three files of 100 bytes. Measuring before clearing proves that cache_paths covers both
  // folders, so the zero at the end comes from the deletion.
  EXPECT_EQ(folder_size(cache_paths(s)[0]) + folder_size(cache_paths(s)[1]), 300u);

  clear_cache(s);
  EXPECT_FALSE(fs::exists(s.USER_DIR / "out"));
  EXPECT_FALSE(fs::exists(s.PS4_DIR / "cache"));
  EXPECT_EQ(test::read_bytes(s.PS4_DIR / "savedata/1/CUSA07312/save.dat"), "progress");
  EXPECT_TRUE(fs::exists(s.PS4_DIR / "screenshots/shot.png"));
  EXPECT_TRUE(fs::exists(s.SETTINGS_FILE));

  clear_cache(s);  // nothing left to delete: no error
  EXPECT_EQ(human_size(folder_size(cache_paths(s)[0]) + folder_size(cache_paths(s)[1])), "0 B");
}

TEST(ClearCache, ALinkedCacheLosesOnlyTheLink) {
  TempDir dir;
  if (auto why = test::links_unavailable(dir.path())) GTEST_SKIP() << *why;
  const Startup s = make_startup(dir / "port", nullptr);
  write_bytes(dir / "other_disk/shaders/0001.bin", "keep");
  // Creating a link does not create the folders above it, so its parent has to exist first.
  fs::create_directories(s.PS4_DIR);
  fs::create_directory_symlink(dir / "other_disk", s.PS4_DIR / "cache");
  clear_cache(s);
  // symlink_status looks at the link itself. A plain exists() follows it, so it would also answer
  // false for a link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.PS4_DIR / "cache")));
  EXPECT_EQ(test::read_bytes(dir / "other_disk/shaders/0001.bin"), "keep");
}

// Global because record_show has no other place to put its results; it keeps its contents from one
// test to the next until cleared.
std::vector<std::string> shown;
// Takes the place of the function that opens a file browser. It ignores the failure callback, so
// with it showing always appears to succeed.
void record_show(const std::string& folder, const platform::OpenFailed&) { shown.push_back(folder); }

TEST(OpenFolder, CreatesTheFolderThenShowsItsFullPath) {
  TempDir dir;
  shown.clear();
  open_folder(dir / "user/ps4/screenshots", {}, record_show);
  EXPECT_TRUE(fs::is_directory(dir / "user/ps4/screenshots"));
  open_folder(dir / "user/ps4/screenshots", {}, record_show);  // already there
  // Two calls, two equal entries: a folder that already exists is not an error and is shown again.
  EXPECT_EQ(shown, (std::vector<std::string>(2, path_text(dir / "user/ps4/screenshots"))));

  // A relative folder is shown by its full path, so the browser never reads it as an option.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  shown.clear();
  open_folder("-logs", {}, record_show);
  // The working directory belongs to the whole process, so it is put back before the checks and
  // does not affect later tests.
  fs::current_path(before);
  EXPECT_EQ(shown, std::vector<std::string>{path_text(dir / "-logs")});
  EXPECT_TRUE(fs::is_directory(dir / "-logs"));

  // A browser that started and then could not show it reaches the caller.
  bool told = false;
  // The replacement reports failure at once, which shows that open_folder hands on the caller's
  // callback.
  open_folder(dir / "logs", [&told] { told = true; },
              [](const std::string&, const platform::OpenFailed& failed) { failed(); });
  EXPECT_TRUE(told);
}

TEST(OpenFolder, FolderThatCannotBeCreatedFailsWithoutShowing) {
  TempDir dir;
  write_bytes(dir / "taken", "a file");
  shown.clear();
  // One path is itself a file and the other has a file as its parent, the two ways in which a
  // folder cannot be made here.
  for (const fs::path& folder : {dir / "taken", dir / "taken/below"}) {
    try {
      open_folder(folder, {}, record_show);
      ADD_FAILURE() << "no error for " << folder;
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find(path_text(folder)), std::string::npos) << e.what();
    }
  }
  // Creation comes before showing, so a failed creation must leave the list empty.
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace trvs
