// libFuzzer target: form packages into the platform's IFR reader. Every
// input must be decoded or refused with a reason, never read out of bounds;
// whatever decodes must print and evaluate without a sanitizer report.
//
// Input: byte 0 selects the package: 0 the rest of the input as it is;
// 1 to 4 one of the driver's four generated packages, damaged by the rest
// of the input read as (offset low, offset high, byte) triples.
#include <Platform/Dxe/IfrForms.h>
#include <SetupFormsDxe/FormPackages.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<UINT8> Generated(const UINT8 *Array) {
  UINT32 Length;
  std::memcpy(&Length, Array, 4);
  return std::vector<UINT8>(Array + 4, Array + Length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  static const UINT8 *const Arrays[] = {UefiDriversFormPackage, AdvancedFormPackage, SecurityFormPackage,
                                        MainFormPackage};
  std::vector<UINT8> Package;
  UINT8 Mode = Data[0] % 5;
  if (Mode == 0) {
    Package.assign(Data + 1, Data + Size);
  } else {
    Package = Generated(Arrays[Mode - 1]);
    for (size_t At = 1; At + 3 <= Size; At += 3) {
      size_t Offset = (Data[At] | (Data[At + 1] << 8)) % Package.size();
      Package[Offset] = Data[At + 2];
    }
  }
  std::string Error;
  auto Set = platform::DecodeFormPackage(Package.data(), Package.size(), Error);
  if (!Set) {
    if (Error.empty()) {
      __builtin_trap();  // a refusal always says why
    }
    return 0;
  }
  platform::IfrStringText Text = [](UINT16 Id) { return std::to_string(Id); };
  platform::IfrQuestionValue Value = [&](UINT16 Id) -> std::optional<UINT64> {
    if (Id % 7 == 0) {
      return std::nullopt;
    }
    return Id % 3;
  };
  for (const platform::IfrForm &Form : Set->Forms) {
    for (const platform::IfrStatement &Statement : Form.Statements) {
      (void)platform::StatementText(*Set, Statement, Text);
      for (const platform::IfrCondition &Condition : Statement.Conditions) {
        (void)platform::EvaluateCondition(Condition, Value);
      }
    }
  }
  return 0;
}
