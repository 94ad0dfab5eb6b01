// The Windows platform layer seen from inside: the paths it gives the system, and its
// output file, where the temporary file is made and what is left when the process holding
// it ends or its folder is renamed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_path.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// The names of the temporary files in `folder`.
std::vector<std::string> temps_in(const fs::path& folder) {
  std::vector<std::string> temps;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().u8string();
    if (name.rfind(".vesk_loc_ext-", 0) == 0) temps.push_back(name);
  }
  return temps;
}

// Every file in `folder` with its bytes, and every folder in it as "folder".
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    std::ifstream f(e.path(), std::ios::binary);
    entries[e.path().filename().u8string()] =
        e.is_directory() ? "folder" : std::string(std::istreambuf_iterator<char>(f), {});
  }
  return entries;
}

// A new folder of its own in the temporary folder, removed at the end of the test.
class scratch {
 public:
  scratch() {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("vesk_platform-" + std::to_string(random()));
    fs::create_directories(root_);
  }
  ~scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The scratch folder as the current folder while it lives, and the earlier one again after.
struct current_folder {
  explicit current_folder(const scratch& s) {
    GetCurrentDirectoryW(MAX_PATH, before);
    entered = SetCurrentDirectoryW(s.root().wstring().c_str()) != 0;
    path.resize(GetCurrentDirectoryW(MAX_PATH, &path[0]));
  }
  ~current_folder() { SetCurrentDirectoryW(before); }
  current_folder(const current_folder&) = delete;
  current_folder& operator=(const current_folder&) = delete;

  wchar_t before[MAX_PATH] = {};
  bool entered = false;
  std::wstring path = std::wstring(MAX_PATH, L'\0');  // as the system gives it
};

// The full path as the system makes it, with the \\?\ prefix that lifts its length limit.
TEST(system_path, is_made_full_by_the_system_rules_and_prefixed) {
  const scratch s;
  const current_folder here(s);
  ASSERT_TRUE(here.entered);
  const std::wstring& cwd = here.path;
  const std::wstring drive = cwd.substr(0, 2);
  // Each drive has a current folder of its own, kept in an environment variable "=X:".
  ASSERT_TRUE(SetEnvironmentVariableW(L"=Q:", L"Q:\\games\\vesk"));
  SetEnvironmentVariableW(L"=R:", nullptr);
  const std::string long_name(300, 'n');
  const std::wstring prefix = L"\\\\?\\";

  struct path_case {
    const char* name;
    std::string path;
    std::wstring expected;
  };
  const path_case cases[] = {
      {"relative", "english.loc", prefix + cwd + L"\\english.loc"},
      {"dot_and_dot_dot", "data/./old/../english.loc", prefix + cwd + L"\\data\\english.loc"},
      {"slashes", "C:/data/english.loc", prefix + L"C:\\data\\english.loc"},
      {"rooted", "\\data\\english.loc", prefix + drive + L"\\data\\english.loc"},
      {"drive_relative", "Q:english.loc", prefix + L"Q:\\games\\vesk\\english.loc"},
      {"drive_relative_without_its_folder", "R:english.loc", prefix + L"R:\\english.loc"},
      {"above_the_root", "C:\\..\\..\\english.loc", prefix + L"C:\\english.loc"},
      {"unc", "\\\\server\\share\\data\\..\\english.loc", prefix + L"UNC\\server\\share\\english.loc"},
      {"unc_slashes", "//server/share/english.loc", prefix + L"UNC\\server\\share\\english.loc"},
      {"prefixed", "\\\\?\\C:\\data\\..\\english.loc", L"\\\\?\\C:\\data\\..\\english.loc"},
      {"prefixed_unc", "\\\\?\\UNC\\server\\share\\english.loc", L"\\\\?\\UNC\\server\\share\\english.loc"},
      {"device_path", "\\\\.\\pipe\\english", L"\\\\.\\pipe\\english"},
      {"device_name", "NUL", L"\\\\.\\NUL"},
      {"longer_than_max_path", long_name + "\\english.loc",
       prefix + cwd + L"\\" + std::wstring(300, L'n') + L"\\english.loc"},
      {"unicode", "Переводы/日本語.loc", prefix + cwd + L"\\Переводы\\日本語.loc"},
      {"empty", "", L""},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::system_path(c.path), c.expected);
  }
  SetEnvironmentVariableW(L"=Q:", nullptr);
}

// A command-line argument becomes UTF-8 and comes back from system_path as the same UTF-16,
// whatever it holds: characters beyond the 16-bit range (a surrogate pair, four bytes of
// UTF-8), and lone surrogates, which Windows allows in a name (three bytes each, as if
// they were characters), so that the file of any name is found again.
TEST(path_from_arg, gives_utf8_that_system_path_turns_back_into_the_same_name) {
  const scratch s;
  const current_folder here(s);
  ASSERT_TRUE(here.entered);
  const std::wstring& cwd = here.path;

  struct arg_case {
    const char* name;
    std::wstring arg;
    std::string utf8;
  };
  const arg_case cases[] = {
      {"ascii", L"english.loc", "english.loc"},
      {"two_bytes", L"\u00e9.loc", "\xC3\xA9.loc"},
      {"three_bytes", L"\u65e5.loc", "\xE6\x97\xA5.loc"},
      {"four_bytes", L"\xd83d\xde00.loc", "\xF0\x9F\x98\x80.loc"},
      {"first_of_four_bytes", L"\xd800\xdc00", "\xF0\x90\x80\x80"},
      {"last_of_four_bytes", L"\xdbff\xdfff", "\xF4\x8F\xBF\xBF"},
      {"lone_high_surrogate", L"a\xd800z", "a\xED\xA0\x80z"},
      {"lone_low_surrogate", L"a\xdfffz", "a\xED\xBF\xBFz"},
      {"high_surrogate_last", L"a\xdbff", "a\xED\xAF\xBF"},
      {"low_surrogate_before_a_high_one", L"\xdc00\xd800", "\xED\xB0\x80\xED\xA0\x80"},
      {"high_surrogate_before_a_pair", L"\xd800\xd800\xdc00", "\xED\xA0\x80\xF0\x90\x80\x80"},
      {"low_surrogate_after_the_last_character_before_them", L"\xd7ff\xdc00", "\xED\x9F\xBF\xED\xB0\x80"},
      {"high_surrogate_before_the_first_character_after_them", L"\xd800\xe000", "\xED\xA0\x80\xEE\x80\x80"},
  };
  for (const arg_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string utf8 = platform::path_from_arg(c.arg.c_str());
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(platform::system_path(utf8), L"\\\\?\\" + cwd + L"\\" + c.arg);
  }
}

// A process ended from outside while it writes its output, before any commit, leaves the
// folder exactly as it was: the temporary file is marked for deletion from the start, so
// the system removes it with the process. Both ways need no code of the tool to run.
TEST(output_file, ended_process_leaves_the_folder_as_it_was) {
  for (const std::string how : {"wait", "exit"}) {
    SCOPED_TRACE(how);
    const scratch s;
    std::ofstream(s.root() / "english_loc.xml", std::ios::binary) << "earlier output";
    const auto before = contents(s.root());
    {
      cli_test::running_tool child(VESK_OUTPUT_FILE_CHILD, {how, (s.root() / "english_loc.xml").u8string()});
      if (how == "wait") {
        ASSERT_TRUE(child.wait_for_output(60));
        EXPECT_EQ(temps_in(s.root()).size(), 1u);
        // A run that is not waited for is ended with TerminateProcess when it goes.
      } else {
        EXPECT_EQ(child.wait().exit_status, 3);
      }
    }
    EXPECT_EQ(contents(s.root()), before);
  }
}

// Once the output is in place, a Ctrl+C no longer ends the run by the interruption: the run
// finishes and ends with its own status, the new output kept.
TEST(output_file, ctrl_c_after_the_commit_lets_the_run_finish) {
  const scratch s;
  std::ofstream(s.root() / "english_loc.xml", std::ios::binary) << "earlier output";
  cli_test::running_tool child(VESK_OUTPUT_FILE_CHILD, {"commit", (s.root() / "english_loc.xml").u8string()});
  ASSERT_TRUE(child.wait_for_output(60));
  ASSERT_TRUE(child.send_signal(CTRL_C_EVENT));
  const cli_test::run_result r = child.wait();
  EXPECT_EQ(r.out, "committed\r\ndone\r\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(contents(s.root()),
            (std::map<std::string, std::string>{{"english_loc.xml", std::string(1 << 20, 'x')}}));
}

// The temporary file is made in the output's folder, whichever separators and prefix its
// path has: a \\.\ path is taken as it is given, and the system reads "/" in it as "\" (as
// it does in a path without a prefix); moved in from another folder, the output could
// have to cross to another drive or file system, and that move fails.
TEST(output_file, temporary_file_is_made_in_the_output_folder) {
  const scratch s;
  fs::create_directories(s.root() / "q" / "p");
  const std::string back = (s.root() / "q" / "p").u8string();  // C:\...\q\p
  std::string slashes = back;
  for (char& c : slashes)
    if (c == '\\') c = '/';
  struct path_case {
    const char* name;
    std::string output;
  };
  const path_case cases[] = {
      {"backslashes", back + "\\english_loc.xml"},
      {"slashes", slashes + "/english_loc.xml"},
      {"prefixed", "\\\\?\\" + back + "\\english_loc.xml"},
      {"device_prefix", "\\\\.\\" + back + "\\english_loc.xml"},
      {"device_prefix_slash_before_the_name", "\\\\.\\" + back + "/english_loc.xml"},
      {"device_prefix_slashes", "\\\\.\\" + slashes + "/english_loc.xml"},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      platform::output_file out;
      ASSERT_TRUE(out.open(c.output));
      EXPECT_EQ(temps_in(s.root() / "q" / "p").size(), 1u);
      EXPECT_EQ(temps_in(s.root() / "q").size(), 0u);
      ASSERT_TRUE(out.write("text\r\n", 6));
      EXPECT_TRUE(out.commit());
    }
    EXPECT_EQ(contents(s.root() / "q" / "p"),
              (std::map<std::string, std::string>{{"english_loc.xml", "text\r\n"}}));
    EXPECT_EQ(contents(s.root() / "q"), (std::map<std::string, std::string>{{"p", "folder"}}));
    fs::remove(s.root() / "q" / "p" / "english_loc.xml");
  }
}

// An output that refuses to replace never replaces anything at its name: a file there when it
// is opened fails the open, and one that appears before the commit fails the rename, which
// goes without ReplaceIfExists; each is left as it was, found_existing() tells why, and no
// temporary file is left. With nothing there the output is made as any new one.
TEST(output_file, a_refusing_output_never_replaces_a_file) {
  using refuse = platform::output_file::if_exists;
  const scratch s;
  const std::string po = (s.root() / "french.loc.po").u8string();
  const std::map<std::string, std::string> only = {{"french.loc.po", "a translator's work"}};
  {
    std::ofstream(s.root() / "french.loc.po", std::ios::binary) << "a translator's work";
    platform::output_file out;
    EXPECT_FALSE(out.open(po, nullptr, nullptr, refuse::refuse));
    EXPECT_TRUE(out.found_existing());
    EXPECT_EQ(contents(s.root()), only);
    fs::remove(s.root() / "french.loc.po");
  }
  {
    {
      platform::output_file out;
      ASSERT_TRUE(out.open(po, nullptr, nullptr, refuse::refuse));
      ASSERT_TRUE(out.write("new output", 10));
      std::ofstream(s.root() / "french.loc.po", std::ios::binary) << "a translator's work";
      EXPECT_FALSE(out.commit());
      EXPECT_TRUE(out.found_existing());
    }
    EXPECT_EQ(contents(s.root()), only);
    fs::remove(s.root() / "french.loc.po");
  }
  {
    platform::output_file out;
    ASSERT_TRUE(out.open(po, nullptr, nullptr, refuse::refuse));
    ASSERT_TRUE(out.write("new output", 10));
    EXPECT_TRUE(out.commit());
    EXPECT_FALSE(out.found_existing());
  }
  EXPECT_EQ(contents(s.root()), (std::map<std::string, std::string>{{"french.loc.po", "new output"}}));
}

// Windows refuses to rename a folder that holds an open file; Wine lets it be renamed, and
// the commit then fails without putting anything in either folder. Wine removes a file by
// the path it was opened with, so there the temporary file stays in the renamed folder,
// emptied.
TEST(output_file, folder_renamed_while_the_output_is_open) {
  const scratch s;
  fs::create_directory(s.root() / "out");
  platform::output_file out;
  ASSERT_TRUE(out.open((s.root() / "out" / "english_loc.xml").u8string()));
  ASSERT_TRUE(out.write("text\r\n", 6));
  if (!MoveFileW((s.root() / "out").wstring().c_str(), (s.root() / "moved").wstring().c_str())) {
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(contents(s.root() / "out"),
              (std::map<std::string, std::string>{{"english_loc.xml", "text\r\n"}}));
    return;
  }
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(contents(s.root()), (std::map<std::string, std::string>{{"moved", "folder"}}));
  const auto left = contents(s.root() / "moved");
  if (!under_wine()) {
    EXPECT_TRUE(left.empty());
    return;
  }
  EXPECT_EQ(temps_in(s.root() / "moved").size(), left.size());
  for (const auto& entry : left) EXPECT_EQ(entry.second, "") << entry.first;
}

// `folder` reached through another drive than its own, as "X:" and that drive's current
// folder; empty if there is none. Under Wine, drive Z: holds the whole host file system.
std::wstring other_drive_to(const fs::path& folder) {
  using unix_name_of = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<unix_name_of>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return L"";
  char* name = unix_name(folder.wstring().c_str());
  if (!name) return L"";
  std::wstring on_z = L"Z:";
  for (const char* p = name; *p; ++p)
    on_z += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
  HeapFree(GetProcessHeap(), 0, name);
  if (_wcsnicmp(folder.wstring().c_str(), L"Z:", 2) == 0 || !fs::is_directory(on_z)) return L"";
  return on_z;
}

// "D:english_loc.xml" names a file in drive D's current folder, which need not be the
// working folder. The temporary file must be made there, beside the output, so that the
// move stays on that drive: moved from another drive, it would fail.
TEST(output_file, drive_relative_path_keeps_the_temporary_file_beside_the_output) {
  std::random_device random;
  const fs::path root = fs::temp_directory_path() / ("vesk_platform-" + std::to_string(random()));
  fs::create_directories(root / "run");
  const std::wstring via = other_drive_to(root);
  if (via.empty()) {
    fs::remove_all(root);
    GTEST_SKIP() << "no other drive reaches the temporary folder";
  }
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  // The working folder on one drive, the other drive's current folder the scratch folder.
  ASSERT_TRUE(SetCurrentDirectoryW((root / "run").wstring().c_str()));
  const std::wstring drive = via.substr(0, 2);
  ASSERT_TRUE(SetEnvironmentVariableW((L"=" + drive).c_str(), via.c_str()));
  {
    platform::output_file out;
    ASSERT_TRUE(out.open(platform::path_from_arg(drive.c_str()) + "english_loc.xml"));
    EXPECT_EQ(temps_in(root).size(), 1u);
    EXPECT_EQ(temps_in(root / "run").size(), 0u);
    ASSERT_TRUE(out.write("text\r\n", 6));
    EXPECT_TRUE(out.commit());
  }
  SetEnvironmentVariableW((L"=" + drive).c_str(), nullptr);
  SetCurrentDirectoryW(before);
  EXPECT_TRUE(fs::exists(root / "english_loc.xml"));
  EXPECT_EQ(temps_in(root).size(), 0u);
  EXPECT_EQ(temps_in(root / "run").size(), 0u);
  fs::remove_all(root);
}

}  // namespace
