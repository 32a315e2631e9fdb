// The setup driver started on the emulated platform, with helpers that build
// configuration strings for its stores and send them through the platform's
// config routing, as the forms browser does.
#pragma once

#include <Platform/Dxe/DxeBoot.h>
#include <Protocol/DevicePath.h>
#include <SetupFormsDxe/ConfigAccess.h>
#include <SetupFormsDxe/ConfigStrings.h>

#include <string>
#include <vector>

#include "DriverFixture.h"

class ConfigFixture : public DriverFixture {
 protected:
  using Bytes = std::vector<UINT8>;

  void StartDriver() { ASSERT_EQ(RunEntry(), EFI_SUCCESS); }

  // The device path of a formset's driver handle (the Main formset by default).
  Bytes FormSetPath(UINTN Row = 3) const {
    auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        Boot.Core.InterfaceOn(SetupFormsPrivates[Row].DriverHandle, DevicePathProtocolGuid));
    return platform::HiiConfigRouting::DevicePathBytes(Path).value_or(Bytes{});
  }
  std::u16string HeaderFor(const EFI_GUID &Guid, const std::u16string &Name) const {
    return platform::HiiConfigRouting::HeaderText(Guid, Name, FormSetPath());
  }
  // A request for the whole store, and a configuration holding Data.
  std::u16string WholeRequest(const EFI_GUID &Guid, const std::u16string &Name, size_t Size) const {
    return HeaderFor(Guid, Name) + platform::HiiConfigRouting::WholeBlockText(nullptr, Size, false);
  }
  std::u16string WholeConfig(const EFI_GUID &Guid, const std::u16string &Name, const Bytes &Data) const {
    return HeaderFor(Guid, Name) + platform::HiiConfigRouting::WholeBlockText(Data.data(), Data.size(), true);
  }

  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() { return Boot.ConfigRouting.Protocol(); }

  struct Outcome {
    EFI_STATUS Status;
    ptrdiff_t Progress;  // characters from the start of the string; -1 when Progress is NULL
    std::u16string Results;
  };
  Outcome Extract(const std::u16string &Request) {
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    EFI_STATUS Status = Routing()->ExtractConfig(Routing(), Request.c_str(), &Progress, &Results);
    Outcome Result{Status, Progress == nullptr ? -1 : Progress - Request.c_str(), {}};
    if (Results != nullptr) {
      Result.Results = Results;
      Boot.Core.FreePool(Results);
    }
    return Result;
  }
  Outcome Route(const std::u16string &Configuration) {
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Routing()->RouteConfig(Routing(), Configuration.c_str(), &Progress);
    return {Status, Progress == nullptr ? -1 : Progress - Configuration.c_str(), {}};
  }

  void PutVariable(const EFI_GUID &Guid, const std::u16string &Name, Bytes Data, UINT32 Attributes) {
    Boot.Variables.Put(Name, Guid, Attributes, std::move(Data));
  }
  std::optional<Bytes> Variable(const EFI_GUID &Guid, const std::u16string &Name, UINT32 *Attributes = nullptr) const {
    const platform::Variable *Entry = Boot.Variables.Find(Name, Guid);
    if (Entry == nullptr) {
      return std::nullopt;
    }
    if (Attributes != nullptr) {
      *Attributes = Entry->Attributes;
    }
    return Entry->Data;
  }

  // Opens a formset (row of the driver's table) in the emulated browser.
  void OpenFormSet(UINTN Row) { ASSERT_EQ(Boot.Browser.Open(SetupFormsPrivates[Row].HiiHandle), EFI_SUCCESS); }
};

constexpr UINTN UEFI_DRIVERS_ROW = 0;
constexpr UINTN ADVANCED_ROW = 1;
constexpr UINTN SECURITY_ROW = 2;
constexpr UINTN MAIN_ROW = 3;
