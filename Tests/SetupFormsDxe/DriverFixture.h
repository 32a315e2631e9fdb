// A fresh emulated DXE boot per test, with helpers to run the setup driver's
// entry and read back what it left.
#pragma once

#include <Guid/FormSets.h>
#include <Guid/VariableNamespaces.h>
#include <Platform/Dxe/DxeBoot.h>
#include <SetupFormsDxe/SetupFormsDxe.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class DriverFixture : public ::testing::Test {
 protected:
  platform::DxeBoot Boot;

  EFI_STATUS RunEntry() {
    Mark = Boot.Core.AllocationCount();
    auto Status = Boot.RunEntry(SetupFormsDxeEntry);
    EXPECT_TRUE(Status.has_value()) << "the entry asked for a reset";
    return Status.value_or(EFI_ABORTED);
  }

  // The bytes of a setup variable, or nothing when it does not exist.
  std::optional<std::vector<UINT8>> SetupVariable(const std::u16string &Name, UINT32 *Attributes = nullptr) const {
    const platform::Variable *Entry = Boot.Variables.Find(Name, SetupVarGuid);
    if (Entry == nullptr) {
      return std::nullopt;
    }
    if (Attributes != nullptr) {
      *Attributes = Entry->Attributes;
    }
    return Entry->Data;
  }

  void PutSetupVariable(const std::u16string &Name, std::vector<UINT8> Data, UINT32 Attributes = 6) {
    Boot.Variables.Put(Name, SetupVarGuid, Attributes, std::move(Data));
  }

  static std::u16string Text(const CHAR16 *String) { return String == nullptr ? u"<null>" : std::u16string(String); }

  void TearDown() override {
    for (const platform::CoreFault &Fault : Boot.Core.Faults()) {
      ADD_FAILURE() << "core fault: " << Fault.Detail;
    }
  }

  UINT64 Mark = 0;
};
