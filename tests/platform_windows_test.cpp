// The Windows output file seen from inside: where its temporary file is made.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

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
