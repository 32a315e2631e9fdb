// A DXE boot for the information pages: SMBIOS records built in the test or
// loaded from a table dump, the driver's entry, the fill, and the items read
// back as the en-US strings they became.
#pragma once

#include <Platform/Common/HostTools.h>
#include <Platform/Dxe/SetupItemStrings.h>
#include <SetupFormsDxe/SystemInfo.h>
#include <Tests/Support/SmbiosRecords.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DriverFixture.h"

// A whole table dump in the dmidecode --dump-bin form.
inline std::vector<UINT8> TableDump(const std::vector<std::vector<UINT8>> &Records, UINT8 Major = 3,
                                    UINT8 Minor = 0) {
  return platform::MakeSmbiosDump(JoinRecords(Records), Major, Minor);
}

// The shared SMBIOS dumps, or the reason they are not there.
inline std::vector<std::string> SharedSmbiosDumps(std::string &Missing) {
  const char *Shared = std::getenv("FW_SHARED_DIR");
  std::string Folder = std::string(Shared != nullptr ? Shared : "") + "/fixtures/smbios";
  std::vector<std::string> Files;
  std::error_code Error;
  if (Shared == nullptr || !std::filesystem::is_directory(Folder, Error)) {
    Missing = "the shared SMBIOS dumps are not there (" + Folder +
              "; FW_SHARED_DIR names the shared folder beside the clone)";
    return Files;
  }
  for (const auto &Entry : std::filesystem::directory_iterator(Folder, Error)) {
    if (Entry.path().extension() == ".bin") {
      Files.push_back(Entry.path().string());
    }
  }
  std::sort(Files.begin(), Files.end());
  if (Files.empty()) {
    Missing = "no .bin dumps in " + Folder;
  }
  return Files;
}

class SystemInfoFixture : public DriverFixture {
 protected:
  // A fresh boot in place of the fixture's, for the next row of a table of
  // cases.
  void Reboot() {
    TearDown();
    Boot.~DxeBoot();
    new (&Boot) platform::DxeBoot();
    Items.clear();
  }
  void AddRecord(const std::vector<UINT8> &Record) {
    EFI_SMBIOS_HANDLE Handle = static_cast<UINT16>(Record[2] | (Record[3] << 8));
    ASSERT_EQ(Boot.Smbios.Add(nullptr, &Handle, reinterpret_cast<const EFI_SMBIOS_TABLE_HEADER *>(Record.data())),
              EFI_SUCCESS);
  }
  void UseDump(const std::vector<UINT8> &Bytes) {
    std::string Error;
    auto Dump = platform::ParseSmbiosDump(Bytes, Error);
    ASSERT_TRUE(Dump.has_value()) << Error;
    Boot.UseSmbiosDump(*Dump);
  }
  // The entry, then SystemInfoReadyProtocol; the fill must free what it took.
  void Fill() {
    ASSERT_EQ(RunEntry(), EFI_SUCCESS);
    UINT64 Before = Boot.Core.AllocationCount();
    ASSERT_TRUE(Boot.InstallSystemInfoReady());
    EXPECT_TRUE(Boot.Core.LeaksSince(Before).empty()) << "the fill left pool blocks behind";
    Items.clear();
    for (const platform::ItemText &Item : platform::ReadItemTexts(Boot.Core, Boot.Hii)) {
      Items[Item.Item] = platform::Utf8FromUtf16(Item.Text);
    }
  }
  // The item's en-US text, "" when it has none.
  std::string Item(UINT32 Number) const {
    auto Found = Items.find(Number);
    return Found == Items.end() ? std::string() : Found->second;
  }
  bool WasSet(UINTN Number) const {
    for (const auto &Call : Boot.ItemStrings.Calls) {
      if (Call.Item == Number) {
        return true;
      }
    }
    return false;
  }
  std::vector<UINT8> Flags(const std::u16string &Name) const { return SetupVariable(Name).value_or(std::vector<UINT8>{}); }

  std::map<UINT32, std::string> Items;
};
